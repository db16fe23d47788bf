// class_symbols.cpp: the symbols interned once at class set-up.
#include "common/class_symbols.h"

// Holds two global sets of host symbols, looked up by name once so that later code can use the
// stored pointers. Both sets are zero-initialised, so every field is null until
// intern_class_symbols has run.
zek_gl_lua_symbols zek_gl_lua_sym;
zek_gl_lua_messages zek_gl_lua_msg;

// A field added to either struct needs its own gensym line here: without one it still compiles,
// but stays null.
void intern_class_symbols(void) {
  zek_gl_lua_sym.zek_matrix_wrapper = gensym("zek_matrix_wrapper");
  zek_gl_lua_sym.zek_submatrix_wrapper = gensym("zek_submatrix_wrapper");
  zek_gl_lua_sym.zek_lua_listener = gensym("zek_lua_listener");
  zek_gl_lua_sym.getmatrix = gensym("getmatrix");
  zek_gl_lua_sym.zek_matrix = gensym("zek_matrix");
  zek_gl_lua_sym.matrix_calc = gensym("matrix_calc");
  zek_gl_lua_sym.gettype = gensym("gettype");
  zek_gl_lua_sym.getsize = gensym("getsize");
  zek_gl_lua_sym.get = gensym("get");
  zek_gl_lua_sym.attribute = gensym("attribute");
  zek_gl_lua_sym.nothing = gensym("nothing");
  zek_gl_lua_sym.none = gensym("none");
  zek_gl_lua_sym.drawinfo = gensym("drawinfo");

  // The message names go into the second set, which is separate from the class-wide symbols above.
  zek_gl_lua_msg.call = gensym("call");
  zek_gl_lua_msg.call_list = gensym("call_list");
  zek_gl_lua_msg.msg_int = gensym("msg_int");
  zek_gl_lua_msg.msg_float = gensym("msg_float");
  zek_gl_lua_msg.loadbang = gensym("loadbang");
  zek_gl_lua_msg.gettavo_wrapper = gensym("gettavo_wrapper");
  zek_gl_lua_msg.out_list = gensym("out_list");
}
