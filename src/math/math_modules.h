// math_modules.h: the vector, quaternion and matrix modules a script state opens.
#ifndef ZEK_MATH_MODULES_H
#define ZEK_MATH_MODULES_H

#include <lua.hpp>

// Each registers its module as a global table (luaL_register) and leaves it on the stack.
int open_vec2_module(lua_State *L);
int open_vec3_module(lua_State *L);
int open_vec4_module(lua_State *L);
int open_quat_module(lua_State *L);
int open_mat3_module(lua_State *L);
int open_mat4_module(lua_State *L);

// Opens vec2, vec3, vec4, quat, mat3 and mat4 in this order, leaving the six tables on the stack;
// returns 6.
int open_math_modules(lua_State *L);

#endif
