// state.cpp: builds the Lua state of one render object.
#include "runtime/state.h"

#include <cstring>

#include "bridge/zek_module.h"
#include "common/place.h"
#include "gl/gl_module.h"
#include "host/tavo.h"
#include "math/math_modules.h"
#include "bridge/zek_gl_module.h"
#include "common/registry_map.h"
#include "runtime/globals.h"
#include "runtime/state_alloc.h"

static const char module_subfolder[] = "Quillon/lua/luamods/";

// The native-module folder: the application folder plus the module subfolder.
// Host path names may carry a volume ("Disk:/Apps/"); the volume is dropped and
// the rest kept. A plain Unix path ("/opt/tavo/") has no volume and is kept whole.
// Returns false when the folder does not fit the buffer.
static bool module_folder(char *out, size_t size) {
  char app[TAVO_PATHNAME_CHARS];
  if (tavo_path_topathname_size(path_getapppath(), "", app, sizeof app) != 0) return false;
  const char *start = app;
  for (const char *p = app; *p; p++) {
    if (p[0] == ':' && p[1] == '/') {
      start = p + 1;
      break;
    }
  }
  size_t a = strlen(start), b = strlen(module_subfolder);
  if (a + b + 1 > size) return false;
  memcpy(out, start, a);
  memcpy(out + a, module_subfolder, b + 1);
  return true;
}

// package.cpath gains ";<module folder>?.so" at its end.
static void extend_cpath(lua_State *L) {
  char folder[1024];
  if (!module_folder(folder, sizeof folder)) {
    error("zek.gl.lua: the native module folder does not fit %d characters",
          (int)sizeof folder - 1);
    return;
  }
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushstring(L, "cpath");
  lua_rawget(L, -2);
  const char *old = lua_tostring(L, -1);
  if (old && strlen(old) + strlen(folder) + 5 >= 1024) {
    error("zek.gl.lua: package.cpath does not fit %d characters", 1023);
    lua_pop(L, 2);
    return;
  }
  lua_pushfstring(L, "%s;%s?.so", old ? old : "", folder);
  lua_remove(L, -2);
  lua_pushstring(L, "cpath");
  lua_insert(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

struct build_args {
  void *object;
  const char *unique_name;
  script_state_extra extra;
};

// os.exit would end the host with every box in it: inside a box it is a Lua error instead.
static int refuse_os_exit(lua_State *L) {
  return luaL_error(L, "os.exit would end the host: a script can't call it");
}

// os.exit becomes refuse_os_exit; the rest of the os library stays as Lua opened it.
static void keep_the_host(lua_State *L) {
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, refuse_os_exit);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
}

// Everything that may raise runs here, under lua_cpcall: a memory error
// while building must not reach the panic handler.
static int build_protected(lua_State *L) {
  const build_args *b = (const build_args *)lua_touserdata(L, 1);
  lua_settop(L, 0);
  register_place_handler(L);
  luaL_openlibs(L);
  keep_the_host(L);
  extend_cpath(L);
  // open_gl_module opens glu too. Opening it once more would only make its functions and
  // enums table again, equal to the first ones, while nothing has run in between.
  open_gl_module(L);
  open_zek_module(L);
  open_math_modules(L);
  lua_settop(L, 0);
  open_globals(L);
  push_object_proxy(L, b->object, false);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "this");
  lua_setfield(L, LUA_REGISTRYINDEX, b->unique_name);
  if (b->extra) b->extra(L, b->object);
  luaL_newmetatable(L, registry_name::globals_meta);
  lua_setmetatable(L, LUA_GLOBALSINDEX);
  lua_settop(L, 0);
  open_zek_gl(L);
  lua_settop(L, 0);
  return 0;
}

lua_State *build_script_state(void *object, const char *unique_name, script_state_extra extra) {
  // The listener class, made again with every state (the host keeps only what is in use).
  zek_lua_listener_class_init();
  lua_State *L = new_script_state();
  if (!L) {
    error("zek.gl.lua: could not allocate a Lua state");
    return nullptr;
  }
  // Building makes only live data (no script runs yet): collecting during it
  // would traverse the growing heap again and again for nothing.
  lua_gc(L, LUA_GCSTOP, 0);
  build_args b = {object, unique_name, extra};
  if (lua_cpcall(L, build_protected, &b) != 0) {
    error("zek.gl.lua: could not build the Lua state: %s",
          lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_settop(L, 0);
  }
#ifdef LUAJIT_VERSION
  // What was built is all alive: a collection now would free nothing. LuaJIT can restart with
  // the threshold such a collection would leave, so the first cycle does not walk the whole new
  // heap again while the script compiles; Lua 5.1 restarts with the threshold at the heap's size.
  lua_gc(L, LUA_GCRESTART, -1);
#else
  lua_gc(L, LUA_GCRESTART, 0);
#endif
  return L;
}
