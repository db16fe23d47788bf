// bridge.h: what the files of the zek module share: reading proxies and the module's functions.
#ifndef ZEK_BRIDGE_H
#define ZEK_BRIDGE_H

#include <lua.hpp>

#include "bridge/zek_module.h"
#include "common/proxy_record.h"
#include "host/tavo.h"

// A value the bridge accepts where a proxy is expected: a full userdata.
// A light userdata is not one (it holds no proxy), so it fails the check.
inline bool is_proxy_arg(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TUSERDATA; }

// The host object of the proxy at idx, as proxy_live_object gives it, but a proxy
// whose object was freed raises the script error " proxy of a freed object"
// (raise_arg_error, level 2): a stale proxy never reaches another object made at
// the same address. NULL for a value that is not a proxy. May raise: call it
// before holding anything a longjmp would lose.
void *proxy_object(lua_State *L, int idx);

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
