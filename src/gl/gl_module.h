// gl_module.h: the openers of the gl and glu modules, for the state that installs them.
#ifndef ZEK_GL_MODULE_H
#define ZEK_GL_MODULE_H

#include <lua.hpp>

// Installs the global gl, the two registry tables, then glu. Leaves the tables on the stack.
int open_gl_module(lua_State *L);
// Installs (or refreshes) the global glu with its functions and constants.
int open_glu_module(lua_State *L);

#endif
