// calls.cpp: messages and host events into the script.
#include <lua.hpp>

#include <cstring>

#include "bridge/zek_module.h"
#include "common/args.h"
#include "object/zek_gl_lua.h"
#include "runtime/state.h"

static const int max_call_args = 255;

// Script entries under way on this thread, over every render object. Each nests deeper on the
// C stack and nothing else bounds that: Lua 5.1 counts C calls per state, LuaJIT does not count
// them at all, so a script that calls itself through `call`, or two objects that call each
// other, would run the stack out.
static thread_local int script_nesting = 0;

bool script_nesting_full(void) { return script_nesting >= max_script_nesting; }

// Entry functions start with this: inside the protected call, so the refusal is a Lua error.
static void check_nesting(lua_State *L) {
  if (script_nesting > max_script_nesting) luaL_error(L, "scripts call each other too deeply");
}

// Marks the state busy while the script runs, so that nothing replaces it underneath.
struct entry_guard_args {
  t_zek_gl_lua *x;
  const char *name;
  long ac;
  const atom *av;
  const char *types;
};

// Pushes one atom by its type letter. An object atom becomes a proxy that keeps the object's
// ownership as it is: an object the script made stays the script's to free.
static void push_typed_atom(lua_State *L, char type, const atom *a) {
  switch (type) {
  case 'i':
    lua_pushinteger(L, zek_atom_getlong(a));
    break;
  case 'd':
    lua_pushnumber(L, zek_atom_getfloat(a));
    break;
  case 's':
    lua_pushstring(L, zek_atom_getsym(a)->name);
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
  entry_guard_args *c = (entry_guard_args *)lua_touserdata(L, 1);
  lua_settop(L, 0);
  lua_getglobal(L, c->name);
  luaL_checkstack(L, (int)c->ac, "too many arguments"); // once: a check per push costs as much as the push
  int n = 0;
  for (const char *t = c->types; *t; t++, n++) push_typed_atom(L, *t, &c->av[n]);
  lua_call(L, n, 0);
  return 0;
}

static int list_call(lua_State *L) {
  check_nesting(L);
  entry_guard_args *c = (entry_guard_args *)lua_touserdata(L, 1);
  lua_settop(L, 0);
  lua_getglobal(L, c->name);
  lua_createtable(L, (int)c->ac, 0);
  for (long i = 0; i < c->ac; i++) {
    const atom *a = &c->av[i];
    if (a->type == TAVO_LONG)
      lua_pushinteger(L, zek_atom_getlong(a));
    else if (a->type == TAVO_FLOAT)
      lua_pushnumber(L, zek_atom_getfloat(a));
    else if (a->type == TAVO_SYM)
      lua_pushstring(L, zek_atom_getsym(a)->name);
    else
      continue;
    lua_rawseti(L, -2, (int)i + 1);
  }
  lua_call(L, 1, 0);
  return 0;
}

static int hook_call(lua_State *L) {
  check_nesting(L);
  entry_guard_args *c = (entry_guard_args *)lua_touserdata(L, 1);
  lua_settop(L, 0);
  lua_getglobal(L, c->name);
  if (lua_isfunction(L, -1))
    lua_call(L, 0, 0);
  else
    lua_settop(L, 0);
  return 0;
}

// The entry functions live in the registry, made while the state is built, so
// that entering the script allocates nothing; under integer references, found
// in the registry's array part without hashing a key.
enum entry { typed_entry, list_entry, hook_entry, entry_count };
static const lua_CFunction entry_functions[entry_count] = {typed_call, list_call, hook_call};

static_assert(sizeof(((t_zek_gl_lua *)nullptr)->entry_refs) / sizeof(int32_t) == entry_count);

// Registry key of the render object that owns a state (light userdata), for the entries that
// know only the state (listener callbacks).
static char owner_key;

// Stores the entry functions in the state being built, remembering their references in x.
static void register_script_entries(lua_State *L, void *object) {
  t_zek_gl_lua *x = (t_zek_gl_lua *)object;
  for (int i = 0; i < entry_count; i++) {
    lua_pushcfunction(L, entry_functions[i]);
    x->entry_refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_pushlightuserdata(L, &owner_key);
  lua_pushlightuserdata(L, x);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

t_zek_gl_lua *state_owner(lua_State *L) {
  lua_pushlightuserdata(L, &owner_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  t_zek_gl_lua *x = (t_zek_gl_lua *)lua_touserdata(L, -1);
  lua_pop(L, 1);
  return x;
}

void build_lua_state(t_zek_gl_lua *x) {
  // No entry until this state has registered its own (a failed build leaves none).
  for (int i = 0; i < entry_count; i++) x->entry_refs[i] = LUA_NOREF;
  x->lua = nullptr; // the old state is closed: nothing reads it while the new one is built
  x->lua = build_script_state(x, x->lua_unique_name->name, register_script_entries);
}

// Calls the entry protected with the state marked busy; returns Lua's status,
// the error message on the stack when it is not 0.
static int enter_script(t_zek_gl_lua *x, entry e, entry_guard_args *args) {
  lua_State *L = x->lua;
  // A finaliser running inside the close: the state is going, nothing enters it again.
  if (x->closing > 0) {
    lua_pushstring(L, "the script is closing");
    return LUA_ERRRUN;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, x->entry_refs[e]);
  lua_pushlightuserdata(L, args);
  x->entry_depth++;
  script_nesting++;
  int status = lua_pcall(L, 1, 0, 0);
  script_nesting--;
  x->entry_depth--;
  return status;
}

void script_nesting_enter(void) { script_nesting++; }
void script_nesting_leave(void) { script_nesting--; }

// A listener callback is an entry like the others: its state is not replaced while it runs.
bool listener_entry_enter(lua_State *L) {
  if (script_nesting_full()) {
    post("lua.listener callback error scripts call each other too deeply");
    return false;
  }
  if (t_zek_gl_lua *x = state_owner(L)) x->entry_depth++;
  script_nesting++;
  return true;
}

void listener_entry_leave(lua_State *L) {
  script_nesting--;
  if (t_zek_gl_lua *x = state_owner(L)) x->entry_depth--;
}

void zek_gl_lua_hook(t_zek_gl_lua *x, const char *name) {
  if (!x->text || !x->lua) return;
  entry_guard_args args = {x, name, 0, nullptr, ""};
  if (enter_script(x, hook_entry, &args) != 0) post("lua pcall error %s", error_message(x->lua));
  lua_settop(x->lua, 0);
}

t_tavo_err zek_gl_lua_call(t_zek_gl_lua *x, symbol *, long ac, atom *av) {
  if (x->tavo_wrapper) x->last_inlet = (int32_t)tavo_zek_obex_inletnumber_get(x->tavo_wrapper);
  if (ac < 1 || !av || !x->lua) return TAVO_ERR_NONE;
  symbol *name = zek_atom_getsym(av);
  char types[max_call_args + 1];
  int n = 0;
  for (long i = 1; i < ac && n < max_call_args; i++) {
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
  entry_guard_args args = {x, name->name, n, av + 1, types};
  if (enter_script(x, typed_entry, &args) != 0) {
    error("error calling %s: %s", name->name, error_message(x->lua));
    lua_pop(x->lua, 1);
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
  entry_guard_args args = {x, s->name, ac, av, ""};
  if (enter_script(x, list_entry, &args) != 0) {
    error("error calling %s: %s", s->name, error_message(x->lua));
    lua_pop(x->lua, 1);
  }
  zek_gl_lua_free_if_released(x);
  // The script answers through outlet(); the incoming list is not echoed.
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
