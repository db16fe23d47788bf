// symbols.cpp: interned symbols (never freed) and atoms.
#include "core/symbols.h"
#include "core/pointer_map.h"

#include <cstring>
#include <string>
#include <vector>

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
    symbol sym;
    std::string text; // sym.name points into it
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

  symbol *intern(uint64_t hash, std::string_view text) {
    slot *s = &find(hash, text);
    if (s->e) return &s->e->sym;
    if ((count + 1) * 2 > slots.size()) {
      grow();
      s = &find(hash, text);
    }
    auto *e = new entry; // symbols are never freed
    e->text = std::string(text);
    e->sym.name = e->text.c_str();
    e->sym.host = nullptr;
    *s = slot{hash, e};
    count++;
    pointers.set(&e->sym, true);
    return &e->sym;
  }
  symbol *intern(std::string_view text) { return intern(text_hash(text), text); }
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
symbol *empty_symbol() {
  static symbol *s = symbols().intern("");
  return s;
}
known_symbols make_known_symbols() {
  return {
      gensym("int"),
      gensym("float"),
      gensym("list"),
      gensym("bang"),
      gensym("anything"),
      gensym("get"),
      gensym("set"),
      gensym("getvalueof"),
      gensym("char"),
      gensym("long"),
      gensym("float32"),
      gensym("float64"),
      gensym("symbol"),
      gensym("atom"),
      gensym("object"),
      gensym("pointer"),
  };
}
} // namespace tavo::detail

extern "C" {

symbol *gensym(const char *text) {
  if (!text) text = "";
  size_t length = 0;
  uint64_t hash = text_hash(text, &length);
  return symbols().intern(hash, std::string_view(text, length));
}

void tavo_atom_setlong(atom *a, t_tavo_long v) {
  if (!a) return;
  a->type = TAVO_LONG;
  a->value.as_obj = nullptr; // clear the whole word first
  a->value.as_long = v;
}
void tavo_atom_setfloat(atom *a, double v) {
  if (!a) return;
  a->type = TAVO_FLOAT;
  a->value.as_obj = nullptr;
  a->value.as_float = (t_tavo_float)v;
}
void tavo_atom_setsym(atom *a, symbol *s) {
  if (!a) return;
  a->type = TAVO_SYM;
  a->value.as_sym = s ? s : tavo::detail::empty_symbol();
}
void atom_setobj(atom *a, void *o) {
  if (!a) return;
  a->type = TAVO_OBJ;
  a->value.as_obj = (t_tavo_object *)o;
}
t_tavo_long tavo_atom_getlong(const atom *a) {
  if (!a) return 0;
  if (a->type == TAVO_LONG) return a->value.as_long;
  if (a->type == TAVO_FLOAT) {
    float f = a->value.as_float;
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (t_tavo_long)f;
  }
  return 0;
}
t_tavo_float tavo_atom_getfloat(const atom *a) {
  if (!a) return 0;
  if (a->type == TAVO_FLOAT) return a->value.as_float;
  if (a->type == TAVO_LONG) return (t_tavo_float)a->value.as_long;
  return 0;
}
symbol *tavo_atom_getsym(const atom *a) {
  if (a && a->type == TAVO_SYM && a->value.as_sym) return a->value.as_sym;
  return tavo::detail::empty_symbol();
}
void *tavo_atom_getobj(const atom *a) {
  if (a && a->type == TAVO_OBJ) return a->value.as_obj;
  return nullptr;
}

} // extern "C"
