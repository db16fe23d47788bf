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

// Under LuaJIT, replaces add, sub, mult, scale, div and dot of the vec2, vec3 and vec4 tables
// (at index vec2 and the two above it) with Lua functions that do the same arithmetic for
// tables of plain numbers and call the native functions for everything else. Nothing in
// Lua 5.1 builds.
void install_vector_fast_paths(lua_State *L, int vec2);

#endif
