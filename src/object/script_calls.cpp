// script_calls.cpp: messages and host events into the script.
#include <lua.hpp>

#include <cstdint>
#include <cstring>

#include "bridge/zek_module.h"
#include "common/args.h"
#include "common/convert.h"
#include "common/registry_map.h"
#include "common/near_names.h"
#include "common/place.h"
#include "object/zek_gl_lua.h"
#include "runtime/state.h"

static const int max_call_args = 255;

// Script entries under way, over every render object. Each nests deeper on the C stack and
// nothing else bounds that: Lua 5.1 counts C calls per state, LuaJIT does not count them at
// all, so a script that calls itself through `call`, or two objects that call each other,
// would run the stack out. Every entry runs on the host's one thread: a plain counter (one
// per thread would cost a call into the dynamic loader at every message).
int script_nesting = 0;

// Entry functions start with this: inside the protected call, so the refusal is a Lua error.
static void check_nesting(lua_State *L) {
  if (script_nesting > max_script_nesting) luaL_error(L, "scripts call each other too deeply");
}

// What an entry function reads: the function to call and its arguments.
struct entry_args {
  t_zek_gl_lua *x;
  const char *name;
  symbol *selector; // the symbol of name, for calls
  long ac;
  const atom *av;
  const char *types;
};

// The entry functions live in one table of the state, made while the state is built so that
// entering the script allocates nothing, under the number entries_key (registry_map.h says
// why a number). The table takes no key after it is made, its slots in the array part from
// the start.
enum entry { typed_entry,
             list_entry,
             hook_entry,
             entry_count };

// Pushes the table of entries, or nil when the state's build failed before making it.
static void push_entries(lua_State *L) {
  lua_pushnumber(L, entries_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// The state's table of symbol names (symbol address -> its text as a Lua string): a call
// whose names are all in it pushes them without making a string, so it needs no protection
// until the script function's own protected call. Filled by the protected calls. The key is
// the address as a number, for the same reasons. Every message looks it up, so it is the
// registry's metatable (registry_map.h). Pushes it and returns true, or
// pushes nothing and returns false when the state's build failed before making it.
static bool push_names(lua_State *L) { return lua_getmetatable(L, LUA_REGISTRYINDEX) != 0; }

static void push_symbol_key(lua_State *L, symbol *s) { lua_pushnumber(L, (lua_Number)(uintptr_t)s); }

// Pushes the symbol's text, recording it in the table of names at index names.
static void push_symbol_name(lua_State *L, int names, symbol *s) {
  lua_pushstring(L, s->name);
  push_symbol_key(L, s);
  lua_pushvalue(L, -2);
  lua_rawset(L, names);
}

static entry_args *args_of(lua_State *L) { return (entry_args *)(uintptr_t)lua_tonumber(L, 1); }

// Pushes one atom by its type letter. An object atom becomes a proxy that keeps the object's
// ownership as it is: an object the script made stays the script's to free.
static void push_typed_atom(lua_State *L, int names, char type, const atom *a) {
  switch (type) {
  case 'i':
  case 'd':
    push_atom_value(L, a);
    break;
  case 's':
    push_symbol_name(L, names, zek_atom_getsym(a));
    break;
  case 'o': {
    void *o = zek_atom_getobj(a);
    if (o && tavo_object_is_live(o))
      push_object_proxy(L, o, proxy_owned(L, o));
    else
      lua_pushnil(L);
    break;
  }
  default:
    lua_pushnil(L);
    break;
  }
}

// Runs under lua_cpcall: the lookup of the global, the pushes and the call itself.
static int typed_call(lua_State *L) {
  check_nesting(L);
  entry_args *c = args_of(L);
  lua_settop(L, 0);
  if (!push_names(L)) lua_newtable(L); // a state whose build failed half way
  if (c->selector) {
    push_symbol_name(L, 1, c->selector);
    lua_pop(L, 1);
  }
  lua_getglobal(L, c->name);
  luaL_checkstack(L, (int)c->ac, "too many arguments"); // once: a check per push costs as much as the push
  int n = 0;
  for (const char *t = c->types; *t; t++, n++) push_typed_atom(L, 1, *t, &c->av[n]);
  lua_call(L, n, 0);
  return 0;
}

static int list_call(lua_State *L) {
  check_nesting(L);
  entry_args *c = args_of(L);
  lua_settop(L, 0);
  lua_getglobal(L, c->name);
  push_atoms_table(L, c->ac, c->av);
  lua_call(L, 1, 0);
  return 0;
}

static int hook_call(lua_State *L) {
  check_nesting(L);
  entry_args *c = args_of(L);
  lua_settop(L, 0);
  lua_getglobal(L, c->name);
  if (lua_isfunction(L, -1))
    lua_call(L, 0, 0);
  else
    lua_settop(L, 0);
  return 0;
}

static const lua_CFunction entry_functions[entry_count] = {typed_call, list_call, hook_call};

// The render object that owns a state is in the registry (registry_key.owner), for the
// entries that know only the state (listener callbacks).
// Makes the tables of entries and of names in the state being built, and records its owner.
static void register_script_entries(lua_State *L, void *object) {
  t_zek_gl_lua *x = (t_zek_gl_lua *)object;
  lua_pushnumber(L, entries_key);
  lua_createtable(L, entry_count, 0);
  for (int i = 0; i < entry_count; i++) {
    lua_pushcfunction(L, entry_functions[i]);
    lua_rawseti(L, -2, i + 1);
  }
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  lua_setmetatable(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &registry_key.owner);
  lua_pushlightuserdata(L, x);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

t_zek_gl_lua *state_owner(lua_State *L) {
  push_registry_entry(L, &registry_key.owner);
  t_zek_gl_lua *x = (t_zek_gl_lua *)lua_touserdata(L, -1);
  lua_pop(L, 1);
  return x;
}

void build_lua_state(t_zek_gl_lua *x) {
  x->lua = nullptr; // the old state is closed: nothing reads it while the new one is built
  x->lua = build_script_state(x, x->lua_unique_name->name, register_script_entries);
}

// Calls the entry protected with the state marked busy; returns Lua's status,
// the error message on the stack when it is not 0.
static int enter_script(t_zek_gl_lua *x, entry e, entry_args *args) {
  lua_State *L = x->lua;
  // A finaliser running inside the close: the state is going, nothing enters it again.
  if (x->closing > 0) {
    lua_pushstring(L, "the script is closing");
    return LUA_ERRRUN;
  }
  int handler = push_place_handler(L);
  push_entries(L);
  if (lua_istable(L, -1)) lua_rawgeti(L, -1, e + 1); // a failed build has none: calling nil fails
  else lua_pushnil(L);
  lua_remove(L, -2);
  // The address as a number: LuaJIT may allocate to push a light userdata, and nothing
  // protects this push.
  lua_pushnumber(L, (lua_Number)(uintptr_t)args);
  int status;
  {
    script_entry entry(x);
    status = lua_pcall(L, 1, 0, handler);
  }
  if (handler) lua_remove(L, handler);
  return status;
}

// A listener callback is an entry like the others: its state is not replaced while it runs.
// The owner is looked up once: while the callback runs, its state (and so its owner) stays.
bool listener_entry_enter(lua_State *L, void **owner) {
  *owner = nullptr;
  if (script_nesting_full()) {
    post("lua.listener callback error scripts call each other too deeply");
    return false;
  }
  t_zek_gl_lua *x = state_owner(L);
  script_entry_begin(x);
  *owner = x;
  return true;
}

void listener_entry_leave(lua_State *, void *owner) { script_entry_end((t_zek_gl_lua *)owner); }

// direct_call's answer when the call does not take its way: the stack as it was, empty.
static bool refuse_direct_call(lua_State *L) {
  lua_settop(L, 0);
  return false;
}

// The common call, entered with one protected call of the script function itself: no script
// runs anywhere (so this state's stack is at its base, with LUA_MINSTACK free slots, and a push
// cannot grow it and fail outside any protection), the function is a global function whose
// name the state has seen, and every argument is a number or a symbol the state has seen, so
// that nothing before lua_pcall makes an object, collects or runs script code (a metamethod
// of the globals answers only for absent names). Returns false, with the stack as it was,
// when the call does not take this way. The table of names stays under the function while it
// runs, and goes with the error when there is one: Lua's status in *status, the error alone
// on the stack when it is not 0, else an empty stack.
static bool direct_call(t_zek_gl_lua *x, symbol *name, long ac, const atom *av, int *status) {
  lua_State *L = x->lua;
  if (script_nesting != 0 || x->entry_depth != 0 || x->closing > 0 || ac > LUA_MINSTACK - 4 || lua_gettop(L) != 0)
    return false;
  // The stack: the message handler, the table of names, the function, its arguments.
  if (!push_place_handler(L)) return false;
  if (!push_names(L)) return refuse_direct_call(L);
  push_symbol_key(L, name);
  lua_rawget(L, 2); // the name, or nil: globals[nil] is nil, no function
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_type(L, 3) != LUA_TFUNCTION) return refuse_direct_call(L);
  // The atoms are read in place: their types are checked here, so no conversion is needed.
  for (long i = 0; i < ac; i++) {
    const atom *a = &av[i];
    if (a->type == TAVO_LONG || a->type == TAVO_FLOAT) {
      push_atom_value(L, a);
    } else if (a->type == TAVO_SYM && a->value.as_sym) {
      push_symbol_key(L, a->value.as_sym);
      lua_rawget(L, 2);
      if (!lua_isstring(L, -1)) return refuse_direct_call(L);
    } else {
      return refuse_direct_call(L);
    }
  }
  {
    script_entry entry(x);
    *status = lua_pcall(L, (int)ac, 0, 1);
  }
  if (*status == 0) {
    lua_settop(L, 0);
  } else {
    lua_remove(L, 1);
    lua_remove(L, 1);
  }
  return true;
}

void zek_gl_lua_hook(t_zek_gl_lua *x, const char *name) {
  if (!x->text || !x->lua) return;
  entry_args args = {x, name, nullptr, 0, nullptr, ""};
  place_begin(x->lua);
  if (enter_script(x, hook_entry, &args) != 0) post("lua pcall error %s", error_message(x->lua));
  place_end();
  lua_settop(x->lua, 0);
}

// A call that does not take the direct way: through the typed entry, which makes the strings
// and proxies it needs under protection.
__attribute__((noinline)) static void call_through_entry(t_zek_gl_lua *x, symbol *name, long ac, atom *av) {
  char types[max_call_args + 1];
  int n = 0;
  for (long i = 0; i < ac && n < max_call_args; i++) {
    switch (av[i].type) {
    case TAVO_LONG:
      types[n++] = 'i';
      break;
    case TAVO_FLOAT:
      types[n++] = 'd';
      break;
    case TAVO_SYM:
      types[n++] = 's';
      break;
    default:
      types[n++] = 'o';
      break;
    }
  }
  types[n] = 0;
  entry_args args = {x, name->name, name, n, av, types};
  place_begin(x->lua);
  if (enter_script(x, typed_entry, &args) != 0) {
    error("error calling %s: %s", name->name, error_message(x->lua));
    lua_pop(x->lua, 1);
    note_missing_function(x->lua, x, name->name, "", "");
  }
  place_end();
}

t_tavo_err zek_gl_lua_call(t_zek_gl_lua *x, symbol *, long ac, atom *av) {
  if (x->tavo_wrapper) x->last_inlet = (int32_t)tavo_zek_obex_inletnumber_get(x->tavo_wrapper);
  if (ac < 1 || !av || !x->lua) return TAVO_ERR_NONE;
  symbol *name = av->type == TAVO_SYM && av->value.as_sym ? av->value.as_sym : zek_atom_getsym(av);
  int status = 0;
  place_begin(x->lua);
  bool direct = direct_call(x, name, ac - 1, av + 1, &status);
  if (direct && status != 0) {
    error("error calling %s: %s", name->name, error_message(x->lua));
    lua_pop(x->lua, 1);
    note_missing_function(x->lua, x, name->name, "", "");
  }
  place_end();
  if (!direct) {
    call_through_entry(x, name, ac - 1, av + 1);
  }
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}

t_tavo_err zek_gl_lua_call_list(t_zek_gl_lua *x, symbol *s, long ac, atom *av) {
  post("method: %s", s->name);
  for (long i = 0; i < ac; i++) {
    if (av[i].type == TAVO_LONG)
      post("\t%d", (int)zek_atom_getlong(&av[i]));
    else if (av[i].type == TAVO_FLOAT)
      post("\t%f", (double)zek_atom_getfloat(&av[i]));
    else if (av[i].type == TAVO_SYM)
      post("\t%s", zek_atom_getsym(&av[i])->name);
  }
  if (!x->lua) return TAVO_ERR_NONE;
  entry_args args = {x, s->name, s, ac, av, ""};
  place_begin(x->lua);
  if (enter_script(x, list_entry, &args) != 0) {
    error("error calling %s: %s", s->name, error_message(x->lua));
    lua_pop(x->lua, 1);
    note_missing_function(x->lua, x, s->name, "", "");
  }
  place_end();
  zek_gl_lua_free_if_released(x);
  // No out_list here: the box sends only what the script gives outlet(), so the list the
  // script was called with goes out of no outlet (the console lines above are its trace).
  return TAVO_ERR_NONE;
}

t_tavo_err zek_gl_lua_ob3d_draw(t_zek_gl_lua *x) {
  if (x->text) zek_gl_lua_hook(x, "draw");
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}

t_tavo_err zek_gl_lua_dest_changed(t_zek_gl_lua *x) {
  zek_gl_drawinfo_setup(x, zek_gl_lua_drawinfo(x));
  zek_gl_lua_hook(x, "dest_changed");
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}

t_tavo_err zek_gl_lua_dest_closing(t_zek_gl_lua *x) {
  t_zek_gl_drawinfo *info = zek_gl_lua_drawinfo(x);
  info->ctx = nullptr;
  info->live = 0;
  zek_gl_lua_hook(x, "dest_closing");
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}

t_tavo_err zek_gl_lua_loadbang(t_zek_gl_lua *x) {
  zek_gl_lua_hook(x, "loadbang");
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}
