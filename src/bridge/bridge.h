// bridge.h: what the files of the zek module share: reading proxies and the module's functions.
#ifndef ZEK_BRIDGE_H
#define ZEK_BRIDGE_H

#include <lua.hpp>

#include <cstring>

#include "bridge/zek_module.h"

// A value the bridge accepts where a proxy is expected: a full userdata.
// A light userdata is not one (it holds no proxy), so it fails the check.
inline bool is_proxy_arg(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TUSERDATA; }

// The host object held in the first word of the full userdata at idx; NULL
// for any other value and for a userdata too small to hold a pointer.
inline void *proxy_object(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(void *)) return NULL;
  void *object;
  std::memcpy(&object, lua_touserdata(L, idx), sizeof object);
  return object;
}

// The class metatable's functions (object_access.cpp).
int proxy_object_method(lua_State *L);
int proxy_attribute(lua_State *L);
int proxy_getattribute(lua_State *L);
int proxy_index(lua_State *L);

// zek module functions (object_access.cpp).
int zek_new(lua_State *L);
int zek_classname(lua_State *L);
int zek_class(lua_State *L);

#endif
