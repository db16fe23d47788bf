// calls.h: calling methods with pointer-sized, typed and atom arguments.
#ifndef TAVO_CORE_CALLS_H
#define TAVO_CORE_CALLS_H

#include "host/tavo.h"

struct class_record;

namespace tavo::detail {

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
// A TAVO_VARARGS method, called with its own signature: (self, selector, count, atoms).
inline void *call_varargs(tavo_fn f, void *self, symbol *s, long ac, atom *av) {
  using varargs_fn = void *(*)(void *, symbol *, long, atom *);
  return reinterpret_cast<varargs_fn>(reinterpret_cast<void (*)(void)>(f))(self, s, ac, av);
}
// Converts atoms to arguments of the kinds (0-terminated or count-limited).
// Returns false (and reports) when the atoms do not fit.
bool convert_args(const char *kinds, int nkinds, long ac, const atom *av, typed_arg *out, int *n,
                  const char *what);

// object_method on an object already known to be live.
void *method_of_live(void *o, symbol *name, int argc, void *const *argv);

t_tavo_err typed_call_entry_any(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                                const char *what);
// Calls entry e of o with atoms by its kinds. Inline for TAVO_VARARGS, what most
// patch messages reach, so a message nests one frame less.
inline t_tavo_err typed_call_entry(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                                   const char *what) {
  if ((unsigned char)e->kinds[0] == TAVO_VARARGS) {
    if (e->fn) call_varargs(e->fn, o, s ? s : e->name, ac, av);
    return TAVO_ERR_NONE;
  }
  return typed_call_entry_any(o, e, s, ac, av, rv, what);
}
void *construct_box(class_record *c, symbol *s, long ac, atom *av);

} // namespace tavo::detail

#endif
