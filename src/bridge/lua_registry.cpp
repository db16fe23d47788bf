// lua_registry.cpp: named objects from scripts: zek.register, findregistered, findregisteredbyptr,
// unregister, attach, notify and attr_get. Every object these give back belongs to the host.
#include "bridge/bridge.h"
#include "host/tavo.h"
#include "host/zeklib.h"
#include "common/args.h"

// Pushes a proxy that does not own object, or nil when there is none.
static int push_found(lua_State *L, void *object) {
  if (object) push_object_proxy(L, object, false);
  else lua_pushnil(L);
  return 1;
}

int zekmod_register(lua_State *L) {
  if (!is_proxy_arg(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.register must be a zektor object");
  if (!arg_is_string(L, 2)) raise_arg_error(L, 2, " argument 2 for zek.register must be a string");
  // The host may hand back another object than the one given; that one's proxy is not owned,
  // and when it is the same object the script's owned proxies no longer free it.
  return push_found(L, zek_object_register(proxy_object(L, 1), gensym(lua_tostring(L, 2))));
}

int zekmod_findregistered(lua_State *L) {
  if (!arg_is_string(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.findregistered must be a string");
  return push_found(L, zek_object_findregistered(gensym(lua_tostring(L, 1))));
}

int zekmod_findregisteredbyptr(lua_State *L) {
  if (!is_proxy_arg(L, 1))
    raise_arg_error(L, 2, " argument 1 for zek.findregisteredbyptr must be a zektor object");
  symbol *name = NULL;
  if (zek_object_findregisteredbyptr(&name, proxy_object(L, 1)) == TAVO_ERR_NONE && name && name->name)
    lua_pushstring(L, name->name);
  else
    lua_pushstring(L, "");
  return 1;
}

int zekmod_unregister(lua_State *L) {
  if (!is_proxy_arg(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.unregister must be a zektor object");
  if (zek_object_unregister(proxy_object(L, 1)) != TAVO_ERR_NONE)
    error("zek.unregister calling zek_object_unregister");
  return 0;
}

int zekmod_attach(lua_State *L) {
  if (!arg_is_string(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.attach must be a string");
  if (!is_proxy_arg(L, 2)) raise_arg_error(L, 2, " argument 2 for zek.attach must be a zektor object");
  return push_found(L, zek_object_attach(gensym(lua_tostring(L, 1)), proxy_object(L, 2)));
}

// Checks its arguments and sends nothing: a script notifies through a host object that
// sends notifications (for example a "zek.notifier" with its "notify" message).
int zekmod_notify(lua_State *L) {
  if (!lua_isuserdata(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.notify must be userdata");
  if (!arg_is_string(L, 2)) raise_arg_error(L, 2, " argument 2 for zek.notify must be a string");
  if (!lua_isuserdata(L, 3)) raise_arg_error(L, 2, " argument 3 for zek.notify must be a user data");
  return 0;
}

int zekmod_attr_get(lua_State *L) {
  if (!is_proxy_arg(L, 1)) raise_arg_error(L, 2, " argument 1 for zek.attr_get must be a zektor object");
  if (!arg_is_string(L, 2)) raise_arg_error(L, 2, " argument 2 for zek.attr_get must be a string");
  return push_found(L, zek_object_attr_get(proxy_object(L, 1), gensym(lua_tostring(L, 2))));
}
