// attr_access.cpp: typed access to the attributes of zektor objects (zek_attr_get..., zek_attr_set...).
#include "core/attributes.h"
#include "core/classes.h"
#include "core/live.h"
#include "host/zeklib.h"

#include <vector>

using namespace tavo::detail;

// The flags of zeklib.h are the ones the attribute objects understand.
static_assert(attr_flag::get_opaque == ZEK_ATTR_GET_OPAQUE && attr_flag::set_opaque == ZEK_ATTR_SET_OPAQUE &&
              attr_flag::get_opaque_user == ZEK_ATTR_GET_OPAQUE_USER &&
              attr_flag::set_opaque_user == ZEK_ATTR_SET_OPAQUE_USER);

namespace {

// How one element type goes into and out of an atom.
t_tavo_long from_atom(const atom *a, t_tavo_long *) { return tavo_atom_getlong(a); }
// The second parameter is never read: its pointer type picks the overload, so get_array can pass
// vals itself to say what element type it wants.
float from_atom(const atom *a, float *) { return tavo_atom_getfloat(a); }
// Keeps the low eight bits and does not clamp: 300 becomes 44 and -1 becomes 255.
unsigned char from_atom(const atom *a, unsigned char *) { return (unsigned char)(tavo_atom_getlong(a) & 0xff); }
symbol *from_atom(const atom *a, symbol **) { return tavo_atom_getsym(a); }
void to_atom(atom *a, t_tavo_long v) { tavo_atom_setlong(a, v); }
void to_atom(atom *a, unsigned char v) { tavo_atom_setlong(a, v); }
void to_atom(atom *a, float v) { tavo_atom_setfloat(a, v); }
// A double travels in a float atom and keeps only the precision that atom has, which is why
// zek_attr_setdouble_array tries attr_write_doubles first.
void to_atom(atom *a, double v) { tavo_atom_setfloat(a, v); }
void to_atom(atom *a, symbol *v) { tavo_atom_setsym(a, v); }

// Up to max values of the attribute into vals; the count read.
template <class T> long get_array(void *o, symbol *name, long max, T *vals, const char *what) {
  // A failed read returns 0 with vals untouched, and the single-value getters below rely on that
  // for their defaults. With max 4, an attribute of six values fills four; one of two values fills
  // two and leaves vals[2] and vals[3] as they were.
  std::vector<atom> v;
  if (!vals || max <= 0 || !attr_read(o, name, v, what)) return 0;
  long n = (long)v.size() < max ? (long)v.size() : max;
  for (long i = 0; i < n; i++) vals[i] = from_atom(&v[(size_t)i], vals);
  return n;
}

template <class T> t_tavo_err set_array(void *o, symbol *name, long count, const T *vals, const char *what) {
  // A count of 0 may come with null vals and writes an empty value. A negative count has to be
  // refused before the cast to size_t below, where -1 would become an enormous vector size.
  if (count < 0 || (count > 0 && !vals)) return TAVO_ERR_GENERIC;
  std::vector<atom> v((size_t)count);
  for (long i = 0; i < count; i++) to_atom(&v[(size_t)i], vals[i]);
  return attr_write(o, name, count, v.data(), what);
}

template <class T> t_tavo_err set_one(void *o, symbol *name, T value, const char *what) {
  // One atom on the stack is enough here. The type of value picks the to_atom overload at compile
  // time.
  atom a;
  to_atom(&a, value);
  return attr_write(o, name, 1, &a, what);
}

} // namespace

extern "C" {

t_tavo_long zek_attr_getlong(void *o, symbol *name) {
  // Stays 0 when the read fails or the attribute holds no values, so the caller cannot tell that
  // from a stored 0.
  t_tavo_long v = 0;
  get_array(o, name, 1, &v, "zek_attr_getlong");
  return v;
}

t_tavo_float zek_attr_getfloat(void *o, symbol *name) {
  // Read as a float because from_atom has no overload for a pointer to double.
  float v = 0;
  get_array(o, name, 1, &v, "zek_attr_getfloat");
  return v;
}

symbol *zek_attr_getsym(void *o, symbol *name) {
  // Starts as the nothing symbol, so a read that yields no value hands back a symbol and not a
  // null pointer.
  symbol *v = _zek_sym_nothing;
  get_array(o, name, 1, &v, "zek_attr_getsym");
  return v;
}

t_tavo_err zek_attr_setlong(void *o, symbol *name, t_tavo_long v) { return set_one(o, name, v, "zek_attr_setlong"); }
t_tavo_err zek_attr_setfloat(void *o, symbol *name, t_tavo_float v) { return set_one(o, name, v, "zek_attr_setfloat"); }
t_tavo_err zek_attr_setsym(void *o, symbol *name, symbol *v) { return set_one(o, name, v, "zek_attr_setsym"); }

long zek_attr_getchar_array(void *o, symbol *name, long max, unsigned char *vals) {
  return get_array(o, name, max, vals, "zek_attr_getchar_array");
}
long zek_attr_getlong_array(void *o, symbol *name, long max, t_tavo_long *vals) {
  return get_array(o, name, max, vals, "zek_attr_getlong_array");
}
long zek_attr_getfloat_array(void *o, symbol *name, long max, float *vals) {
  return get_array(o, name, max, vals, "zek_attr_getfloat_array");
}
long zek_attr_getsym_array(void *o, symbol *name, long max, symbol **vals) {
  return get_array(o, name, max, vals, "zek_attr_getsym_array");
}

t_tavo_err zek_attr_setchar_array(void *o, symbol *name, long count, const unsigned char *vals) {
  return set_array(o, name, count, vals, "zek_attr_setchar_array");
}
t_tavo_err zek_attr_setlong_array(void *o, symbol *name, long count, const t_tavo_long *vals) {
  return set_array(o, name, count, vals, "zek_attr_setlong_array");
}
t_tavo_err zek_attr_setfloat_array(void *o, symbol *name, long count, const float *vals) {
  return set_array(o, name, count, vals, "zek_attr_setfloat_array");
}

t_tavo_err zek_attr_setdouble_array(void *o, symbol *name, long count, const double *vals) {
  if (count < 0 || (count > 0 && !vals)) return TAVO_ERR_GENERIC;
  // Liveness is settled here, before attr_write_doubles is given the object.
  if (!check_live(o, "zek_attr_setdouble_array")) return TAVO_ERR_INVALID_PTR;
  t_tavo_err err;
  // A true result means the doubles were written, or refused, without atoms, and err is then
  // final. On false err is not read and the values take the ordinary path through atoms.
  if (attr_write_doubles(o, name, count, vals, &err)) return err;
  return set_array(o, name, count, vals, "zek_attr_setdouble_array");
}

t_tavo_err zek_attr_setsym_array(void *o, symbol *name, long count, symbol **vals) {
  return set_array(o, name, count, vals, "zek_attr_setsym_array");
}

int zek_object_attr_usercanset(void *o, symbol *attrname) {
  // An object that is not live answers 0, the same as an attribute the user may not set; class_of
  // is only reached for a live one.
  if (!check_live(o, "zek_object_attr_usercanset")) return 0;
  return attr_user_can_set(class_attr_find(class_of(o), attrname)) ? 1 : 0;
}

int zek_object_attr_usercanget(void *o, symbol *attrname) {
  if (!check_live(o, "zek_object_attr_usercanget")) return 0;
  return attr_user_can_get(class_attr_find(class_of(o), attrname)) ? 1 : 0;
}

} // extern "C"
