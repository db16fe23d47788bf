// place.cpp: the script position beside console lines (see place.h).
#include "common/place.h"

#include "common/registry_map.h"
#include "host/tavo.h"

#include <cstdio>
#include <cstring>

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

// The coroutine a C frame at level is running: the thread coroutine.resume got as its first
// argument, or the one a coroutine.wrap function holds as its upvalue. At most two values are
// pushed for a moment and popped again: a console line may come from a C function that used
// the slots Lua gave it, and the stack keeps a few beyond them that no push of the API checks
// for (lua_checkstack could raise out of the host's console code). Nothing is left pushed.
static lua_State *resumed_thread(lua_State *L, int level) {
  lua_Debug ar;
  if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "Sf", &ar)) return nullptr;
  lua_State *co = nullptr;
  if (ar.what[0] == 'C') {
    if (lua_getupvalue(L, -1, 1)) { // a wrap function
      if (lua_isthread(L, -1)) co = lua_tothread(L, -1);
      lua_pop(L, 1);
    }
    if (!co && lua_getlocal(L, &ar, 1)) { // resume's first argument
      if (lua_isthread(L, -1)) co = lua_tothread(L, -1);
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return co != L ? co : nullptr;
}

// Inside a coroutine the running line is the coroutine's: its resume is the main stack's
// innermost frame.
void running_place(lua_State *L, char *buf, size_t size) {
  for (int depth = 0; depth < 8; depth++) {
    lua_State *co = resumed_thread(L, 0);
    if (!co || lua_status(co) != 0) break; // a suspended or dead one runs no line
    L = co;
  }
  place_from(L, 0, buf, size);
}

// The message handler: records the place and leaves the message as it was.
static int record_error_place(lua_State *L) {
  place_from(L, 1, error_place, sizeof error_place);
  lua_settop(L, 1);
  return 1;
}

void register_place_handler(lua_State *L) {
  lua_pushnumber(L, place_handler_key);
  lua_pushcfunction(L, record_error_place);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

int push_place_handler(lua_State *L) {
  lua_pushnumber(L, place_handler_key);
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
