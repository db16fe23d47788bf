// symbols.cpp: interned symbols (never freed) and atoms.
#include "core/internal.h"

#include <cstring>

namespace {
// FNV-1a over the text, and its length, in one pass (gensym gets C strings).
uint64_t text_hash(const char *text, size_t *length) {
  uint64_t h = 14695981039346656037ull;
  const char *p = text;
  for (; *p; p++) h = (h ^ (unsigned char)*p) * 1099511628211ull;
  *length = (size_t)(p - text);
  return h;
}
uint64_t text_hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (char c : text) h = (h ^ (unsigned char)c) * 1099511628211ull;
  return h;
}

// Symbols by text: open addressing over (hash, entry), at most half full, so a
// lookup is one hash of the text and usually one comparison. Every message
// whose selector or atoms come from a script's strings interns them here.
struct symbol_table {
  struct entry {
    t_symbol sym;
    std::string text; // sym.s_name points into it
  };
  struct slot {
    uint64_t hash = 0;
    entry *e = nullptr;
  };
  std::vector<slot> slots = std::vector<slot>(1024);
  size_t count = 0;
  tavo::detail::pointer_map<bool> pointers; // every symbol, for is_symbol

  // FNV's low bits mix only with low bits: fold the high half in.
  static size_t home(uint64_t hash, size_t mask) { return (size_t)(hash ^ (hash >> 32)) & mask; }

  // The slot holding text, or the empty slot where it would go.
  slot &find(uint64_t hash, std::string_view text) {
    size_t mask = slots.size() - 1;
    for (size_t i = home(hash, mask);; i = (i + 1) & mask) {
      slot &s = slots[i];
      if (!s.e || (s.hash == hash && s.e->text == text)) return s;
    }
  }

  t_symbol *intern(uint64_t hash, std::string_view text) {
    slot *s = &find(hash, text);
    if (s->e) return &s->e->sym;
    if ((count + 1) * 2 > slots.size()) {
      grow();
      s = &find(hash, text);
    }
    auto *e = new entry; // symbols are never freed
    e->text = std::string(text);
    e->sym.s_name = e->text.c_str();
    e->sym.s_thing = nullptr;
    *s = slot{hash, e};
    count++;
    pointers.set(&e->sym, true);
    return &e->sym;
  }
  t_symbol *intern(std::string_view text) { return intern(text_hash(text), text); }
  bool contains(std::string_view text) { return find(text_hash(text), text).e != nullptr; }

  void grow() {
    std::vector<slot> old(slots.size() * 2);
    old.swap(slots);
    size_t mask = slots.size() - 1;
    for (const slot &s : old) {
      if (!s.e) continue;
      size_t i = home(s.hash, mask);
      while (slots[i].e) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

symbol_table &symbols() {
  static symbol_table *t = new symbol_table; // lives as long as the process
  return *t;
}
} // namespace

namespace tavo::detail {
bool is_symbol(const void *p) { return symbols().pointers.contains(p); }
bool symbol_exists(std::string_view text) { return symbols().contains(text); }
t_symbol *empty_symbol() {
  static t_symbol *s = symbols().intern("");
  return s;
}
known_symbols make_known_symbols() {
  return {
      gensym("int"),     gensym("float"),   gensym("list"),    gensym("bang"),   gensym("anything"),
      gensym("get"),     gensym("set"),     gensym("getvalueof"),
      gensym("char"),    gensym("long"),    gensym("float32"), gensym("float64"), gensym("symbol"),
      gensym("atom"),    gensym("object"),  gensym("pointer"),
  };
}
} // namespace tavo::detail

extern "C" {

t_symbol *gensym(const char *text) {
  if (!text) text = "";
  size_t length = 0;
  uint64_t hash = text_hash(text, &length);
  return symbols().intern(hash, std::string_view(text, length));
}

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
