// math_modules.cpp: opens the six math modules of a script state.
#include "math/math_modules.h"

int open_math_modules(lua_State *L) {
  open_vec2_module(L);
  open_vec3_module(L);
  open_vec4_module(L);
  open_quat_module(L);
  open_mat3_module(L);
  open_mat4_module(L);
  install_vector_fast_paths(L, -6);
  return 6;
}
