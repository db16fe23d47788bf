// classes.h: the host's class records, instances and method lookup.
#ifndef TAVO_CORE_CLASSES_H
#define TAVO_CORE_CLASSES_H

#include "core/pointer_map.h"
#include "host/tavo.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct class_record;
// A class's attribute table, as hashtab_getkeys reads it: the attributes are the class's own.
struct tavo_hashtab {
  class_record *owner;
};

struct class_record {
  std::string name;
  symbol *sym = nullptr;
  symbol *name_space = nullptr; // set by class_register
  tavo_fn ctor = nullptr;
  tavo_fn dtor = nullptr;
  long size = 0;
  std::vector<short> ctor_kinds; // argument kinds of the constructor
  // The tavo_fn list, always ending with an entry whose name is NULL. Entries
  // are handed out by address, so a grown list keeps its old storage alive.
  std::vector<t_tavo_method> *methods = nullptr;
  std::vector<std::unique_ptr<std::vector<t_tavo_method>>> method_storage;
  std::vector<t_tavo_object *> attrs; // in the order they were added
  tavo_hashtab attr_table{this};
  // What a symbol names in this class; one lookup answers what dispatch asks.
  struct selector {
    long method = -1;                   // position in *methods
    t_tavo_object *attr = nullptr;      // the attribute of this name
    t_tavo_object *attr_read = nullptr; // the attribute that "get<its name>" reads
  };
  tavo::detail::pointer_map<selector> selectors;
  std::map<symbol *, std::unique_ptr<t_tavo_method>> typed_wrappers;
  // What other layers of the host keep about the class (tavo_class_adornment_set).
  std::map<symbol *, void *> adornments;
  long obex_offset = -1;
  // Asked for a box message that none of the box's own methods takes, before
  // its "anything" method; true when it took the message.
  bool (*dispatch_fallback)(void *box, symbol *s, long ac, atom *av) = nullptr;
  // Whether dispatch_fallback would take s, asked without sending anything.
  bool (*fallback_takes)(void *box, symbol *s) = nullptr;
  bool internal = false; // host-made helper classes (attributes, outlets, ...)
  long instances = 0;    // live objects of this class
  bool replaced = false; // another class took its name in its namespace
};

namespace tavo::detail {

inline class_record *class_of(const void *o) { return (class_record *)((const t_tavo_object *)o)->cls; } // o must be live
class_record *new_class(const char *name, tavo_fn ctor, tavo_fn dtor, long size);
t_tavo_method *add_method(class_record *c, tavo_fn m, const char *name, const short *kinds, int nkinds);
// Inline: every message makes a few of these lookups.
inline const class_record::selector *find_selector(class_record *c, symbol *name) {
  return c && name ? c->selectors.find(name) : nullptr;
}
inline t_tavo_method *method_of(class_record *c, const class_record::selector *sel) {
  return sel && sel->method >= 0 ? &(*c->methods)[(size_t)sel->method] : nullptr;
}
inline t_tavo_method *find_method(class_record *c, symbol *name) { return method_of(c, find_selector(c, name)); }
// The entry to call for e on an object of class c: e itself when it is c's,
// c's own entry of that name when e is from an older class of c's name, else NULL.
const t_tavo_method *entry_for(class_record *c, const t_tavo_method *e);
// Allocates a zeroed instance of at least the header's size and makes it live.
void *alloc_instance(class_record *c);
// Runs the destructor and frees; refuses pointers that are not live.
t_tavo_err free_instance(void *o, const char *what);
// Run after an object's destructor, before its memory goes (what other layers keep about it goes too).
void add_free_hook(void (*hook)(void *));
// Reads argument kinds from varargs, first then the rest, until 0 (at most
// TAVO_MAX_ARGS); returns the count. A list that starts after the last named
// argument passes va_arg(ap, int) as first.
int read_kinds(va_list ap, int first, short *out);
// class_new and class_addmethod with their kind lists in ap (the first kind of
// a class is a named argument; a method's list starts in ap).
t_tavo_class *class_new_v(const char *name, tavo_fn ctor, tavo_fn dtor, long size, int first_kind, va_list ap);
t_tavo_err class_addmethod_v(t_tavo_class *c, tavo_fn m, const char *name, va_list ap);
// Run before an object's destructor, while it is whole (the registry notifies "free").
void add_pre_free_hook(void (*hook)(void *));
// Class records the host keeps: a zektor class replaced under its name goes once it has no
// object left and nothing else of the host hangs on it.
size_t class_count();
// The box class that setup made last (what addmess and the class set-ups after it extend).
class_record *&last_setup_class();

} // namespace tavo::detail

#endif
