// zek_module.h: the zek module, object proxies and the bridge's argument errors.
#ifndef ZEK_MODULE_H
#define ZEK_MODULE_H

#include <lua.hpp>

#include "host/zeklib.h"

// Pushes a new proxy of a host object; owned objects are freed when the
// proxy is collected. Uses (and on first use builds) the class metatable
// stored in the registry under the object's class name.
void push_object_proxy(lua_State *L, void *object, bool owned);

// Tells whether an object must outlive its owning proxy's collection: then the proxy leaves
// it alone and reports that on the console. The render object's class installs its test at
// set-up (a render object that a box owns or whose script runs must stay); with none
// installed, every owned object is freed with its proxy.
typedef bool (*proxy_keep_test)(void *object);
void set_proxy_keep_test(proxy_keep_test test);

// The ownership flag this state holds for a host object: false when no proxy of it was pushed.
bool proxy_owned(lua_State *L, void *object);

// Raises a script error through the global `error`, message formatted with
// lua_pushfstring, at the given level (2 or 3).
void raise_arg_error(lua_State *L, int level, const char *fmt, ...);

// Pushes exactly one Lua value for a counted atom list.
void atoms_to_lua_value(lua_State *L, long count, const atom *atoms);

// Makes the zek table (registry name "zek"), fills it and sets the global `zek`.
int open_zek_module(lua_State *L);

#endif
