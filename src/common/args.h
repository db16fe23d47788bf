// args.h: what every binding repeats: argument kinds, stack indices, raw fields and number lists
// in tables, raising errors.
#ifndef ZEK_ARGS_H
#define ZEK_ARGS_H

#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/registry_map.h"

// A number at a stack index (numeric strings count, as lua_isnumber says).
inline bool arg_is_number(lua_State *L, int idx) { return lua_isnumber(L, idx) != 0; }
inline bool arg_is_table(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
inline bool arg_is_string(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }

// idx as an index that keeps naming the same slot while values are pushed: a relative index
// becomes absolute; absolute indices and pseudo-indices (registry, globals, upvalues) stay.
inline int abs_index(lua_State *L, int idx) {
  return (idx < 0 && idx > LUA_REGISTRYINDEX) ? lua_gettop(L) + idx + 1 : idx;
}

// Pushes t[key] of the table at t_idx without metamethods.
inline void rawget_field(lua_State *L, int t_idx, const char *key) {
  t_idx = abs_index(L, t_idx);
  lua_pushstring(L, key);
  lua_rawget(L, t_idx);
}

// Length of the table at idx (the # operator without metamethods).
inline int table_length(lua_State *L, int idx) { return (int)lua_objlen(L, idx); }

// Element i of the table at idx as a number; a missing or non-numeric element reads 0.
inline lua_Number table_number(lua_State *L, int idx, int i) {
  lua_rawgeti(L, idx, i);
  lua_Number v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

// Elements 1..n of the table at idx into out; short tables read 0 for what is missing.
template <class T> inline void read_numbers(lua_State *L, int idx, T *out, int n) {
  idx = abs_index(L, idx);
  for (int i = 0; i < n; i++) out[i] = (T)table_number(L, idx, i + 1);
}

// A new table holding v[0..n-1] as elements 1..n.
template <class T> inline void push_numbers(lua_State *L, const T *v, int n) {
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    lua_pushnumber(L, (lua_Number)v[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

// Overwrites elements 1..n of the table at idx with v (an in-place result).
template <class T> inline void write_numbers(lua_State *L, int idx, const T *v, int n) {
  idx = abs_index(L, idx);
  for (int i = 0; i < n; i++) {
    lua_pushnumber(L, (lua_Number)v[i]);
    lua_rawseti(L, idx, i + 1);
  }
}

// The error on top of the stack as text; an error object that is neither a string nor a
// number (error({}), error(nil)) has no text of its own. A number is written out here, as Lua
// would write it, not converted on the stack: converting makes a string, which can run out of
// memory or start a collection and its finalisers where nothing protects the caller (after a
// failed protected call). The text lasts until the next call.
inline const char *error_message(lua_State *L) {
  if (lua_type(L, -1) == LUA_TNUMBER) {
    static char text[64];
    lua_Number n = lua_tonumber(L, -1);
#ifdef LUAJIT_VERSION
    if (n != n) return "nan"; // LuaJIT writes every NaN so
#endif
    snprintf(text, sizeof text, LUA_NUMBER_FMT, n);
    return text;
  }
  const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  return msg ? msg : "(error object is not a string)";
}

// Raises msg as a Lua error with the position of the calling script code.
// Never returns; call it only where no C++ object with a destructor is alive.
[[noreturn]] inline void raise_error(lua_State *L, const char *msg) {
  luaL_where(L, 1);
  lua_pushstring(L, msg);
  lua_concat(L, 2);
  lua_error(L);
  __builtin_unreachable();
}

#ifdef LUAJIT_VERSION
// Pushes LuaJIT's ffi module: the one require("ffi") gives, opened and recorded as loaded
// the first time (opening it twice would replace the state's C type tables).
inline void push_ffi_module(lua_State *L) {
  lua_getfield(L, LUA_REGISTRYINDEX, registry_name::loaded);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, registry_name::loaded);
  }
  lua_getfield(L, -1, "ffi");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushcfunction(L, luaopen_ffi);
    lua_call(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "ffi");
  }
  lua_remove(L, -2);
}

// Loads a chunk of the module's own Lua source, compiled once per process: later states load
// its bytecode, which takes a fraction of the time. The host runs states on one thread.
// Returns luaL_loadbuffer's code.
struct compiled_chunk {
  char *bytes = nullptr; // the bytecode, or nullptr until it is made
  size_t size = 0;
};

inline int append_bytes(lua_State *, const void *p, size_t n, void *ud) {
  compiled_chunk *c = (compiled_chunk *)ud;
  char *grown = (char *)std::realloc(c->bytes, c->size + n);
  if (!grown) return 1;
  std::memcpy(grown + c->size, p, n);
  c->bytes = grown;
  c->size += n;
  return 0;
}

inline int load_compiled_once(lua_State *L, compiled_chunk *cache, const char *source, size_t size,
                              const char *name) {
  if (cache->bytes) return luaL_loadbuffer(L, cache->bytes, cache->size, name);
  int status = luaL_loadbuffer(L, source, size, name);
  if (status != 0) return status;
  compiled_chunk made;
  if (lua_dump(L, append_bytes, &made) == 0 && made.bytes)
    *cache = made; // kept for the process's life
  else
    std::free(made.bytes);
  return 0;
}
#endif

#endif
