// wrapper.cpp: the box "zek.gl.lua": inlets, outlets and incoming messages.
#include "object/zek_gl_lua.h"

int zek_gl_lua_main(void) { return 0; }
