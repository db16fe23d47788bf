// symbols.h: the host's symbol table as the rest of the host uses it.
#ifndef TAVO_CORE_SYMBOLS_H
#define TAVO_CORE_SYMBOLS_H

#include "host/tavo.h"

#include <string_view>

namespace tavo::detail {

bool is_symbol(const void *p); // p is a symbol made by gensym
bool symbol_exists(std::string_view text);
symbol *empty_symbol();
// Symbols the message paths compare with or send, interned once (gensym hashes the text).
struct known_symbols {
  symbol *s_int, *s_float, *s_list, *s_bang, *s_anything;
  symbol *s_get, *s_set, *s_getvalueof;
  // attribute field types
  symbol *s_char, *s_long, *s_float32, *s_float64, *s_symbol, *s_atom, *s_object, *s_pointer;
};
known_symbols make_known_symbols();
inline const known_symbols &known() { // inline: dispatch asks on every message
  static const known_symbols k = make_known_symbols();
  return k;
}

} // namespace tavo::detail

#endif
