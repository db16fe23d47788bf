// symbols.cpp: interned symbols (never freed) and atoms.
#include "core/internal.h"

#include <cstring>

namespace {
struct symbol_table {
  // Each symbol owns its text; the map's key views that text.
  struct entry {
    t_symbol sym;
    std::string text;
  };
  std::unordered_map<std::string_view, std::unique_ptr<entry>> by_text;
  tavo::detail::pointer_map<bool> pointers; // every symbol, for is_symbol

  t_symbol *intern(std::string_view text) {
    auto it = by_text.find(text);
    if (it != by_text.end()) return &it->second->sym;
    auto e = std::make_unique<entry>();
    e->text = std::string(text);
    e->sym.s_name = e->text.c_str();
    e->sym.s_thing = nullptr;
    t_symbol *s = &e->sym;
    std::string_view key(e->text);
    by_text.emplace(key, std::move(e));
    pointers.set(s, true);
    return s;
  }
};

symbol_table &symbols() {
  static symbol_table *t = new symbol_table; // lives as long as the process
  return *t;
}
} // namespace

namespace tavo::detail {
bool is_symbol(const void *p) { return symbols().pointers.contains(p); }
bool symbol_exists(std::string_view text) { return symbols().by_text.count(text) != 0; }
t_symbol *empty_symbol() {
  static t_symbol *s = symbols().intern("");
  return s;
}
const known_symbols &known() {
  static const known_symbols k = {
      gensym("int"),     gensym("float"),   gensym("list"),    gensym("bang"),   gensym("anything"),
      gensym("get"),     gensym("set"),     gensym("getvalueof"),
      gensym("char"),    gensym("long"),    gensym("float32"), gensym("float64"), gensym("symbol"),
      gensym("atom"),    gensym("object"),  gensym("pointer"),
  };
  return k;
}
} // namespace tavo::detail

extern "C" {

t_symbol *gensym(const char *text) { return symbols().intern(text ? std::string_view(text) : ""); }

void atom_setlong(t_atom *a, t_atom_long v) {
  if (!a) return;
  a->a_type = A_LONG;
  a->a_w.w_obj = nullptr; // clear the whole word first
  a->a_w.w_long = v;
}
void atom_setfloat(t_atom *a, double v) {
  if (!a) return;
  a->a_type = A_FLOAT;
  a->a_w.w_obj = nullptr;
  a->a_w.w_float = (t_atom_float)v;
}
void atom_setsym(t_atom *a, t_symbol *s) {
  if (!a) return;
  a->a_type = A_SYM;
  a->a_w.w_sym = s ? s : tavo::detail::empty_symbol();
}
void atom_setobj(t_atom *a, void *o) {
  if (!a) return;
  a->a_type = A_OBJ;
  a->a_w.w_obj = (t_object *)o;
}
t_atom_long atom_getlong(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_LONG) return a->a_w.w_long;
  if (a->a_type == A_FLOAT) {
    float f = a->a_w.w_float;
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (t_atom_long)f;
  }
  return 0;
}
t_atom_float atom_getfloat(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_FLOAT) return a->a_w.w_float;
  if (a->a_type == A_LONG) return (t_atom_float)a->a_w.w_long;
  return 0;
}
t_symbol *atom_getsym(const t_atom *a) {
  if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
  return tavo::detail::empty_symbol();
}
void *atom_getobj(const t_atom *a) {
  if (a && a->a_type == A_OBJ) return a->a_w.w_obj;
  return nullptr;
}

} // extern "C"
