// zek_module.cpp: object proxies, their class metatables, the bridge's argument errors and the zek table.
#include "bridge/zek_module.h"

#include <cstdarg>

#include "bridge/bridge.h"
#include "common/args.h"
#include "host/tavo.h"
#include "host/zeklib.h"

static int proxy_gc(lua_State *L);
static int proxy_tostring(lua_State *L);

static proxy_keep_test keep_test = NULL;

void set_proxy_keep_test(proxy_keep_test test) { keep_test = test; }

// t = the table at -2; t[key] = the value on top, popped.
static void rawset_field(lua_State *L, const char *key) {
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_rawset(L, -3);
}

// The host's list of an object's attribute names.
struct attribute_names {
  long count;
  symbol **names;
};

// names (light userdata, argument 2) into the table at 1 as name -> true.
static int set_attribute_names(lua_State *L) {
  const attribute_names *a = (const attribute_names *)lua_touserdata(L, 2);
  lua_settop(L, 1);
  for (long i = 0; i < a->count; i++) {
    if (!a->names[i] || !a->names[i]->name) continue;
    lua_pushboolean(L, 1);
    rawset_field(L, a->names[i]->name);
  }
  return 0;
}

// A table attribute name -> true for the object's attributes. The table is filled in a
// protected call: the host's list is released even when Lua runs out of memory on the way.
static void push_attribute_names(lua_State *L, void *object) {
  lua_newtable(L);
  lua_pushcfunction(L, set_attribute_names);
  lua_pushvalue(L, -2);
  attribute_names a = {0, NULL};
  if (object_attr_getnames(object, &a.count, &a.names) != TAVO_ERR_NONE || !a.names) {
    lua_pop(L, 2);
    return;
  }
  lua_pushlightuserdata(L, &a);
  int status = lua_pcall(L, 2, 0, 0);
  freebytes(a.names, (size_t)a.count * sizeof(symbol *));
  if (status != 0) lua_error(L);
}

// A table method name -> light userdata of the method-list entry to call.
// Attribute accessors are left out; a private entry is reached through its
// typed wrapper, or not at all.
static void push_method_entries(lua_State *L, void *object, t_tavo_class *c) {
  lua_newtable(L);
  t_tavo_method *entry = c ? tavo_class_methods(c) : NULL;
  if (!entry) {
    error("zek.gl.lua: zektor object has no methods");
    return;
  }
  for (; entry->name; entry++) {
    if (tavo_zek_method_is_attr(object, entry->name)) continue;
    t_tavo_method *chosen = entry;
    if (entry->kinds[0] == TAVO_PRIVATE) {
      chosen = class_typedwrapper_get(c, entry->name);
      if (!chosen || !chosen->name) continue;
    }
    lua_pushlightuserdata(L, chosen);
    rawset_field(L, chosen->name->name);
  }
}

// Fills the new class metatable on top of the stack: the seven functions,
// then class, instance, attributes, methods and zek_methods.
static void fill_class_metatable(lua_State *L, void *object, symbol *classname) {
  static const luaL_Reg functions[] = {
      {"object_method", proxy_object_method},
      {"attribute", proxy_attribute},
      {"getattribute", proxy_getattribute},
      {"__gc", proxy_gc},
      {"__tostring", proxy_tostring},
      {"__index", proxy_index},
      {"__newindex", NULL}, // the very function stored as "attribute"
  };
  for (const luaL_Reg &f : functions) {
    if (f.func) lua_pushcfunction(L, f.func);
    else rawget_field(L, -1, "attribute");
    rawset_field(L, f.name);
  }
  t_tavo_class *found = zek_class_findbyname(classname);
  lua_pushlightuserdata(L, found);
  rawset_field(L, "class");
  lua_newtable(L);
  rawset_field(L, "instance");
  push_attribute_names(L, object);
  rawset_field(L, "attributes");
  // The object's own class: a class registered again under the name may differ.
  t_tavo_class *own = tavo_object_class(object);
  push_method_entries(L, object, own ? own : found);
  rawset_field(L, "methods");
  lua_newtable(L);
  // Matrix operators get "matrixcalc" here, once matrices exist in the module.
  rawset_field(L, "zek_methods");
}

void push_object_proxy(lua_State *L, void *object, bool owned) {
  // A missing object, or one the host no longer knows, gets no proxy: nil.
  if (!object) {
    error("zek.gl.lua: zek.new object doesn't exist");
    lua_pushnil(L);
    return;
  }
  symbol *classname = zek_object_classname(object);
  if (!classname || !classname->name) {
    lua_pushnil(L);
    return;
  }
  void **slot = (void **)lua_newuserdata(L, sizeof(void *));
  *slot = object;
  lua_getfield(L, LUA_REGISTRYINDEX, classname->name);
  if (!lua_istable(L, -1)) { // none yet, or something else took the name: a new one
    lua_pop(L, 1);
    lua_newtable(L);
    // Registered only once filled: running out of memory half way leaves no half-made
    // metatable for the later proxies of the class.
    fill_class_metatable(L, object, classname);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, classname->name);
  }
  // stack: proxy, metatable
  rawget_field(L, -1, "instance");
  if (!lua_istable(L, -1)) { // a script replaced it: make a new one
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "instance");
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushlightuserdata(L, object);
  lua_pushboolean(L, owned);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_setmetatable(L, -2);
}

bool proxy_owned(lua_State *L, void *object) {
  symbol *classname = object ? zek_object_classname(object) : NULL;
  if (!classname || !classname->name) return false;
  lua_getfield(L, LUA_REGISTRYINDEX, classname->name);
  bool owned = false;
  if (lua_istable(L, -1)) {
    rawget_field(L, -1, "instance");
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, object);
      lua_rawget(L, -2);
      owned = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return owned;
}

// __gc: frees an owned object. The flag is cleared first, so another proxy
// of the same object never frees it a second time.
static int proxy_gc(lua_State *L) {
  void *object = proxy_object(L, 1);
  if (!object || !lua_getmetatable(L, 1)) return 0;
  rawget_field(L, -1, "instance");
  if (!lua_istable(L, -1)) return 0;
  lua_pushlightuserdata(L, object);
  lua_rawget(L, -2);
  bool owned = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (!owned) return 0;
  if (keep_test && keep_test(object)) {
    error("zek.gl.lua: a script can't free a render object that a box owns or that is running");
    return 0;
  }
  lua_pushlightuserdata(L, object);
  lua_pushboolean(L, 0);
  lua_rawset(L, -3);
  *(void **)lua_touserdata(L, 1) = NULL;
  zek_object_free(object);
  return 0;
}

// __tostring: "class name: pointer".
static int proxy_tostring(lua_State *L) {
  void *object = proxy_object(L, 1);
  symbol *classname = object ? zek_object_classname(object) : NULL;
  lua_pushfstring(L, "%s: %p", classname && classname->name ? classname->name : "(no object)",
                  object);
  return 1;
}

void raise_arg_error(lua_State *L, int level, const char *fmt, ...) {
  lua_getglobal(L, "error");
  va_list ap;
  va_start(ap, fmt);
  lua_pushvfstring(L, fmt, ap);
  va_end(ap);
  // stack: error, message
  lua_pushvalue(L, -1);
  lua_insert(L, -3);
  // stack: message, error, message
  if (lua_isfunction(L, -2)) {
    lua_pushinteger(L, level);
    lua_call(L, 2, 0);
  } else {
    lua_pop(L, 2);
  }
  // The script's `error` returned (or is gone): stop all the same.
  luaL_where(L, level - 1);
  lua_insert(L, -2);
  lua_concat(L, 2);
  lua_error(L);
}

// In the module's order; the functions of matrices, submatrices, listeners
// and the registry take their places between these rows.
static const luaL_Reg zek_functions[] = {
    {"new", zek_new},
    // matrix, submatrix, listener
    {"classname", zek_classname},
    // register, findregistered, findregisteredbyptr, unregister, attach, notify
    {"class", zek_class},
    // attr_get, domatrix
    {NULL, NULL},
};

int open_zek_module(lua_State *L) {
  luaL_newmetatable(L, "zek");
  luaL_register(L, NULL, zek_functions);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "zek");
  return 1;
}
