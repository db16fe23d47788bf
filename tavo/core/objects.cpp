// objects.cpp: instances, untyped and typed method calls, attribute access by name.
#include "core/internal.h"

#include <cstring>

using namespace tavo::detail;

namespace {
// A typed call of one method-list entry: the kinds decide how atoms travel.
t_max_err call_entry(void *o, const t_messlist *e, t_symbol *s, long ac, t_atom *av, t_atom *rv,
                     const char *what) {
  if (!s) s = e->m_sym;
  int kind = (unsigned char)e->m_type[0];
  switch (kind) {
  case A_GIMME:
    if (e->m_fun) call_gimme(e->m_fun, o, s, ac, av);
    return TAVO_ERR_NONE;
  case A_GIMMEBACK: {
    t_atom local;
    if (!rv) rv = &local;
    void *argv[] = {s, (void *)(intptr_t)ac, av, rv};
    return (t_max_err)(intptr_t)call_words(e->m_fun, o, 4, argv);
  }
  case A_DEFER_LOW:
    defer_low(o, e->m_fun, s, (short)ac, av);
    return TAVO_ERR_NONE;
  case A_CANT:
    console_error(format("%s: method %s of %s is private", what, s->s_name, class_of(o)->name.c_str()));
    return TAVO_ERR_GENERIC;
  default: {
    typed_arg args[max_typed_args];
    int n = 0;
    if (!convert_args(e->m_type, TAVO_MAX_ARGS, ac, av, args, &n, s->s_name)) return TAVO_ERR_GENERIC;
    void *r = call_typed(e->m_fun, o, args, n);
    (void)r;
    return TAVO_ERR_NONE;
  }
  }
}

// Makes an object of class c from atoms, by the constructor's kinds.
void *construct_from_atoms(class_record *c, t_symbol *s, long ac, t_atom *av) {
  if (!c->ctor) return alloc_instance(c);
  if (!c->ctor_kinds.empty() && (c->ctor_kinds[0] == A_GIMME || c->ctor_kinds[0] == A_GIMMEBACK)) {
    void *argv[] = {s, (void *)(intptr_t)ac, av};
    return call_words_noself(c->ctor, 3, argv);
  }
  char kinds[TAVO_MAX_ARGS + 1] = {};
  for (size_t i = 0; i < c->ctor_kinds.size() && i < TAVO_MAX_ARGS; i++) kinds[i] = (char)c->ctor_kinds[i];
  typed_arg args[max_typed_args];
  int n = 0;
  if (!convert_args(kinds, TAVO_MAX_ARGS, ac, av, args, &n, c->name.c_str())) return nullptr;
  // The constructor has no self: pass the first argument as "self".
  if (n == 0) return call_words_noself(c->ctor, 0, nullptr);
  typed_arg first = args[0];
  if (first.is_double) {
    console_error(format("%s: a constructor cannot start with a float argument", c->name.c_str()));
    return nullptr;
  }
  return call_typed(c->ctor, first.w, args + 1, n - 1);
}
} // namespace

namespace tavo::detail {
void *construct_box(class_record *c, t_symbol *s, long ac, t_atom *av) {
  return construct_from_atoms(c, s, ac, av);
}
t_max_err typed_call_entry_any(void *o, const t_messlist *e, t_symbol *s, long ac, t_atom *av, t_atom *rv,
                               const char *what) {
  return call_entry(o, e, s, ac, av, rv, what);
}
} // namespace tavo::detail

extern "C" {

void *object_alloc(t_class *c) { return alloc_instance((class_record *)c); }

void *newinstance(t_symbol *boxname, short argc, t_atom *argv) {
  if (!boxname) return nullptr;
  class_record *c = (class_record *)class_findbyname(gensym(CLASS_BOX), boxname);
  if (!c) {
    if (!load_external(boxname->s_name)) return nullptr;
    c = (class_record *)class_findbyname(gensym(CLASS_BOX), boxname);
    if (!c) {
      console_error(format("newinstance: %s registered no box class", boxname->s_name));
      return nullptr;
    }
  }
  return construct_from_atoms(c, boxname, argc < 0 ? 0 : argc, argv);
}

void freeobject(void *o) { free_instance(o, "freeobject"); }

int object_is_live(const void *o) { return o && live_serial(o) ? 1 : 0; }

t_symbol *object_classname(void *o) {
  if (!check_live(o, "object_classname")) return nullptr;
  return class_of(o)->sym;
}

t_class *object_class(void *o) {
  if (!check_live(o, "object_class")) return nullptr;
  return (t_class *)class_of(o);
}

void *object_method_imp(void *o, t_symbol *name, int argc, void *const *argv) {
  if (!check_live(o, "object_method")) return nullptr;
  return method_of_live(o, name, argc, argv);
}
} // extern "C"

void *tavo::detail::method_of_live(void *o, t_symbol *name, int argc, void *const *argv) {
  if (!name) return nullptr;
  t_messlist *e = find_method(class_of(o), name);
  if (!e) return nullptr;
  if (argc < 0 || argc > TAVO_MAX_ARGS) {
    console_error(format("object_method: %d arguments for %s, at most %d", argc, name->s_name, TAVO_MAX_ARGS));
    return nullptr;
  }
  return call_words(e->m_fun, o, argc, argv);
}

extern "C" {

t_max_err object_method_typed(void *o, t_symbol *name, long ac, t_atom *av, t_atom *rv) {
  if (rv) rv->a_type = A_NOTHING;
  if (!check_live(o, "object_method_typed")) return TAVO_ERR_INVALID_PTR;
  if (!name) return TAVO_ERR_GENERIC;
  class_record *c = class_of(o);
  t_messlist *e = find_method(c, name);
  if (e && (unsigned char)e->m_type[0] == A_CANT) {
    t_messlist *w = class_typedwrapper_get((t_class *)c, name);
    if (w) e = w;
  }
  if (!e) {
    console_error(format("object_method_typed: %s has no method %s", c->name.c_str(), name->s_name));
    return TAVO_ERR_GENERIC;
  }
  return call_entry(o, e, name, ac, av, rv, "object_method_typed");
}

t_max_err object_method_typedfun(void *o, t_messlist *entry, t_symbol *name, long ac, t_atom *av,
                                 t_atom *rv) {
  if (rv) rv->a_type = A_NOTHING;
  if (!check_live(o, "object_method_typedfun")) return TAVO_ERR_INVALID_PTR;
  class_record *c = class_of(o);
  const t_messlist *e = entry_for(c, entry);
  if (!e) {
    console_error(format("object_method_typedfun: not a method of %s", c->name.c_str()));
    return TAVO_ERR_GENERIC;
  }
  return call_entry(o, e, name, ac, av, rv, "object_method_typedfun");
}

t_max_err object_getvalueof(void *o, long *ac, t_atom **av) {
  if (!ac || !av) return TAVO_ERR_GENERIC;
  if (!check_live(o, "object_getvalueof")) return TAVO_ERR_INVALID_PTR;
  t_messlist *e = find_method(class_of(o), known().s_getvalueof);
  if (!e) {
    *ac = 0;
    *av = nullptr;
    return TAVO_ERR_GENERIC;
  }
  void *argv[] = {ac, av};
  return (t_max_err)(intptr_t)call_words(e->m_fun, o, 2, argv);
}

t_object *object_attr_get(void *o, t_symbol *attrname) {
  if (!check_live(o, "object_attr_get")) return nullptr;
  return class_attr_find(class_of(o), attrname);
}

t_max_err object_attr_getnames(void *o, long *count, t_symbol ***names) {
  if (count) *count = 0;
  if (names) *names = nullptr;
  if (!check_live(o, "object_attr_getnames")) return TAVO_ERR_INVALID_PTR;
  return class_attr_getnames((t_class *)class_of(o), count, names);
}

t_max_err object_attr_getvalueof(void *o, t_symbol *attrname, long *ac, t_atom **av) {
  if (!ac || !av) return TAVO_ERR_GENERIC;
  if (!check_live(o, "object_attr_getvalueof")) return TAVO_ERR_INVALID_PTR;
  t_object *attr = class_attr_find(class_of(o), attrname);
  if (!attr) return TAVO_ERR_GENERIC;
  if (attr_flags(attr) & 0x1) return TAVO_ERR_GENERIC; // nobody may read it
  return (t_max_err)(intptr_t)object_method(attr, known().s_get, o, ac, av);
}

t_max_err object_attr_setvalueof(void *o, t_symbol *attrname, long ac, t_atom *av) {
  if (!check_live(o, "object_attr_setvalueof")) return TAVO_ERR_INVALID_PTR;
  t_object *attr = class_attr_find(class_of(o), attrname);
  if (!attr) return TAVO_ERR_GENERIC;
  if (attr_flags(attr) & 0x2) return TAVO_ERR_GENERIC; // nobody may set it
  t_max_err err = (t_max_err)(intptr_t)object_method(attr, known().s_set, o, ac, av);
  notify_modified(o, attr, err);
  return err;
}

long attr_args_offset(short ac, t_atom *av) {
  if (!av || ac <= 0) return 0;
  for (short i = 0; i < ac; i++)
    if (av[i].a_type == A_SYM && av[i].a_w.w_sym && av[i].a_w.w_sym->s_name[0] == '@') return i;
  return ac;
}

long attr_args_process(void *o, short ac, t_atom *av) {
  if (!check_live(o, "attr_args_process")) return 0;
  long i = attr_args_offset(ac, av);
  long consumed = 0;
  while (i < ac) {
    t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
    long j = i + 1;
    while (j < ac && !(av[j].a_type == A_SYM && av[j].a_w.w_sym->s_name[0] == '@')) j++;
    if (!class_attr_find(class_of(o), name))
      console_error(format("%s: no attribute %s", class_of(o)->name.c_str(), name->s_name));
    else if (object_attr_setvalueof(o, name, j - i - 1, av + i + 1) != TAVO_ERR_NONE)
      console_error(format("%s: could not set attribute %s", class_of(o)->name.c_str(), name->s_name));
    consumed += j - i;
    i = j;
  }
  return consumed;
}

} // extern "C"
