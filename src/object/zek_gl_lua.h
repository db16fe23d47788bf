// zek_gl_lua.h: the render object's record and the operations the other subsystems call on it.
#ifndef ZEK_GL_LUA_H
#define ZEK_GL_LUA_H

#include <cstddef>

#include "common/class_symbols.h"
#include "host/zeklib.h"

struct lua_State;

// The render object. Packed like every host record: fields wider than two
// bytes may sit at odd offsets, so never take their address; read and write
// them by name. drawinfo is the one exception: the host reads it in place
// through the pointer the drawinfo method returns, so it sits on the alignment
// of its pointer fields (zek_gl_lua_drawinfo).
#pragma pack(push, 2)
struct t_zek_gl_lua {
  t_tavo_object header;
  void *ob3d;
  void *tavo_wrapper;
  lua_State *lua;
  symbol *file;
  t_tavo_path path;
  t_tavo_handle text;
  void *filewatcher;
  int32_t text_size;
  int32_t autowatch;
  int32_t context;
  int16_t drawinfo_align; // padding: puts drawinfo on an 8-byte boundary
  t_zek_gl_drawinfo drawinfo;
  symbol *lua_unique_name;
  int32_t autogarbage;
  int32_t gc;
  int32_t memsize;
  int32_t inlets;
  int32_t outlets;
  int32_t last_inlet;
  int32_t entry_depth;       // > 0 while the script runs: the state must not be replaced then
  int32_t closing;           // non-zero while the state closes: its finalisers run script code
  int32_t free_when_idle;    // the script that owned it let go while it was busy: freed once idle
  int32_t loading;           // > 0 while a load runs the script, its attribute defaults and script_load
  symbol *pending_file;      // set while the script ran: loaded once the entry has returned
  int32_t pending_from_load; // ... and set by a load: one more link of a chain (below)
  int32_t load_queued;       // the pending load waits on the main loop's queue
  // The files of one chain of loads, each asked for by the load before (a script whose `file`
  // global names another script), the first set from outside: none is loaded twice.
  symbol *chain[8];
  int32_t chain_length;
  // The state was built by the constructor and nothing has entered or changed it since: the
  // first load takes it as it is, as a state built again would be the same.
  int32_t state_untouched;
};
#pragma pack(pop)

static_assert(offsetof(t_zek_gl_lua, drawinfo) % alignof(t_zek_gl_drawinfo) == 0,
              "the host reads drawinfo in place: keep it aligned");
static_assert(offsetof(t_zek_gl_lua, chain) % alignof(symbol *) == 0, "chain is indexed in place: keep it aligned");

// The record's draw information, where the host may read and write it as its own.
inline t_zek_gl_drawinfo *zek_gl_lua_drawinfo(t_zek_gl_lua *x) {
  return (t_zek_gl_drawinfo *)((char *)x + offsetof(t_zek_gl_lua, drawinfo));
}

extern t_tavo_class *zek_gl_lua_class;

// Registers the render object class and the box class; the plug-in's entry.
int zek_gl_lua_main(void);
// Registers the render object class (the first step of the entry).
void zek_gl_lua_class_init(void);

// At the end of each entry from the host: frees x when the script that owned it let go while
// it was busy and it is idle now. True when x is gone; the caller must not touch it then.
bool zek_gl_lua_free_if_released(t_zek_gl_lua *x);
// Closes x's state (x->lua becomes NULL): x counts as busy throughout, so that the finalisers
// that run can neither load, free nor enter it.
void zek_gl_lua_close_state(t_zek_gl_lua *x);

// Builds a new, complete Lua state into x->lua (NULL when Lua has no memory), with the
// functions through which hooks and calls enter the script (script_calls.cpp).
void build_lua_state(t_zek_gl_lua *x);
// The render object whose state L is (NULL for a state of no render object).
t_zek_gl_lua *state_owner(lua_State *L);

// Script loading and watching.
t_tavo_err zek_gl_lua_file_set(t_zek_gl_lua *x, void *attr, long ac, atom *av);
t_tavo_err zek_gl_lua_autowatch_set(t_zek_gl_lua *x, void *attr, long ac, atom *av);
void zek_gl_lua_filechanged(t_zek_gl_lua *x, char *name, long path);
// Rebuilds the state and runs the text; true when the text compiled and ran to its end.
bool zek_gl_lua_load(t_zek_gl_lua *x);

// Script calls and hooks.
t_tavo_err zek_gl_lua_call(t_zek_gl_lua *x, symbol *s, long ac, atom *av);
t_tavo_err zek_gl_lua_call_list(t_zek_gl_lua *x, symbol *s, long ac, atom *av);
t_tavo_err zek_gl_lua_ob3d_draw(t_zek_gl_lua *x);
t_tavo_err zek_gl_lua_dest_changed(t_zek_gl_lua *x);
t_tavo_err zek_gl_lua_dest_closing(t_zek_gl_lua *x);
t_tavo_err zek_gl_lua_loadbang(t_zek_gl_lua *x);
// Script entries nested on this thread, over all render objects, are bounded: entries past
// the bound fail as Lua errors, and loads past it are refused. Loading counts as an entry.
static const int max_script_nesting = 100;
// Entries under way over every render object (script_calls.cpp says why a plain counter).
extern int script_nesting;
inline bool script_nesting_full(void) { return script_nesting >= max_script_nesting; }

// The bookkeeping of one entry into a script: x (NULL for a state of no render object) is busy,
// so its state is not replaced, and the entry counts towards max_script_nesting. Begin and end
// come in pairs; script_entry pairs them for a scope.
inline void script_entry_begin(t_zek_gl_lua *x) {
  if (x) {
    x->entry_depth++;
    x->state_untouched = 0;
  }
  script_nesting++;
}
inline void script_entry_end(t_zek_gl_lua *x) {
  script_nesting--;
  if (x) x->entry_depth--;
}
// For a scope with protected calls only: no Lua error unwinds through it.
struct script_entry {
  t_zek_gl_lua *x;
  explicit script_entry(t_zek_gl_lua *object) : x(object) { script_entry_begin(x); }
  ~script_entry() { script_entry_end(x); }
  script_entry(const script_entry &) = delete;
  script_entry &operator=(const script_entry &) = delete;
};

// Around a listener callback into a render object's state (given to the listeners).
bool listener_entry_enter(lua_State *L, void **owner);
void listener_entry_leave(lua_State *L, void *owner);
// Calls the global function name with no arguments, if the script defines it.
void zek_gl_lua_hook(t_zek_gl_lua *x, const char *name);

#endif
