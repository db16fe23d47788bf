// gl.cpp: the gl module's opener, which registers the parts of its functions the binding files end with.
#include "gl/gl_internal.h"

const luaL_Reg *const gl_function_parts[] = {
    gl_state_functions,
    gl_vertex_functions,
    gl_arrays_functions,
    gl_images_functions,
    gl_query_functions,
    nullptr,
};

// The functions of every part, counted once: the table is made with room for them all.
static int gl_function_count() {
  static const int count = [] {
    int n = 0;
    for (const luaL_Reg *const *part = gl_function_parts; *part; part++)
      for (const luaL_Reg *r = *part; r->name; r++) n++;
    return n;
  }();
  return count;
}

int open_gl_module(lua_State *L) {
  // The global gl first, with room for every function: luaL_openlib then takes it as it is.
  lua_createtable(L, 0, gl_function_count());
  lua_setglobal(L, "gl");
  luaL_openlib(L, "gl", gl_function_parts[0], 0);
  for (const luaL_Reg *const *part = gl_function_parts + 1; *part; part++) luaL_register(L, nullptr, *part);
  int gl = lua_gettop(L);
  open_gl_enum_tables(L);
  push_begin_note_block(L);
  lua_pop(L, 1);
  install_gl_fast_paths(L, gl);
  open_glu_module(L);
  return 1;
}
