// globals.cpp: print to the console, outlet to the box, importfile of more script.
#include "runtime/globals.h"

#include <cmath>
#include <cstring>

#include "bridge/bridge.h"
#include "common/args.h"
#include "common/convert.h"
#include "common/class_symbols.h"
#include "common/place.h"
#include "host/zeklib.h"
#include "runtime/script_file.h"

static int global_print(lua_State *L) {
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    const char *s = lua_tostring(L, -1);
    if (!s) return luaL_error(L, "`tostring' must return a string to `print'");
    tavo_post_text(s);
    lua_pop(L, 1);
  }
  return 0;
}

static int global_outlet(lua_State *L) {
  if (!lua_isnumber(L, 1)) return luaL_error(L, "argument 1 for outlet must be an integer");
  // nan, an infinity or a number past the integers has no outlet index: Lua's conversion would
  // make one up (the smallest integer), and the box would report that instead of it.
  lua_Number number = lua_tonumber(L, 1);
  bool whole = std::isfinite(number) && number > -9.2e18 && number < 9.2e18;
  lua_Integer index = whole ? lua_tointeger(L, 1) : 0;
  lua_getglobal(L, "this");
  // A light userdata holds no proxy: reading a "first word" from it would be a wild read.
  if (lua_type(L, -1) != LUA_TUSERDATA) luaL_typerror(L, lua_gettop(L), "zek");
  void *object = proxy_object(L, -1);
  lua_pop(L, 1);
  long count = 0;
  size_t size = 0;
  atom local[16];
  atom *atoms = lua_values_to_atoms_in(L, 2, local, 16, &count, &size);
  void *wrapper = object ? zek_object_method(object, zek_gl_lua_msg.gettavo_wrapper) : nullptr;
  // The index and count go out whole; the box refuses what it has no outlet for.
  // A NaN's sign means nothing: "nan", as the script wrote 0/0.
  if (wrapper && !whole && std::isnan(number)) error("trying to index outlet nan, does not exist");
  else if (wrapper && !whole) error("trying to index outlet %.14g, does not exist", (double)number);
  else if (wrapper) object_method(wrapper, zek_gl_lua_msg.out_list, (long)index, count, atoms);
  if (size) zek_freebytes(atoms, size);
  return 0;
}

static int global_importfile(lua_State *L) {
  if (!lua_isstring(L, 1)) return luaL_error(L, "argument 1 for importfile must be a string");
  char name[TAVO_PATH_CHARS];
  if (!copy_file_name(name, lua_tostring(L, 1))) return 0;
  short path = 0;
  long size = 0;
  t_tavo_handle text = read_script_file(name, &path, &size);
  if (!text) return 0;
  // Lua copies what it needs while compiling; the handle can go before the chunk runs.
  int status = luaL_loadstring(L, *text);
  sysmem_lockhandle(text, 0);
  sysmem_freehandle(text);
  if (status != 0) {
    post("load file error %s", error_message(L));
    lua_pop(L, 1);
    return 0;
  }
  // The handler under the chunk: the failure's line is recorded beside the report.
  int handler = push_place_handler(L);
  if (handler) lua_insert(L, -2);
  if (lua_pcall(L, 0, LUA_MULTRET, handler ? lua_gettop(L) - 1 : 0) != 0) {
    post("lua pcall error %s", error_message(L));
    place_reported();
    lua_pop(L, 1);
  }
  return 0;
}

static const luaL_Reg globals_funcs[] = {
    {"print", global_print},
    {"outlet", global_outlet},
    {"importfile", global_importfile},
    {nullptr, nullptr},
};

int open_globals(lua_State *L) {
  for (const luaL_Reg *r = globals_funcs; r->name; r++) {
    lua_pushcfunction(L, r->func);
    lua_setglobal(L, r->name);
  }
  return 0;
}
