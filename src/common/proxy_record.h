// proxy_record.h: what an object proxy's userdata holds, and reading it without trusting it.
#ifndef ZEK_PROXY_RECORD_H
#define ZEK_PROXY_RECORD_H

#include <lua.hpp>

#include <cstdint>
#include <cstring>

#include "host/tavo.h"

// The object pointer first (the converter and outlet read that word), then the serial the
// host gave the object. A freed object's address comes back for the next one; its serial never.
// Last the tag: the address of proxy_tag_mark, which tells a proxy from any other userdata
// (a file handle of LuaJIT is as large as the first two words).
inline constexpr char proxy_tag_mark = 0;

struct proxy_record {
  void *object;
  uint64_t serial;
  const void *tag;
};

inline proxy_record make_proxy_record(void *object, uint64_t serial) { return {object, serial, &proxy_tag_mark}; }

// The record of the proxy at idx; false for any other value, a userdata that is no proxy
// included.
inline bool read_proxy_record(lua_State *L, int idx, proxy_record *r) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(proxy_record)) return false;
  proxy_record read;
  std::memcpy(&read, lua_touserdata(L, idx), sizeof read);
  if (read.tag != &proxy_tag_mark) return false;
  *r = read;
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

// Into *object, what a full userdata stands for as an atom: the object of a proxy, the first
// word of any other userdata; NULL for other values. False (and NULL) for a proxy whose object
// was freed, whether or not another object took its address. Never raises.
inline bool proxy_atom_object(lua_State *L, int idx, void **object) {
  *object = NULL;
  proxy_record r;
  if (!read_proxy_record(L, idx, &r)) {
    // Any other userdata's first word goes as it is: the host refuses a pointer that is not live.
    if (lua_type(L, idx) == LUA_TUSERDATA && lua_objlen(L, idx) >= sizeof(void *))
      std::memcpy(object, lua_touserdata(L, idx), sizeof *object);
    return true;
  }
  if (!r.object) return true;
  if (tavo_object_serial(r.object) != r.serial) return false;
  *object = r.object;
  return true;
}

#endif
