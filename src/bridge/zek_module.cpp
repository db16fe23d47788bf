// zek_module.cpp: object proxies, their class metatables, the bridge's argument errors and the zek table.
#include "bridge/zek_module.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "bridge/bridge.h"
#include "common/args.h"
#include "common/registry_map.h"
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

// A new table name -> true for the names (light userdata, argument 1), made with room for them all.
static int set_attribute_names(lua_State *L) {
  const attribute_names *a = (const attribute_names *)lua_touserdata(L, 1);
  lua_createtable(L, 0, a->count > 0 && a->count < (1 << 24) ? (int)a->count : 0);
  for (long i = 0; i < a->count; i++) {
    if (!a->names[i] || !a->names[i]->name) continue;
    lua_pushboolean(L, 1);
    rawset_field(L, a->names[i]->name);
  }
  return 1;
}

// A table attribute name -> true for the object's attributes. The table is filled in a
// protected call: the host's list is released even when Lua runs out of memory on the way.
static void push_attribute_names(lua_State *L, void *object) {
  lua_pushcfunction(L, set_attribute_names);
  attribute_names a = {0, NULL};
  if (object_attr_getnames(object, &a.count, &a.names) != TAVO_ERR_NONE || !a.names) {
    lua_pop(L, 1);
    lua_newtable(L);
    return;
  }
  lua_pushlightuserdata(L, &a);
  int status = lua_pcall(L, 1, 1, 0);
  freebytes(a.names, (size_t)a.count * sizeof(symbol *));
  if (status != 0) lua_error(L);
}

// A table method name -> light userdata of the method-list entry to call.
// Attribute accessors are left out; a private entry is reached through its
// typed wrapper, or not at all.
static void push_method_entries(lua_State *L, void *object, t_tavo_class *c) {
  t_tavo_method *entry = c ? tavo_class_methods(c) : NULL;
  int listed = 0; // room for every entry, the most the table can hold
  for (t_tavo_method *e = entry; e && e->name; e++) listed++;
  lua_createtable(L, 0, listed);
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
  if (zek_class_adornment_get(own ? own : found, _zek_sym_zek_mop)) {
    lua_pushcfunction(L, zekmod_matrixcalc);
    rawset_field(L, "matrixcalc");
  }
  rawset_field(L, "zek_methods");
}

// Every object the state owns, serial -> object (light userdata), in the registry under
// registry_key.owned: what closing the state frees when no finaliser did. While
// close_script_state runs, the list it frees afterwards (light userdata) is under
// registry_key.closing: objects made by finalisers during lua_close get no finaliser of their own.

typedef std::vector<proxy_record> owned_list;

// owned[serial] = object or nil, in the state's table of owned objects.
static void mark_owned(lua_State *L, const proxy_record &r, bool owned) {
  lua_pushlightuserdata(L, &registry_key.owned);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    if (!owned) return;
    lua_newtable(L);
    lua_pushlightuserdata(L, &registry_key.owned);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_pushnumber(L, (lua_Number)r.serial);
  if (owned) lua_pushlightuserdata(L, r.object);
  else lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  lua_pushlightuserdata(L, &registry_key.closing);
  lua_rawget(L, LUA_REGISTRYINDEX);
  owned_list *closing = (owned_list *)lua_touserdata(L, -1);
  lua_pop(L, 1);
  if (!closing) return;
  if (!owned) { // registered by a finaliser, say: the host's now, not freed with the state
    std::erase_if(*closing, [&](const proxy_record &o) { return o.serial == r.serial; });
    return;
  }
  try { // no Lua call in here: nothing to longjmp across the catch
    closing->push_back(r);
  } catch (...) {
    error("zek.gl.lua: out of memory: an object made while the script closed stays");
  }
}

void push_object_proxy(lua_State *L, void *object, bool owned) {
  // A missing object, or one the host no longer knows, gets no proxy: nil.
  if (!object) {
    error("zek.gl.lua: zek.new object doesn't exist");
    lua_pushnil(L);
    return;
  }
  proxy_record r = make_proxy_record(object, tavo_object_serial(object));
  symbol *classname = r.serial ? zek_object_classname(object) : NULL;
  if (!classname || !classname->name) {
    if (!r.serial) error("zek.gl.lua: %p is not a live object", object);
    lua_pushnil(L);
    return;
  }
  std::memcpy(lua_newuserdata(L, sizeof r), &r, sizeof r);
  lua_getfield(L, LUA_REGISTRYINDEX, classname->name);
  if (!lua_istable(L, -1)) { // none yet, or something else took the name: a new one
    lua_pop(L, 1);
    lua_createtable(L, 0, 12); // the seven functions and five tables below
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
  // Keyed by serial: an address comes back for the next object, a serial never.
  lua_pushnumber(L, (lua_Number)r.serial);
  lua_pushboolean(L, owned);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  mark_owned(L, r, owned);
  lua_setmetatable(L, -2);
}

bool proxy_owned(lua_State *L, void *object) {
  uint64_t serial = tavo_object_serial(object);
  symbol *classname = serial ? zek_object_classname(object) : NULL;
  if (!classname || !classname->name) return false;
  lua_getfield(L, LUA_REGISTRYINDEX, classname->name);
  bool owned = false;
  if (lua_istable(L, -1)) {
    rawget_field(L, -1, "instance");
    if (lua_istable(L, -1)) {
      lua_pushnumber(L, (lua_Number)serial);
      lua_rawget(L, -2);
      owned = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return owned;
}

void *proxy_object(lua_State *L, int idx) {
  proxy_record r;
  if (!read_proxy_record(L, idx, &r) || !r.object) return NULL;
  if (tavo_object_serial(r.object) != r.serial) raise_arg_error(L, 2, " proxy of a freed object");
  return r.object;
}

// Lets go of an object the script owned: freed now, unless the keep test takes it.
static void release_owned(void *object) {
  if (keep_test && keep_test(object)) return;
  zek_object_free(object);
}

// __gc: frees an owned object. The flag goes first, so another proxy of the
// same object never frees it a second time; a proxy whose object was freed
// elsewhere finds nothing of its own to free.
static int proxy_gc(lua_State *L) {
  proxy_record r;
  if (!read_proxy_record(L, 1, &r) || !r.object || tavo_object_serial(r.object) != r.serial)
    return 0;
  if (!lua_getmetatable(L, 1)) return 0;
  rawget_field(L, -1, "instance");
  if (!lua_istable(L, -1)) return 0;
  lua_pushnumber(L, (lua_Number)r.serial);
  lua_rawget(L, -2);
  bool owned = lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (!owned) return 0;
  lua_pushnumber(L, (lua_Number)r.serial);
  lua_pushnil(L);
  lua_rawset(L, -3);
  mark_owned(L, r, false);
  release_owned(r.object);
  return 0;
}

void close_script_state(lua_State *L) {
  close_listeners(L); // first: from here on no listener calls into the state
  owned_list owned;   // what the state owns before its finalisers run, and what they make
  lua_pushlightuserdata(L, &registry_key.owned);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
      proxy_record r = make_proxy_record(lua_touserdata(L, -1), (uint64_t)lua_tonumber(L, -2));
      try {
        owned.push_back(r);
      } catch (...) {
        break;
      }
    }
  }
  lua_settop(L, 0);
  // The slot exists once the zek module was opened: setting it then allocates nothing (a
  // state whose building ran out of memory before that holds no proxy to free).
  lua_pushlightuserdata(L, &registry_key.closing);
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool has_slot = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (has_slot) {
    lua_pushlightuserdata(L, &registry_key.closing);
    lua_pushlightuserdata(L, &owned);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_close(L);
  // The finalisers freed most; what is live under the same serial was never let go.
  for (const proxy_record &r : owned)
    if (r.object && tavo_object_serial(r.object) == r.serial) release_owned(r.object);
}

// __tostring: "class name: pointer".
static int proxy_tostring(lua_State *L) {
  void *object = proxy_live_object(L, 1);
  symbol *classname = object ? zek_object_classname(object) : NULL;
  proxy_record r = make_proxy_record(NULL, 0);
  read_proxy_record(L, 1, &r);
  lua_pushfstring(L, "%s: %p",
                  classname && classname->name ? classname->name
                  : r.object                   ? "(freed object)"
                                               : "(no object)",
                  r.object);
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

// The fourteen functions, in the module's order.
static const luaL_Reg zek_functions[] = {
    {"new", zekmod_new},
    {"matrix", zekmod_matrix},
    {"submatrix", zekmod_submatrix},
    {"listener", zekmod_listener},
    {"classname", zekmod_classname},
    {"register", zekmod_register},
    {"findregistered", zekmod_findregistered},
    {"findregisteredbyptr", zekmod_findregisteredbyptr},
    {"unregister", zekmod_unregister},
    {"attach", zekmod_attach},
    {"notify", zekmod_notify},
    {"class", zekmod_class},
    {"attr_get", zekmod_attr_get},
    {"domatrix", zekmod_domatrix},
    {NULL, NULL},
};

int open_zek_module(lua_State *L) {
  // The slot exists from the start: closing the state sets it without allocating.
  lua_pushlightuserdata(L, &registry_key.closing);
  lua_pushboolean(L, 0);
  lua_rawset(L, LUA_REGISTRYINDEX);
  open_listeners(L);
  // As luaL_newmetatable(L, "zek"), with room for the functions and zek.gl from the start.
  lua_getfield(L, LUA_REGISTRYINDEX, registry_name::zek);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, (int)(sizeof zek_functions / sizeof zek_functions[0]));
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, registry_name::zek);
  }
  luaL_register(L, NULL, zek_functions);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "zek");
  return 1;
}
