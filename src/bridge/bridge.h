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

// Pushes an owned proxy of the new object given as light userdata (argument 1); called with
// lua_pcall so that the caller can free the object when Lua runs out of memory making it.
int push_new_proxy(lua_State *L);

// zek module functions (object_access.cpp).
int zekmod_new(lua_State *L);
int zekmod_classname(lua_State *L);
int zekmod_class(lua_State *L);

// Matrices (lua_matrix.cpp): the host matrix a value stands for (a proxy, or a registered name),
// or NULL after a console error; and a new matrix list of what a value names (a matrix, a
// name, or a table of those), which the caller disposes of with "chuck".
void *resolve_matrix(lua_State *L, int index);
void *matrix_list_from_value(lua_State *L, int index);
int zekmod_matrix(lua_State *L);
int zekmod_matrixcalc(lua_State *L);
int zekmod_domatrix(lua_State *L);

// zek.submatrix (submatrix_wrapper.cpp).
int zekmod_submatrix(lua_State *L);

// The registry and listeners (lua_registry.cpp, lua_listener.cpp).
int zekmod_listener(lua_State *L);
int zekmod_register(lua_State *L);
int zekmod_findregistered(lua_State *L);
int zekmod_findregisteredbyptr(lua_State *L);
int zekmod_unregister(lua_State *L);
int zekmod_attach(lua_State *L);
int zekmod_notify(lua_State *L);
int zekmod_attr_get(lua_State *L);

#endif
