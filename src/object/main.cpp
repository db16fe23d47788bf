// main.cpp: the plug-in's one exported entry; the host calls it once after loading the library.
#include "object/zek_gl_lua.h"

extern "C" __attribute__((visibility("default"))) int main(void) { return zek_gl_lua_main(); }
