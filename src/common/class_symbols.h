// class_symbols.h: the symbols the render object's class interns once, for every room that compares
// against them or sends them.
#ifndef ZEK_CLASS_SYMBOLS_H
#define ZEK_CLASS_SYMBOLS_H

#include "host/tavo.h"

// Class-wide symbols.
struct zek_gl_lua_symbols {
  symbol *zek_matrix_wrapper, *zek_submatrix_wrapper, *zek_lua_listener, *getmatrix,
      *zek_matrix, *matrix_calc, *gettype, *getsize, *get, *attribute, *nothing, *none, *drawinfo;
};
extern zek_gl_lua_symbols zek_gl_lua_sym;
// Message names sent on every message, interned once rather than per message.
struct zek_gl_lua_messages {
  symbol *call, *call_list, *msg_int, *msg_float, *loadbang, *gettavo_wrapper, *out_list;
};
extern zek_gl_lua_messages zek_gl_lua_msg;

// Interns both sets, the class-wide symbols in their fixed order; the class set-up calls it.
void intern_class_symbols(void);

#endif
