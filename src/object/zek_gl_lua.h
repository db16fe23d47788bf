// zek_gl_lua.h: the render object's record and the operations the other subsystems call on it.
#ifndef ZEK_GL_LUA_H
#define ZEK_GL_LUA_H

#include "host/zeklib.h"

struct lua_State;

// Registers the render object class and the box class; the plug-in's entry.
int zek_gl_lua_main(void);

#endif
