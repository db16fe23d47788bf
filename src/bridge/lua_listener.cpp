// lua_listener.cpp: script listeners: the class zek_lua_listener, which drives a host listener and
// turns each notification into a call of a Lua function with an event table, and zek.listener.
//
// A listener calls into the state that made it only while that state is open: when the state
// closes, every listener it made stops (owned or not), and the ones the script gave away are
// freed, since nothing can reach them any more. From then on (finalisers run script code while
// the state closes) zek.listener makes none.
#include <cstring>

#include "bridge/bridge.h"
#include "host/tavo.h"
#include "host/zeklib.h"
#include "common/args.h"
#include "common/convert.h"
#include "common/place.h"
#include "common/registry_map.h"

#pragma pack(push, 2)
struct t_zek_lua_listener {
  t_tavo_object header;
  void *listener;        // the host listener ("zek_listener"); NULL until made
  symbol *callback_name; // global function to call, or "nothing" for a function value
  lua_State *lua;        // the state that made it; NULL once that state is closing
};
#pragma pack(pop)

static t_tavo_class *listener_class;
static symbol *sym_nothing, *sym_subjectname, *sym_zek_listener, *sym_zek_lua_listener;
static listener_entry_hooks entry_hooks;

// Registry entries of this file (registry_map.h): the listeners a state made (light userdata ->
// true), and the protected bodies of a callback (with its key strings as upvalues) and of the
// constructor, made with the state, so that calling them allocates nothing before the
// protection starts.

// The state running zek.listener: the constructor serves no one else (zek.new of the class
// would give it anything but a state).
static lua_State *listener_maker;

// ---- the callback -----------------------------------------------------------------

struct notification {
  t_zek_lua_listener *x;
  symbol *subject, *event;
  long count;
  const atom *atoms;
};

// Protected: finds the function, builds the event table and calls it. Upvalues: the strings
// "subjectname", "eventname", "args" and the callback function table's name.
static int callback_body(lua_State *L) {
  const notification *n = (const notification *)(uintptr_t)lua_tonumber(L, 1);
  symbol *name = n->x->callback_name;
  if (name == sym_nothing) {
    lua_pushvalue(L, lua_upvalueindex(4));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, n->x);
      lua_rawget(L, -2);
      lua_remove(L, -2);
    }
  } else {
    lua_getglobal(L, name->name);
  }
  if (!lua_isfunction(L, -1)) return 0; // a missing function lets the notification pass
  lua_createtable(L, 0, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushstring(L, n->subject && n->subject->name ? n->subject->name : "");
  lua_rawset(L, -3);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_pushstring(L, n->event && n->event->name ? n->event->name : "");
  lua_rawset(L, -3);
  lua_pushvalue(L, lua_upvalueindex(3));
  push_atoms_table(L, n->count, n->atoms);
  lua_rawset(L, -3);
  lua_call(L, 1, 0);
  return 0;
}

static void *listener_callback(t_zek_lua_listener *x, symbol *subject, symbol *event, long count,
                               atom *atoms) {
  lua_State *L = x->lua;
  if (!L || (count > 0 && !atoms)) return NULL;
  void *owner = NULL;
  if (entry_hooks.enter && !entry_hooks.enter(L, &owner)) return NULL;
  // A few slots for the body and its argument: inside a C function of this state (an
  // attribute set that notified) Lua guarantees them; the check costs nothing then.
  if (lua_checkstack(L, 4)) {
    push_registry_entry(L, &registry_key.listener_callback);
    if (lua_isfunction(L, -1)) {
      notification n = {x, subject, event, count > 0 ? count : 0, atoms};
      // The address as a number: LuaJIT may allocate to push a light userdata.
      lua_pushnumber(L, (lua_Number)(uintptr_t)&n);
      int handler = push_place_handler(L);
      if (handler) lua_insert(L, -3);
      place_begin(L);
      if (lua_pcall(L, 1, 0, handler ? lua_gettop(L) - 2 : 0) != 0) {
        post("lua.listener callback error %s", error_message(L));
        lua_pop(L, 1);
      }
      place_end();
      if (handler) lua_pop(L, 1);
    } else {
      lua_pop(L, 1);
    }
  }
  if (entry_hooks.leave) entry_hooks.leave(L, owner);
  return NULL;
}

// ---- constructor and destructor -----------------------------------------------------

struct listener_made {
  t_zek_lua_listener *x;
  long count;
  const atom *atoms;
  bool function_given; // the running call's argument 2 is a function (pushed as argument 2)
};

// Protected, with the description (light userdata) and the function or nil.
static int listener_setup(lua_State *L) {
  const listener_made *m = (const listener_made *)lua_touserdata(L, 1);
  push_registry_entry(L, &registry_key.listener_records);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, m->x);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  if (m->count >= 2) {
    symbol *name = m->x->callback_name;
    lua_getglobal(L, name->name);
    if (!lua_isfunction(L, -1)) error("%s is not a valid function", name->name);
    lua_pop(L, 1);
  } else if (m->function_given) {
    lua_getfield(L, LUA_REGISTRYINDEX, registry_name::listener_functions);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, LUA_REGISTRYINDEX, registry_name::listener_functions);
    }
    lua_pushlightuserdata(L, m->x);
    lua_pushvalue(L, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  return 0;
}

// True until the state begins to close: its table of listeners is there.
static bool state_takes_listeners(lua_State *L) {
  push_registry_entry(L, &registry_key.listener_records);
  bool open = lua_istable(L, -1);
  lua_pop(L, 1);
  return open;
}

static void *listener_new(lua_State *L, long count, atom *atoms) {
  if (!L || L != listener_maker) {
    error("zek_lua_listener: listeners are made by zek.listener");
    return NULL;
  }
  if (!state_takes_listeners(L)) {
    error("zek.listener: the script is closing, it makes no listener");
    return NULL;
  }
  t_zek_lua_listener *x = (t_zek_lua_listener *)zek_object_alloc(listener_class);
  if (!x) return NULL;
  x->listener = NULL;
  x->callback_name = sym_nothing;
  x->lua = L;
  x->listener = zek_object_new(sym_zek_listener, (void *)NULL, (void *)NULL);
  if (x->listener) {
    zek_object_method(x->listener, "setcbdata", (void *)x);
    zek_object_method(x->listener, "setcallback", TAVO_METHOD(listener_callback));
    if (count >= 1) zek_attr_setsym(x->listener, sym_subjectname, zek_atom_getsym(atoms));
  }
  if (count >= 2) x->callback_name = zek_atom_getsym(atoms + 1);
  // What touches Lua runs protected: a lookup through a metamethod of the globals, or a table
  // grown out of memory, must not unwind through the host's frames.
  listener_made m = {x, count, atoms, lua_type(L, 2) == LUA_TFUNCTION};
  push_registry_entry(L, &registry_key.listener_setup);
  int status = -1;
  if (lua_isfunction(L, -1)) {
    lua_pushlightuserdata(L, &m);
    lua_pushvalue(L, 2);
    status = lua_pcall(L, 2, 0, 0);
  }
  if (status != 0) {
    lua_pop(L, 1); // the error, or what stood in for the body
    zek_object_free(x);
    return NULL;
  }
  return x;
}

// Removes the record's entry from the registry table under key (a light userdata key, or the
// function table's name, interned since the state was made): setting an entry to nil never
// allocates, so this cannot raise.
static void forget_record(lua_State *L, t_zek_lua_listener *x, const void *key, const char *name) {
  if (key) push_registry_entry(L, key);
  else lua_getfield(L, LUA_REGISTRYINDEX, name);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, x);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

static void listener_free(t_zek_lua_listener *x) {
  if (x->listener) {
    void *listener = x->listener;
    x->listener = NULL;
    zek_object_free(listener);
  }
  // A later listener at the same address must not find this one's function.
  if (lua_State *L = x->lua) {
    x->lua = NULL;
    if (lua_checkstack(L, 3)) {
      forget_record(L, x, NULL, registry_name::listener_functions);
      forget_record(L, x, &registry_key.listener_records, NULL);
    }
  }
}

// ---- zek.listener --------------------------------------------------------------

int zekmod_listener(lua_State *L) {
  lua_checkstack(L, 6);
  // The constructor looks for a function at argument 2; what is pushed here must not be it.
  if (lua_gettop(L) < 2) lua_settop(L, 2);
  // Pushed first, so that running out of memory raises before the object exists; the
  // converter skips function values, so it is no argument.
  lua_pushcfunction(L, push_new_proxy);
  int proxy_fn = lua_gettop(L);
  long count = 0;
  size_t size = 0;
  atom *atoms = lua_values_to_atoms(L, 1, &count, &size);
  lua_State *outer = listener_maker;
  listener_maker = L;
  void *x = zek_object_new(sym_zek_lua_listener, L, count, atoms);
  listener_maker = outer;
  if (atoms) zek_freebytes(atoms, size);
  if (!x) raise_arg_error(L, 2, " unable to create zek.listener object");
  lua_settop(L, proxy_fn);
  lua_pushlightuserdata(L, x);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    zek_object_free(x);
    lua_error(L);
  }
  return 1;
}

// ---- the class and the state's side ---------------------------------------------------

void zek_lua_listener_class_init(void) {
  sym_nothing = gensym("nothing");
  sym_subjectname = gensym("subjectname");
  sym_zek_listener = gensym("zek_listener");
  sym_zek_lua_listener = gensym("zek_lua_listener");
  listener_class = zek_class_new("zek_lua_listener", TAVO_METHOD(listener_new), TAVO_METHOD(listener_free),
                                 (long)sizeof(t_zek_lua_listener), 0);
  zek_class_register(listener_class);
}

void set_listener_entry_hooks(listener_entry_hooks hooks) { entry_hooks = hooks; }

void open_listeners(lua_State *L) {
  lua_pushlightuserdata(L, &registry_key.listener_records);
  lua_newtable(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &registry_key.listener_callback);
  lua_pushstring(L, "subjectname");
  lua_pushstring(L, "eventname");
  lua_pushstring(L, "args");
  lua_pushstring(L, registry_name::listener_functions);
  lua_pushcclosure(L, callback_body, 4);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &registry_key.listener_setup);
  lua_pushcfunction(L, listener_setup);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Protected: frees the listeners of the closing state that the script no longer owns.
static int free_given_away(lua_State *L) {
  push_registry_entry(L, &registry_key.listener_records);
  if (!lua_istable(L, -1)) return 0;
  int records = lua_gettop(L);
  // Freeing changes no entry (the records are stopped), so the walk stays valid.
  lua_pushnil(L);
  while (lua_next(L, records)) {
    lua_pop(L, 1);
    void *x = lua_touserdata(L, -1);
    // Still this kind of record (freeing one never frees another, but an address is only
    // trusted while it holds a live listener).
    if (!x || !tavo_object_is_live(x) || zek_object_classname(x) != sym_zek_lua_listener) continue;
    if (!proxy_owned(L, x)) zek_object_free(x);
  }
  return 0;
}

void close_listeners(lua_State *L) {
  if (!L || !lua_checkstack(L, 4)) return;
  push_registry_entry(L, &registry_key.listener_records);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  // First stop them all, without allocating: from here on nothing calls into this state.
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    lua_pop(L, 1);
    t_zek_lua_listener *x = (t_zek_lua_listener *)lua_touserdata(L, -1);
    if (x) x->lua = NULL;
  }
  lua_pop(L, 1);
  if (lua_cpcall(L, free_given_away, NULL) != 0) lua_pop(L, 1);
  // The table goes: a listener asked for from here on is refused (setting nil allocates nothing).
  lua_pushlightuserdata(L, &registry_key.listener_records);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}
