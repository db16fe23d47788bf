// zek_objects.cpp: the zektor object layer: predefined symbols, classes, objects, atoms, memory.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/symbols.h"
#include "host/zeklib.h"

#include <cstdarg>

using namespace tavo::detail;

// Exports the C entry points of the zektor layer, many of them thin wrappers over the core. The
// symbols below are null until zek_symbols_init fills them, so it has to run before code that
// reads one. Classes are registered and looked up in the zektor namespace, and an object is made
// by class name: the constructor found there is called with pointer-sized words, turned into atoms
// first if the class takes varargs. The method, class name and attribute calls on an existing
// object check that it is live and give null when it is not.
symbol *_zek_sym_nothing;
symbol *_zek_sym_list;
symbol *_zek_sym_long;
symbol *_zek_sym_char;
symbol *_zek_sym_float32;
symbol *_zek_sym_float64;
symbol *_zek_sym_symbol;
symbol *_zek_sym_atom;
symbol *_zek_sym_zek_attr_offset;
symbol *_zek_sym_zek_attr_offset_array;
symbol *_zek_sym_zek_mop;
symbol *_zek_sym_modified;
symbol *_zek_sym_free;

namespace {
symbol *zektor() { return gensym(TAVO_NS_ZEKTOR); }

// For an TAVO_VARARGS class, each pointer-sized argument becomes an atom: a
// symbol when it is one, an object when it is a live one, else a long.
void word_to_atom(void *w, atom *a) {
  // What neither test claims is kept as its integer value, so a null word that is no symbol ends
  // up as the long 0.
  if (is_symbol(w)) tavo_atom_setsym(a, (symbol *)w);
  else if (w && live_serial(w)) atom_setobj(a, w);
  else tavo_atom_setlong(a, (t_tavo_long)(intptr_t)w);
}
} // namespace

extern "C" {

void zek_symbols_init(void) {
  // The first symbol doubles as the done flag, so a repeated call returns here and leaves the
  // pointers as they are.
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
  _zek_sym_free = gensym("free");
}

symbol *zek_symbol_unique(void) {
  // The counter outlives the call and goes on from the last number tried: the first call tries u1,
  // then u2 if that text is taken, and a number once passed over is not tried again.
  static unsigned long serial = 0;
  // Skip texts some symbol already has (a script may have made "u12" itself).
  for (;;) {
    std::string text = format("u%lu", ++serial);
    if (!symbol_exists(text)) return gensym(text.c_str());
  }
}

t_tavo_err zek_atom_setlong(atom *a, t_tavo_long v) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  tavo_atom_setlong(a, v);
  return TAVO_ERR_NONE;
}
t_tavo_err zek_atom_setfloat(atom *a, double v) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  tavo_atom_setfloat(a, v);
  return TAVO_ERR_NONE;
}
t_tavo_err zek_atom_setsym(atom *a, symbol *s) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  tavo_atom_setsym(a, s);
  return TAVO_ERR_NONE;
}
t_tavo_err zek_atom_setobj(atom *a, void *o) {
  if (!a) return TAVO_ERR_INVALID_PTR;
  atom_setobj(a, o);
  return TAVO_ERR_NONE;
}
t_tavo_long zek_atom_getlong(const atom *a) { return tavo_atom_getlong(a); }
t_tavo_float zek_atom_getfloat(const atom *a) { return tavo_atom_getfloat(a); }
symbol *zek_atom_getsym(const atom *a) {
  // Null, an atom of another type and a symbol atom holding null end in the same answer, the
  // nothing symbol, so a caller need not test for null once the symbols are set up.
  if (a && a->type == TAVO_SYM && a->value.as_sym) return a->value.as_sym;
  return _zek_sym_nothing;
}
void *zek_atom_getobj(const atom *a) { return tavo_atom_getobj(a); }

t_tavo_err zek_atom_arg_getsym(symbol **out, long i, long ac, const atom *av) {
  // *out is written on success alone, so a caller can preset a default and ignore the error. An ac
  // of 0 refuses whatever index is given.
  if (!out || !av || i < 0 || i >= ac) return TAVO_ERR_GENERIC;
  if (av[i].type != TAVO_SYM) return TAVO_ERR_GENERIC;
  *out = av[i].value.as_sym;
  return TAVO_ERR_NONE;
}

void *zek_getbytes(size_t size) { return getbytes(size); }
void zek_freebytes(void *p, size_t size) { freebytes(p, size); }

t_tavo_class *zek_class_new(const char *name, tavo_fn ctor, tavo_fn dtor, long size, short kind, ...) {
  va_list ap;
  va_start(ap, kind);
  t_tavo_class *c = class_new_v(name, ctor, dtor, size, kind, ap);
  // va_end has to run in the function that called va_start, which is why the result waits in c
  // instead of being returned straight away.
  va_end(ap);
  return c;
}

t_tavo_err zek_class_addmethod(t_tavo_class *cl, tavo_fn m, const char *name, ...) {
  va_list ap;
  va_start(ap, name);
  t_tavo_err err = class_addmethod_v(cl, m, name, ap);
  va_end(ap);
  return err;
}

t_tavo_err zek_class_addattr(t_tavo_class *c, t_tavo_object *attr) { return class_addattr(c, attr); }
t_tavo_err zek_class_register(t_tavo_class *c) { return class_register(zektor(), c); }
t_tavo_class *zek_class_findbyname(symbol *classname) { return class_findbyname(zektor(), classname); }
void *zek_class_adornment_get(t_tavo_class *c, symbol *name) { return tavo_class_adornment_get(c, name); }

void *zek_object_alloc(t_tavo_class *c) { return object_alloc(c); }

void *zek_object_new_imp(symbol *classname, int argc, void *const *argv) {
  if (!classname) return nullptr;
  class_record *c = (class_record *)zek_class_findbyname(classname);
  if (!c) return nullptr;
  // argc is the bound for filling both fixed arrays below, so it is checked before either is
  // touched. Unlike an unknown class, which gives null without a word, this is reported.
  if (argc < 0 || argc > TAVO_MAX_ARGS) {
    console_error(format("zek_object_new: %d arguments for %s, at most %d", argc, classname->name,
                         TAVO_MAX_ARGS));
    return nullptr;
  }
  // Without a constructor the caller gets a bare instance and the arguments are dropped.
  if (!c->ctor) return alloc_instance(c);
  if (!c->ctor_kinds.empty() && (c->ctor_kinds[0] == TAVO_VARARGS || c->ctor_kinds[0] == TAVO_VARARGS_RESULT)) {
    atom atoms[TAVO_MAX_ARGS];
    for (int i = 0; i < argc; i++) word_to_atom(argv[i], &atoms[i]);
    // A varargs constructor takes the class symbol, the count and the atoms. The atoms sit in this
    // stack frame, so a constructor that wants them later has to copy them, and those from argc on
    // are unset.
    void *words[] = {classname, (void *)(intptr_t)argc, atoms};
    return call_words_noself(c->ctor, 3, words);
  }
  // A constructor may read more words than it is given (a render object made without a
  // destination name): the missing ones read as null rather than as whatever the registers held.
  void *words[TAVO_MAX_ARGS] = {};
  for (int i = 0; i < argc; i++) words[i] = argv[i];
  return call_words_noself(c->ctor, TAVO_MAX_ARGS, words);
}

t_tavo_err zek_object_free(void *o) { return free_instance(o, "zek_object_free"); }

void *zek_object_method_imp(void *o, symbol *name, int argc, void *const *argv) {
  if (!check_live(o, "zek_object_method")) return nullptr;
  return method_of_live(o, name, argc, argv);
}

symbol *zek_object_classname(void *o) {
  if (!check_live(o, "zek_object_classname")) return nullptr;
  return class_of(o)->sym;
}

t_tavo_object *zek_object_attr_get(void *o, symbol *attrname) {
  if (!check_live(o, "zek_object_attr_get")) return nullptr;
  return class_attr_find(class_of(o), attrname);
}

} // extern "C"
