// zek_module.h: the zek module, object proxies and the bridge's argument errors.
#ifndef ZEK_MODULE_H
#define ZEK_MODULE_H

#include <lua.hpp>

#include "host/zeklib.h"

// Pushes a new proxy of a host object; owned objects are freed when the
// proxy is collected. Uses (and on first use builds) the class metatable
// stored in the registry under the object's class name. The proxy carries the
// object's serial: once the object is freed, every use of the proxy through
// proxy_object is a script error, even when a new object takes the address.
// An object that is not live gets nil (and a console error).
void push_object_proxy(lua_State *L, void *object, bool owned);

// Decides for an owned object whose proxy lets go of it: true when the object stays, the test
// then having reported why or taken the object's freeing on itself (a render object whose
// script runs or whose state closes is freed once that ends; one that a box owns stays). The
// render object's class installs its test at set-up; with none installed, every owned object
// is freed with its proxy.
typedef bool (*proxy_keep_test)(void *object);
void set_proxy_keep_test(proxy_keep_test test);

// The ownership flag this state holds for a live host object: false when no
// proxy of it was pushed, and for an object that is not live. Flags are kept
// by serial, so a new object at a freed one's address is never taken as owned.
bool proxy_owned(lua_State *L, void *object);

// Closes a script's state: stops its listeners (none calls into it again), lua_close,
// then frees every object the state
// still owned: those made while the finalisers ran, whose finalisers never
// run, and those whose proxies lost their finaliser.
void close_script_state(lua_State *L);

// Raises a script error through the global `error`, message formatted with
// lua_pushfstring, at the given level (2 or 3).
void raise_arg_error(lua_State *L, int level, const char *fmt, ...);

// Sets up the host class zek_submatrix_wrapper (loading the submatrix operator's box first
// when its class is not there); the render object's class set-up calls it first.
void setup_submatrix_wrapper_class(void);

// ---- listeners (lua_listener.cpp) ----

// Makes and registers the class zek_lua_listener; every state construction does it again.
void zek_lua_listener_class_init(void);
// What a listener does around a callback into its state: enter returns false when the
// callback must not run now (the render object counts it as an entry into the script), and
// sets *owner to what leave is then given back.
struct listener_entry_hooks {
  bool (*enter)(lua_State *L, void **owner);
  void (*leave)(lua_State *L, void *owner);
};
void set_listener_entry_hooks(listener_entry_hooks hooks);
// The registry entries the listeners of a state use; part of opening the zek module.
void open_listeners(lua_State *L);
// Before the state closes: stops every listener it made, so none calls into it again, and
// frees the ones the script gave away (registered or found). The owned ones go with their
// proxies when the state closes.
void close_listeners(lua_State *L);

// Makes the zek table (registry name "zek"), fills it and sets the global `zek`.
int open_zek_module(lua_State *L);

#endif
