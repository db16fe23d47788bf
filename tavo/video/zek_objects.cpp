// zek_objects.cpp: the zektor object layer: predefined symbols, classes, objects, atoms, memory.
#include "core/internal.h"
#include "zeklib.h"

#include <cstdarg>

using namespace tavo::detail;

t_symbol *_zek_sym_nothing;
t_symbol *_zek_sym_list;
t_symbol *_zek_sym_long;
t_symbol *_zek_sym_char;
t_symbol *_zek_sym_float32;
t_symbol *_zek_sym_float64;
t_symbol *_zek_sym_symbol;
t_symbol *_zek_sym_atom;
t_symbol *_zek_sym_zek_attr_offset;
t_symbol *_zek_sym_zek_attr_offset_array;
t_symbol *_zek_sym_zek_mop;
t_symbol *_zek_sym_modified;

namespace {
t_symbol *zektor() { return gensym(CLASS_ZEKTOR); }

// For an A_GIMME class, each pointer-sized argument becomes an atom: a
// symbol when it is one, an object when it is a live one, else a long.
void word_to_atom(void *w, t_atom *a) {
  if (is_symbol(w)) atom_setsym(a, (t_symbol *)w);
  else if (w && live_serial(w)) atom_setobj(a, w);
  else atom_setlong(a, (t_atom_long)(intptr_t)w);
}
} // namespace

extern "C" {

void zek_symbols_init(void) {
  if (_zek_sym_nothing) return;
  _zek_sym_nothing = gensym("nothing");
  _zek_sym_list = gensym("list");
  _zek_sym_long = gensym("long");
  _zek_sym_char = gensym("char");
  _zek_sym_float32 = gensym("float32");
  _zek_sym_float64 = gensym("float64");
  _zek_sym_symbol = gensym("symbol");
  _zek_sym_atom = gensym("atom");
  _zek_sym_zek_attr_offset = gensym("zek_attr_offset");
  _zek_sym_zek_attr_offset_array = gensym("zek_attr_offset_array");
  _zek_sym_zek_mop = gensym("zek_mop");
  _zek_sym_modified = gensym("modified");
}

t_symbol *zek_symbol_unique(void) {
  static unsigned long serial = 0;
  // Skip texts some symbol already has (a script may have made "u12" itself).
  for (;;) {
    std::string text = format("u%lu", ++serial);
    if (!symbol_exists(text)) return gensym(text.c_str());
  }
}

t_max_err zek_atom_setlong(t_atom *a, t_atom_long v) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  atom_setlong(a, v);
  return TAVO_ERR_NONE;
}
t_max_err zek_atom_setfloat(t_atom *a, double v) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  atom_setfloat(a, v);
  return TAVO_ERR_NONE;
}
t_max_err zek_atom_setsym(t_atom *a, t_symbol *s) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  atom_setsym(a, s);
  return TAVO_ERR_NONE;
}
t_max_err zek_atom_setobj(t_atom *a, void *o) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  atom_setobj(a, o);
  return TAVO_ERR_NONE;
}
t_atom_long zek_atom_getlong(const t_atom *a) { return atom_getlong(a); }
t_atom_float zek_atom_getfloat(const t_atom *a) { return atom_getfloat(a); }
t_symbol *zek_atom_getsym(const t_atom *a) {
  if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
  return _zek_sym_nothing;
}
void *zek_atom_getobj(const t_atom *a) { return atom_getobj(a); }

t_max_err zek_atom_arg_getsym(t_symbol **out, long i, long ac, const t_atom *av) {
  if (!out || !av || i < 0 || i >= ac) return TAVO_ERR_GENERIC;
  if (av[i].a_type != A_SYM) return TAVO_ERR_GENERIC;
  *out = av[i].a_w.w_sym;
  return TAVO_ERR_NONE;
}

void *zek_getbytes(size_t size) { return getbytes(size); }
void zek_freebytes(void *p, size_t size) { freebytes(p, size); }

t_class *zek_class_new(const char *name, method ctor, method dtor, long size, short kind, ...) {
  if (!name) return nullptr;
  class_record *c = new_class(name, ctor, dtor, size);
  c->zek = true;
  va_list ap;
  va_start(ap, kind);
  int k = kind;
  while (k != 0 && c->ctor_kinds.size() < TAVO_MAX_ARGS) {
    c->ctor_kinds.push_back((short)k);
    k = va_arg(ap, int);
  }
  va_end(ap);
  return (t_class *)c;
}

t_max_err zek_class_addmethod(t_class *cl, method m, const char *name, ...) {
  class_record *c = (class_record *)cl;
  if (!c || !name) return TAVO_ERR_GENERIC;
  short kinds[TAVO_MAX_ARGS];
  int n = 0;
  va_list ap;
  va_start(ap, name);
  int k = va_arg(ap, int);
  while (k != 0 && n < TAVO_MAX_ARGS) {
    kinds[n++] = (short)k;
    k = va_arg(ap, int);
  }
  va_end(ap);
  return add_method(c, m, name, kinds, n) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_max_err zek_class_addattr(t_class *c, t_object *attr) { return class_addattr(c, attr); }
t_max_err zek_class_register(t_class *c) { return class_register(zektor(), c); }
t_class *zek_class_findbyname(t_symbol *classname) { return class_findbyname(zektor(), classname); }
void *zek_class_adornment_get(t_class *c, t_symbol *name) { return class_adornment_get(c, name); }

void *zek_object_alloc(t_class *c) { return object_alloc(c); }

void *zek_object_new_imp(t_symbol *classname, int argc, void *const *argv) {
  if (!classname) return nullptr;
  class_record *c = (class_record *)zek_class_findbyname(classname);
  if (!c) return nullptr;
  if (argc < 0 || argc > TAVO_MAX_ARGS) {
    console_error(format("zek_object_new: %d arguments for %s, at most %d", argc, classname->s_name,
                         TAVO_MAX_ARGS));
    return nullptr;
  }
  if (!c->ctor) return alloc_instance(c);
  if (!c->ctor_kinds.empty() && (c->ctor_kinds[0] == A_GIMME || c->ctor_kinds[0] == A_GIMMEBACK)) {
    t_atom atoms[TAVO_MAX_ARGS];
    for (int i = 0; i < argc; i++) word_to_atom(argv[i], &atoms[i]);
    void *words[] = {classname, (void *)(intptr_t)argc, atoms};
    return call_words_noself(c->ctor, 3, words);
  }
  // A constructor may read more words than it is given (a render object made without a
  // destination name): the missing ones read as null rather than as whatever the registers held.
  void *words[TAVO_MAX_ARGS] = {};
  for (int i = 0; i < argc; i++) words[i] = argv[i];
  return call_words_noself(c->ctor, TAVO_MAX_ARGS, words);
}

t_max_err zek_object_free(void *o) { return free_instance(o, "zek_object_free"); }

void *zek_object_method_imp(void *o, t_symbol *name, int argc, void *const *argv) {
  if (!check_live(o, "zek_object_method")) return nullptr;
  return method_of_live(o, name, argc, argv);
}

t_symbol *zek_object_classname(void *o) {
  if (!check_live(o, "zek_object_classname")) return nullptr;
  return class_of(o)->sym;
}

t_object *zek_object_attr_get(void *o, t_symbol *attrname) {
  if (!check_live(o, "zek_object_attr_get")) return nullptr;
  return class_attr_find(class_of(o), attrname);
}

} // extern "C"
