// proxy_record.h: what an object proxy's userdata holds, and reading it without trusting it.
#ifndef ZEK_PROXY_RECORD_H
#define ZEK_PROXY_RECORD_H

#include <lua.hpp>

#include <cstdint>
#include <cstring>

#include "host/tavo.h"

// The object pointer first (the converter and outlet read that word), then the serial the
// host gave the object. A freed object's address comes back for the next one; its serial never.
struct proxy_record {
  void *object;
  uint64_t serial;
};

// The record of the full userdata at idx; false for any other value and for a userdata too
// small to be a proxy.
inline bool read_proxy_record(lua_State *L, int idx, proxy_record *r) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) < sizeof(proxy_record)) return false;
  std::memcpy(r, lua_touserdata(L, idx), sizeof *r);
  return true;
}

// The host object of the proxy at idx while it is the object the proxy was made for; NULL for
// a stale proxy and for any value that is not a proxy. Never raises.
inline void *proxy_live_object(lua_State *L, int idx) {
  proxy_record r;
  if (!read_proxy_record(L, idx, &r) || !r.object || tavo_object_serial(r.object) != r.serial)
    return NULL;
  return r.object;
}

// True for a userdata whose metatable is a class metatable of proxies (it holds "instance").
inline bool is_object_proxy(lua_State *L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return false;
  lua_pushstring(L, "instance");
  lua_rawget(L, -2);
  bool proxy = lua_istable(L, -1);
  lua_pop(L, 2);
  return proxy;
}

// Into *object, what a full userdata stands for as an atom: the object of a proxy, the first
// word of any other userdata; NULL for other values. False (and NULL) for a proxy whose object
// was freed, whether or not another object took its address. Never raises.
inline bool proxy_atom_object(lua_State *L, int idx, void **object) {
  *object = NULL;
  proxy_record r;
  if (!read_proxy_record(L, idx, &r)) {
    if (lua_type(L, idx) == LUA_TUSERDATA && lua_objlen(L, idx) >= sizeof(void *))
      std::memcpy(object, lua_touserdata(L, idx), sizeof *object);
    return true;
  }
  if (!r.object) return true;
  uint64_t serial = tavo_object_serial(r.object);
  // Any other userdata's first word goes as it is: the host refuses a pointer that is not live.
  if (serial != r.serial && (serial || is_object_proxy(L, idx))) return false;
  *object = r.object;
  return true;
}

#endif
