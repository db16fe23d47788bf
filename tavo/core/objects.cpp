// objects.cpp: instances, untyped and typed tavo_fn calls, attribute access by name.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/loader.h"
#include "core/symbols.h"

#include <cstring>

using namespace tavo::detail;

namespace {
// A typed call of one method-list entry: the kinds decide how atoms travel.
t_tavo_err call_entry(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                      const char *what) {
  // A caller may pass no name; the entry's own then serves as the message name and in error texts.
  if (!s) s = e->name;
  // The cast keeps a kind above 127 from turning negative where char is signed, which would miss
  // its case. Only the first kind picks the way of calling.
  int kind = (unsigned char)e->kinds[0];
  switch (kind) {
  case TAVO_VARARGS:
    if (e->fn) call_varargs(e->fn, o, s, ac, av);
    return TAVO_ERR_NONE;
  case TAVO_VARARGS_RESULT: {
    atom local;
    // The method receives a place to write its result even when the caller wants none.
    if (!rv) rv = &local;
    // Arguments travel as pointer-sized words, so the count is widened to one.
    void *argv[] = {s, (void *)(intptr_t)ac, av, rv};
    return (t_tavo_err)(intptr_t)call_words(e->fn, o, 4, argv);
  }
  case TAVO_VARARGS_DEFERRED:
    // Success here means that the call was handed to the queue; the method's own result does not
    // reach the caller. tavo_defer copies the atoms, so av need not outlive this call.
    tavo_defer(o, e->fn, s, (short)ac, av);
    return TAVO_ERR_NONE;
  // object_method_typed swaps in a typed wrapper before it gets here, so this refusal is for
  // private entries that have none or that came by another route.
  case TAVO_PRIVATE:
    console_error(format("%s: method %s of %s is private", what, s->name, class_of(o)->name.c_str()));
    return TAVO_ERR_GENERIC;
  default: {
    typed_arg args[max_typed_args];
    int n = 0;
    // The atoms are converted before the method runs, so a failed conversion means it was not
    // called at all.
    if (!convert_args(e->kinds, TAVO_MAX_ARGS, ac, av, args, &n, s->name)) return TAVO_ERR_GENERIC;
    // The returned word is dropped, so rv keeps what the caller put there: TAVO_NOTHING when
    // called from object_method_typed.
    void *r = call_typed(e->fn, o, args, n);
    (void)r;
    return TAVO_ERR_NONE;
  }
  }
}

// Makes an object of class c from atoms, by the constructor's kinds.
void *construct_from_atoms(class_record *c, symbol *s, long ac, atom *av) {
  // With no constructor the atoms are ignored and the caller gets a plain instance.
  if (!c->ctor) return alloc_instance(c);
  // These constructors take symbol, count and atoms as three words, with no self because the
  // object does not exist yet.
  if (!c->ctor_kinds.empty() && (c->ctor_kinds[0] == TAVO_VARARGS || c->ctor_kinds[0] == TAVO_VARARGS_RESULT)) {
    void *argv[] = {s, (void *)(intptr_t)ac, av};
    return call_words_noself(c->ctor, 3, argv);
  }
  // The extra zeroed element keeps the list terminated even when all TAVO_MAX_ARGS kinds are
  // filled in.
  char kinds[TAVO_MAX_ARGS + 1] = {};
  for (size_t i = 0; i < c->ctor_kinds.size() && i < TAVO_MAX_ARGS; i++) kinds[i] = (char)c->ctor_kinds[i];
  typed_arg args[max_typed_args];
  int n = 0;
  if (!convert_args(kinds, TAVO_MAX_ARGS, ac, av, args, &n, c->name.c_str())) return nullptr;
  // The constructor has no self: pass the first argument as "self".
  if (n == 0) return call_words_noself(c->ctor, 0, nullptr);
  typed_arg first = args[0];
  // The self position carries a machine word, so a floating-point value cannot travel there. Later
  // arguments may be floats.
  if (first.is_double) {
    console_error(format("%s: a constructor cannot start with a float argument", c->name.c_str()));
    return nullptr;
  }
  // With integers 3 and 4 converted, n is 2: 3 goes in the self position, and args + 1 with count
  // 1 passes the 4.
  return call_typed(c->ctor, first.w, args + 1, n - 1);
}
} // namespace

namespace tavo::detail {
// Lets other files reach the construction code, which is private to this one; the class is already
// known here, so nothing is looked up or loaded.
void *construct_box(class_record *c, symbol *s, long ac, atom *av) {
  return construct_from_atoms(c, s, ac, av);
}
t_tavo_err typed_call_entry_any(void *o, const t_tavo_method *e, symbol *s, long ac, atom *av, atom *rv,
                                const char *what) {
  return call_entry(o, e, s, ac, av, rv, what);
}
} // namespace tavo::detail

extern "C" {

void *object_alloc(t_tavo_class *c) { return alloc_instance((class_record *)c); }

// Looks for the class among the registered boxes and loads an external or builtin only when it is
// missing. Returns null when the name is null, the load fails or the class is still absent
// afterwards.
void *newinstance(symbol *boxname, short argc, atom *argv) {
  if (!boxname) return nullptr;
  class_record *c = (class_record *)class_findbyname(gensym(TAVO_NS_BOX), boxname);
  if (!c) {
    if (!load_external(boxname->name)) return nullptr;
    // Loading registers a class only as a side effect of running its code, so a true result does
    // not prove that this name now exists.
    c = (class_record *)class_findbyname(gensym(TAVO_NS_BOX), boxname);
    if (!c) {
      console_error(format("newinstance: %s registered no box class", boxname->name));
      return nullptr;
    }
  }
  return construct_from_atoms(c, boxname, argc < 0 ? 0 : argc, argv);
}

void freeobject(void *o) { free_instance(o, "freeobject"); }

// Serial 0 stands for an object that is not live, so the lookup doubles as the test.
int tavo_object_is_live(const void *o) { return o && live_serial(o) ? 1 : 0; }

uint64_t tavo_object_serial(const void *o) { return o ? live_serial(o) : 0; }

symbol *object_classname(void *o) {
  if (!check_live(o, "object_classname")) return nullptr;
  return class_of(o)->sym;
}

t_tavo_class *tavo_object_class(void *o) {
  if (!check_live(o, "tavo_object_class")) return nullptr;
  return (t_tavo_class *)class_of(o);
}

// The untyped call: argument words go to the method as they are, without a look at its kinds, so
// the caller must match its real signature. Null can mean a failed call or simply what the method
// returned.
void *tavo_object_method_imp(void *o, symbol *name, int argc, void *const *argv) {
  if (!check_live(o, "object_method")) return nullptr;
  return method_of_live(o, name, argc, argv);
}
} // extern "C"

// Skips the live check, so the caller must have made it already: class_of is asked about o
// straight away. A missing method gives null without a message, unlike in object_method_typed.
void *tavo::detail::method_of_live(void *o, symbol *name, int argc, void *const *argv) {
  if (!name) return nullptr;
  t_tavo_method *e = find_method(class_of(o), name);
  if (!e) return nullptr;
  if (argc < 0 || argc > TAVO_MAX_ARGS) {
    console_error(format("object_method: %d arguments for %s, at most %d", argc, name->name, TAVO_MAX_ARGS));
    return nullptr;
  }
  return call_words(e->fn, o, argc, argv);
}

extern "C" {

t_tavo_err object_method_typed(void *o, symbol *name, long ac, atom *av, atom *rv) {
  // Cleared before any check, so a failed call, or a method that gives no result atom, leaves no
  // stale value for the caller to read.
  if (rv) rv->type = TAVO_NOTHING;
  if (!check_live(o, "object_method_typed")) return TAVO_ERR_INVALID_PTR;
  if (!name) return TAVO_ERR_GENERIC;
  class_record *c = class_of(o);
  t_tavo_method *e = find_method(c, name);
  // A private method may have a typed wrapper under the same name, and that is what atoms should
  // reach. Without one the private entry stays, and call_entry refuses it with a message.
  if (e && (unsigned char)e->kinds[0] == TAVO_PRIVATE) {
    t_tavo_method *w = class_typedwrapper_get((t_tavo_class *)c, name);
    if (w) e = w;
  }
  if (!e) {
    console_error(format("object_method_typed: %s has no method %s", c->name.c_str(), name->name));
    return TAVO_ERR_GENERIC;
  }
  return call_entry(o, e, name, ac, av, rv, "object_method_typed");
}

t_tavo_err object_method_typedfun(void *o, t_tavo_method *entry, symbol *name, long ac, atom *av,
                                  atom *rv) {
  if (rv) rv->type = TAVO_NOTHING;
  if (!check_live(o, "object_method_typedfun")) return TAVO_ERR_INVALID_PTR;
  class_record *c = class_of(o);
  // The entry comes from the caller, so it is matched against the object's class first; an entry
  // of some other class must not be called on this object.
  const t_tavo_method *e = entry_for(c, entry);
  if (!e) {
    console_error(format("object_method_typedfun: not a method of %s", c->name.c_str()));
    return TAVO_ERR_GENERIC;
  }
  return call_entry(o, e, name, ac, av, rv, "object_method_typedfun");
}

// An object without the method sets both outputs to empty and returns an error. When the object is
// not live, the outputs are left as they were.
t_tavo_err object_getvalueof(void *o, long *ac, atom **av) {
  if (!ac || !av) return TAVO_ERR_GENERIC;
  if (!check_live(o, "object_getvalueof")) return TAVO_ERR_INVALID_PTR;
  t_tavo_method *e = find_method(class_of(o), known().s_getvalueof);
  if (!e) {
    *ac = 0;
    *av = nullptr;
    return TAVO_ERR_GENERIC;
  }
  void *argv[] = {ac, av};
  return (t_tavo_err)(intptr_t)call_words(e->fn, o, 2, argv);
}

// The attribute is found through the class, so instances of one class share it; the values are
// read and written through its get and set methods.
t_tavo_object *tavo_object_attr_get(void *o, symbol *attrname) {
  if (!check_live(o, "tavo_object_attr_get")) return nullptr;
  return class_attr_find(class_of(o), attrname);
}

t_tavo_err object_attr_getnames(void *o, long *count, symbol ***names) {
  // Cleared ahead of the live check, so a failure there reads as an empty list.
  if (count) *count = 0;
  if (names) *names = nullptr;
  if (!check_live(o, "object_attr_getnames")) return TAVO_ERR_INVALID_PTR;
  return hashtab_getkeys(tavo_class_attr_table((t_tavo_class *)class_of(o)), count, names);
}

t_tavo_err object_attr_getvalueof(void *o, symbol *attrname, long *ac, atom **av) {
  if (!ac || !av) return TAVO_ERR_GENERIC;
  if (!check_live(o, "object_attr_getvalueof")) return TAVO_ERR_INVALID_PTR;
  t_tavo_object *attr = class_attr_find(class_of(o), attrname);
  if (!attr) return TAVO_ERR_GENERIC;
  if (attr_flags(attr) & 0x1) return TAVO_ERR_GENERIC; // nobody may read it
  // The attribute is the receiver here, and the object whose value is wanted travels as the first
  // argument.
  return (t_tavo_err)(intptr_t)object_method(attr, known().s_get, o, ac, av);
}

t_tavo_err object_attr_setvalueof(void *o, symbol *attrname, long ac, atom *av) {
  if (!check_live(o, "object_attr_setvalueof")) return TAVO_ERR_INVALID_PTR;
  t_tavo_object *attr = class_attr_find(class_of(o), attrname);
  if (!attr) return TAVO_ERR_GENERIC;
  // Refused before the setter runs, so no value changes and no notification goes out.
  if (attr_flags(attr) & attr_flag::set_opaque) return TAVO_ERR_GENERIC;
  t_tavo_err err = (t_tavo_err)(intptr_t)object_method(attr, known().s_set, o, ac, av);
  // Called after a failed set as well; the error goes along so that notify_modified can tell the
  // two apart.
  notify_modified(o, attr, err);
  return err;
}

long tavo_attr_args_offset(short ac, atom *av) {
  if (!av || ac <= 0) return 0;
  return next_attr_arg(ac, av, 0);
}

// Sets each attribute named among the atoms through object_attr_setvalueof. An unknown name or a
// refused value is reported and the walk goes on, so one bad attribute does not keep later ones
// from being set.
long tavo_attr_args_process(void *o, short ac, atom *av) {
  if (!check_live(o, "tavo_attr_args_process")) return 0;
  return for_each_attr_arg(ac, av, [o](symbol *name, long count, atom *values) {
    // Looked up first only to tell an unknown name from a failed set, since the setter returns the
    // same error for both.
    if (!class_attr_find(class_of(o), name))
      console_error(format("%s: no attribute %s", class_of(o)->name.c_str(), name->name));
    else if (object_attr_setvalueof(o, name, count, values) != TAVO_ERR_NONE)
      console_error(format("%s: could not set attribute %s", class_of(o)->name.c_str(), name->name));
  });
}

} // extern "C"
