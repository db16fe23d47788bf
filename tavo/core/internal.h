// internal.h: the host's own records and helpers behind tavo.h and zeklib.h (never seen by plug-ins).
#ifndef TAVO_CORE_INTERNAL_H
#define TAVO_CORE_INTERNAL_H

#include "core/pointer_map.h"
#include "tavo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct class_record {
  std::string name;
  symbol *sym = nullptr;
  symbol *name_space = nullptr; // set by class_register
  tavo_fn ctor = nullptr;
  tavo_fn dtor = nullptr;
  long size = 0;
  std::vector<short> ctor_kinds; // argument kinds of the constructor
  bool zek = false;              // made by zek_class_new: constructor gets pointer-sized arguments
  // The tavo_fn list, always ending with an entry whose name is NULL. Entries
  // are handed out by address, so a grown list keeps its old storage alive.
  std::vector<t_tavo_method> *mess = nullptr;
  std::vector<std::unique_ptr<std::vector<t_tavo_method>>> mess_storage;
  std::vector<t_tavo_object *> attrs; // in the order they were added
  // What a symbol names in this class; one lookup answers what dispatch asks.
  struct selector {
    long method = -1;              // position in *mess
    t_tavo_object *attr = nullptr;      // the attribute of this name
    t_tavo_object *attr_read = nullptr; // the attribute that "get<its name>" reads
  };
  tavo::detail::pointer_map<selector> selectors;
  std::map<symbol *, std::unique_ptr<t_tavo_method>> typed_wrappers;
  std::map<symbol *, void *> adornments;
  long obex_offset = -1;
  // A box class that wraps a zektor class (tavo_zek_classex_standard_wrap).
  class_record *wrapped = nullptr;
  long wrap_flags = 0;
  // The drawable data offset, when zek_ob3d_setup was called on it.
  long ob3d_offset = -1;
  bool internal = false; // host-made helper classes (attributes, outlets, ...)
};

namespace tavo::detail {

// ---- symbols ----------------------------------------------------------
bool is_symbol(const void *p); // p is a symbol made by gensym
bool symbol_exists(std::string_view text);
symbol *empty_symbol();
// Symbols the message paths compare with or send, interned once (gensym hashes the text).
struct known_symbols {
  symbol *s_int, *s_float, *s_list, *s_bang, *s_anything;
  symbol *s_get, *s_set, *s_getvalueof;
  // attribute field types
  symbol *s_char, *s_long, *s_float32, *s_float64, *s_symbol, *s_atom, *s_object, *s_pointer;
};
known_symbols make_known_symbols();
inline const known_symbols &known() { // inline: dispatch asks on every message
  static const known_symbols k = make_known_symbols();
  return k;
}

// ---- console ----------------------------------------------------------
void console_post(std::string_view text);
void console_error(std::string_view text);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char *fmt, va_list ap);

// ---- live objects -----------------------------------------------------
// Each live object has a serial number, so deferred work can tell a freed
// object from a new one allocated at the same address.
void live_add(const void *o);
void live_remove(const void *o);
// Object -> serial. Inline, with live_serial: every message asks a few times.
inline pointer_map<uint64_t> &live_objects() {
  static auto *m = new pointer_map<uint64_t>; // lives as long as the process
  return *m;
}
inline uint64_t live_serial(const void *o) { // 0 when not live
  const uint64_t *serial = live_objects().find(o);
  return serial ? *serial : 0;
}
size_t live_count();
// Reports "<what>: <ptr> is not a live object" and returns false when o is not live.
void report_not_live(const void *o, const char *what);
inline bool check_live(const void *o, const char *what) {
  if (o && live_serial(o)) return true;
  report_not_live(o, what);
  return false;
}

// ---- classes ----------------------------------------------------------
inline class_record *class_of(const void *o) { return (class_record *)((const t_tavo_object *)o)->cls; } // o must be live
class_record *new_class(const char *name, tavo_fn ctor, tavo_fn dtor, long size);
t_tavo_method *add_method(class_record *c, tavo_fn m, const char *name, const short *kinds, int nkinds);
// Inline: every message makes a few of these lookups.
inline const class_record::selector *find_selector(class_record *c, symbol *name) {
  return c && name ? c->selectors.find(name) : nullptr;
}
inline t_tavo_method *method_of(class_record *c, const class_record::selector *sel) {
  return sel && sel->method >= 0 ? &(*c->mess)[(size_t)sel->method] : nullptr;
}
inline t_tavo_method *find_method(class_record *c, symbol *name) { return method_of(c, find_selector(c, name)); }
// The entry to call for e on an object of class c: e itself when it is c's,
// c's own entry of that name when e is from an older class of c's name, else NULL.
const t_tavo_method *entry_for(class_record *c, const t_tavo_method *e);
// Allocates a zeroed instance of at least the header's size and makes it live.
void *alloc_instance(class_record *c);
// Runs the destructor and frees; refuses pointers that are not live.
t_tavo_err free_instance(void *o, const char *what);
// Run before an object's destructor (the registry and the drawable list forget it).
void add_free_hook(void (*hook)(void *));

// ---- calls ------------------------------------------------------------
// Calls f with self and argc pointer-sized arguments (argc <= TAVO_MAX_ARGS).
void *call_words(tavo_fn f, void *self, int argc, void *const *argv);
// Calls f with argc pointer-sized arguments and no self (constructors).
void *call_words_noself(tavo_fn f, int argc, void *const *argv);
// One argument of a typed call: a word, or a double for float kinds.
struct typed_arg {
  bool is_double = false;
  void *w = nullptr;
  double d = 0;
};
constexpr int max_typed_args = 6;
void *call_typed(tavo_fn f, void *self, const typed_arg *args, int n);
// An TAVO_VARARGS method, called with its own signature: (self, selector, count, atoms).
inline void *call_gimme(tavo_fn f, void *self, symbol *s, long ac, atom *av) {
  using gimme_fn = void *(*)(void *, symbol *, long, atom *);
  return reinterpret_cast<gimme_fn>(reinterpret_cast<void (*)(void)>(f))(self, s, ac, av);
}
// Converts atoms to arguments of the kinds (0-terminated or count-limited).
// Returns false (and reports) when the atoms do not fit.
bool convert_args(const char *kinds, int nkinds, long ac, const atom *av, typed_arg *out, int *n,
                  const char *what);

// ---- attributes -------------------------------------------------------
// Attributes are objects; these read and write through their "get"/"set".
inline t_tavo_object *class_attr_find(class_record *c, symbol *name) {
  const class_record::selector *sel = find_selector(c, name);
  return sel ? sel->attr : nullptr;
}
// The attribute that "get<name>" reads, or NULL.
inline t_tavo_object *class_attr_find_getter(class_record *c, symbol *getname) {
  const class_record::selector *sel = find_selector(c, getname);
  return sel ? sel->attr_read : nullptr;
}
long attr_flags(t_tavo_object *attr); // flags of any attribute object, 0 when unknown
symbol *attr_name(t_tavo_object *attr);

bool is_attribute(const void *p);
bool is_attr_message(void *o, symbol *name); // "name" or "getname" of an attribute of o
bool attr_user_can_set(t_tavo_object *attr);
bool attr_user_can_get(t_tavo_object *attr);
bool attr_read(void *o, symbol *name, std::vector<atom> &out);
t_tavo_err add_attr_to_class(class_record *c, t_tavo_object *attr);
void init_attribute_classes();
// After a successful set: a registered object notifies "modified" with the attribute.
void notify_modified(void *o, t_tavo_object *attr, t_tavo_err err);

// object_method on an object already known to be live.
void *method_of_live(void *o, symbol *name, int argc, void *const *argv);

// ---- typed calls ------------------------------------------------------
t_tavo_err typed_call_entry_any(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                               const char *what);
// Calls entry e of o with atoms by its kinds. Inline for TAVO_VARARGS, what most
// patch messages reach, so a message nests one frame less.
inline t_tavo_err typed_call_entry(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                                  const char *what) {
  if ((unsigned char)e->kinds[0] == TAVO_VARARGS) {
    if (e->fn) call_gimme(e->fn, o, s ? s : e->name, ac, av);
    return TAVO_ERR_NONE;
  }
  return typed_call_entry_any(o, e, s, ac, av, rv, what);
}
void *construct_box(class_record *c, symbol *s, long ac, atom *av);

// ---- patcher ----------------------------------------------------------
struct outlet_rec;
struct proxy_rec;
struct connection {
  void *box = nullptr;  // a target box, or
  int inlet = 0;
  int callback_id = 0;  // a C++ callback (tavo::connect_callback)
};
struct box_host {
  std::vector<outlet_rec *> outlets; // left to right
  std::vector<proxy_rec *> proxies;  // left to right; the box itself is inlet 0
  long current_inlet = 0;
  // obex
  void *zekob = nullptr;
  void *dumpout = nullptr;
  std::vector<void *> drawables_attached;
};
box_host *host_of(void *o);       // made on first use
box_host *find_host_of(void *o);  // NULL when none
void release_host_of(void *o);    // frees outlets and proxies and connections
// Delivers a message into inlet k of box: the box's method for the selector.
bool deliver(void *box, int inlet, symbol *s, long ac, const atom *av);
int outlet_index(void *box, void *outlet);
// The standard wrapping of a zektor class in a box class: true when it took the message.
bool wrap_dispatch(void *box, box_host *h, symbol *s, long ac, atom *av);
// Runs the C++ callback connected under id.
void run_callback(int id, symbol *s, long ac, const atom *av);

// ---- main loop --------------------------------------------------------
void defer_call(void *o, std::function<void()> fn); // runs later if o is still live
int loop_run_deferred();
struct fd_source {
  int fd;
  std::function<void()> on_ready;            // fd readable
  std::function<int64_t()> next_due_ms;      // monotonic ms of next due work, or -1
  std::function<int()> run_due;              // runs what is due, returns count
};
void loop_add_source(fd_source *src);
int64_t now_ms();

// ---- loader -----------------------------------------------------------
// Loads "<boxname>.so" from the externals folders and calls its main.
bool load_external(const char *boxname);
const char *loading_box_name(); // the box name whose main runs now, or NULL

// ---- files ------------------------------------------------------------
std::string folder_of_path(t_tavo_path id); // "" when unknown; ends with "/"

} // namespace tavo::detail

#endif
