// place.cpp: the script position beside console lines (see place.h).
#include "common/place.h"

#include "host/tavo.h"

#include <cstdio>
#include <cstring>

// A number key no integer equals: it stays in the registry's hash part, and pushing it
// allocates nothing.
static const lua_Number handler_key = 0.25;

// Where the latest failure of a protected call was raised, until it is reported. Every entry
// runs on the host's one thread.
static char error_place[512];

// The first frame, from level on, that runs script code at a known line.
static bool place_from(lua_State *L, int level, char *buf, size_t size) {
  lua_Debug ar;
  for (; lua_getstack(L, level, &ar); level++) {
    if (!lua_getinfo(L, "Sl", &ar)) break;
    if (ar.currentline > 0) {
      snprintf(buf, size, "%s:%d", ar.short_src, ar.currentline);
      return true;
    }
  }
  if (size > 0) buf[0] = 0;
  return false;
}

void running_place(lua_State *L, char *buf, size_t size) { place_from(L, 0, buf, size); }

// The message handler: records the place and leaves the message as it was.
static int record_error_place(lua_State *L) {
  place_from(L, 1, error_place, sizeof error_place);
  lua_settop(L, 1);
  return 1;
}

void register_place_handler(lua_State *L) {
  lua_pushnumber(L, handler_key);
  lua_pushcfunction(L, record_error_place);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

int push_place_handler(lua_State *L) {
  lua_pushnumber(L, handler_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return 0;
  }
  return lua_gettop(L);
}

// The console's source: the failure's place while one waits to be reported, else the
// running line.
static void place_source(void *data, char *buf, size_t size) {
  if (error_place[0]) snprintf(buf, size, "%s", error_place);
  else running_place((lua_State *)data, buf, size);
}

void place_begin(lua_State *L) {
  error_place[0] = 0;
  tavo_console_place_push(place_source, L);
}

void place_reported(void) { error_place[0] = 0; }

void place_end(void) {
  error_place[0] = 0;
  tavo_console_place_pop();
}
