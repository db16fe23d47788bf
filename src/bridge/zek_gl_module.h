// zek_gl_module.h: the render-context table zek.gl: support, textures, captures, point
// conversions and drawing brackets.
#ifndef ZEK_RENDER_GL_TABLE_H
#define ZEK_RENDER_GL_TABLE_H

#include <lua.hpp>

// Builds zek.gl into the global zek (which must exist); leaves zek on the stack, one result.
int open_zek_gl(lua_State *L);

#endif
