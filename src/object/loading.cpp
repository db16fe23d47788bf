// loading.cpp: finding, reading and (re)loading the script, and watching its file.
#include <lua.hpp>

#include <cstring>

#include "common/args.h"
#include "common/near_names.h"
#include "common/place.h"
#include "object/zek_gl_lua.h"
#include "runtime/script_file.h"

// Copies script globals named like attributes into the attributes.
static const char attribute_defaults[] =
    "local metatable = getmetatable(this)\n"
    "for k, v in pairs(metatable[\"attributes\"]) do\n"
    "if(rawget(_G, k)) then\n"
    "this[k] = rawget(_G, k)\n"
    "end\n"
    "end\n";

static void free_text(t_zek_gl_lua *x) {
  if (!x->text) return;
  sysmem_lockhandle(x->text, 0);
  sysmem_freehandle(x->text);
  x->text = nullptr;
}

// Locates x->file along the search path and reads it whole; the previous
// text stays when the file cannot be found or opened.
static void locate_and_read(t_zek_gl_lua *x) {
  char name[TAVO_PATH_CHARS];
  if (!copy_file_name(name, x->file->name)) return;
  short path = x->path;
  long size = 0;
  t_tavo_handle text = read_script_file(name, &path, &size);
  x->path = path;
  if (!text) return;
  free_text(x);
  x->text = text;
  x->text_size = (int32_t)size;
}

// Compiles and runs the script's text, then copies its globals named like attributes; each
// failure reported. The handler under each chunk records where a run failed.
static bool run_script_text(t_zek_gl_lua *x, lua_State *L) {
  if (luaL_loadstring(L, *x->text) != 0) {
    post("load file error %s", error_message(L));
    lua_settop(L, 0);
    return false;
  }
  int handler = push_place_handler(L);
  if (handler) lua_insert(L, -2);
  if (lua_pcall(L, 0, LUA_MULTRET, handler ? lua_gettop(L) - 1 : 0) != 0) {
    post("lua pcall error %s", error_message(L));
    lua_settop(L, 0);
    return false;
  }
  lua_settop(L, 0);
  if (luaL_loadstring(L, attribute_defaults) != 0) {
    post("lua luaL_dostring error %s", error_message(L));
  } else {
    handler = push_place_handler(L);
    if (handler) lua_insert(L, -2);
    if (lua_pcall(L, 0, LUA_MULTRET, handler ? lua_gettop(L) - 1 : 0) != 0) post("lua luaL_dostring error %s", error_message(L));
  }
  lua_settop(L, 0);
  return true;
}

bool zek_gl_lua_load(t_zek_gl_lua *x) {
  if (!x->text) {
    error("zek.gl.lua: file not loaded.");
    return false;
  }
  // Closing and building again a state that nothing has entered would give the same state.
  if (!x->state_untouched) {
    zek_gl_lua_close_state(x);
    build_lua_state(x);
  }
  x->state_untouched = 0;
  lua_State *L = x->lua;
  if (!L) return false;
  x->loading++;
  bool ran;
  {
    script_entry entry(x); // loading counts as an entry
    place_begin(L);
    ran = run_script_text(x, L);
    place_end();
  }
  if (!ran) {
    x->loading--;
    return false;
  }
  zek_gl_lua_hook(x, "script_load");
  x->loading--;
  // A script that drew at its top level, or named its function Draw, gets a black picture.
  if (x->lua) note_missing_function(x->lua, x, "draw", "the script defines ", " (nothing is drawn)");
  return true;
}

// Locates and reads the file again, and loads it; the host hears of the load and its outcome.
static void read_and_load(t_zek_gl_lua *x, long autowatch) {
  tavo_script_load_begin(x);
  locate_and_read(x);
  zek_attr_setlong(x, gensym("autowatch"), autowatch);
  bool ran = zek_gl_lua_load(x);
  tavo_script_load_end(x, ran);
}

static void start_watching(t_zek_gl_lua *x) {
  // Path 0 is no folder: the file was never found, and there is nowhere to watch for it.
  if (x->filewatcher || x->path == 0) return;
  x->filewatcher = filewatcher_new((t_tavo_object *)x, x->path, x->file->name);
  if (x->filewatcher) filewatcher_start(x->filewatcher);
}

static void stop_watching(t_zek_gl_lua *x) {
  if (!x->filewatcher) return;
  freeobject(x->filewatcher);
  x->filewatcher = nullptr;
}

t_tavo_err zek_gl_lua_autowatch_set(t_zek_gl_lua *x, void *, long ac, atom *av) {
  if (ac < 1 || !av) return TAVO_ERR_NONE;
  x->autowatch = zek_atom_getlong(av);
  if (x->autowatch && x->file != zek_gl_lua_sym.nothing && x->file != zek_gl_lua_sym.none)
    start_watching(x);
  else
    stop_watching(x);
  return TAVO_ERR_NONE;
}

// Sets file and loads it; nothing of x's script runs.
static void load_file(t_zek_gl_lua *x, symbol *file) {
  // A watcher made for another file would keep reporting the old one.
  if (file != x->file) stop_watching(x);
  x->file = file;
  read_and_load(x, x->autowatch);
}

static void start_chain(t_zek_gl_lua *x, symbol *file) {
  x->chain[0] = file;
  x->chain_length = 1;
}

static const int32_t chain_room = (int32_t)(sizeof(t_zek_gl_lua::chain) / sizeof(symbol *));

// A load that a load asked for: false when it would load a file of the chain again. A script
// naming its own file is loaded already; two that name each other would load for ever.
static bool extend_chain(t_zek_gl_lua *x, symbol *file) {
  if (x->chain_length < 1) start_chain(x, x->file);
  symbol *last = x->chain[x->chain_length - 1];
  if (file == last) return false;
  for (int32_t i = 0; i < x->chain_length; i++) {
    if (x->chain[i] == file) {
      error("zek.gl.lua: %s names %s, which was loaded before it: not loaded again", last->name, file->name);
      return false;
    }
  }
  if (x->chain_length == chain_room) {
    error("zek.gl.lua: can't load %s: %d scripts in a row named the next one's file", file->name, (int)chain_room);
    return false;
  }
  x->chain[x->chain_length++] = file;
  return true;
}

static void load_pending(t_zek_gl_lua *x, symbol *, long, atom *);

static void queue_pending_load(t_zek_gl_lua *x) {
  if (x->load_queued) return;
  x->load_queued = 1;
  tavo_defer(x, TAVO_METHOD(load_pending), nullptr, 0, nullptr);
}

// The file set while the script ran, loaded once: the last one set wins.
static void load_pending(t_zek_gl_lua *x, symbol *, long, atom *) {
  x->load_queued = 0;
  symbol *file = x->pending_file;
  if (!file) return;
  if (x->entry_depth > 0 || x->closing > 0) { // the queue run from inside an entry: after it
    queue_pending_load(x);
    return;
  }
  x->pending_file = nullptr;
  if (x->pending_from_load) {
    if (!extend_chain(x, file)) return;
  } else {
    start_chain(x, file);
  }
  load_file(x, file);
  zek_gl_lua_free_if_released(x);
}

t_tavo_err zek_gl_lua_file_set(t_zek_gl_lua *x, void *, long ac, atom *av) {
  if (ac < 1 || !av) return TAVO_ERR_NONE;
  symbol *file = zek_atom_getsym(av);
  // A finaliser of the closing state (this.file in a __gc, or a box it owned whose closebang
  // sets this file): loading would close the same state a second time.
  if (x->closing > 0) {
    error("zek.gl.lua: can't load %s while the script closes", file->name);
    return TAVO_ERR_GENERIC;
  }
  // Loading closes the state; while the script runs (a `file` global copied by the attribute
  // defaults, or this.file set from a hook) that would pull the state from under the running
  // code: the load waits until the entry has returned.
  if (x->entry_depth > 0) {
    x->pending_file = file;
    x->pending_from_load = x->loading > 0;
    queue_pending_load(x);
    return TAVO_ERR_NONE;
  }
  // A script that loads a render object with a script that loads another... nests without end.
  if (script_nesting_full()) {
    error("zek.gl.lua: can't load %s: scripts call each other too deeply", file->name);
    return TAVO_ERR_GENERIC;
  }
  x->pending_file = nullptr; // what the script asked for earlier is overtaken
  start_chain(x, file);
  load_file(x, file);
  zek_gl_lua_free_if_released(x);
  return TAVO_ERR_NONE;
}

void zek_gl_lua_filechanged(t_zek_gl_lua *x, char *name, long path) {
  if (!x->autowatch || !name) return;
  if (strcmp(name, x->file->name) != 0 || (t_tavo_path)path != x->path) return;
  if (x->entry_depth > 0 || x->closing > 0) return;
  start_chain(x, x->file);
  read_and_load(x, 1);
  zek_gl_lua_free_if_released(x);
}
