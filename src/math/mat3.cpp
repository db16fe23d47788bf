// mat3.cpp: the mat3 module, 3 by 3 matrices as tables of 9 numbers, column by column.
#include "host/tavo.h"
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

// Gives Lua scripts 3 by 3 matrix arithmetic as functions of a table named mat3. Simple operations
// are one-line bindings: a math_ template handles the Lua side around a zek_mat3_ routine, and its
// numbers are element counts, so mult_vec3's <3, 9, 3> means 3 results from a matrix of 9 and a
// vector of 3. Functions that take a column or row index, and print, read their arguments into
// local float arrays by hand instead. The open function at the end publishes them all through one
// registration list.
static int mat3_add(lua_State *L) { return math_new_tt<9, 9, 9>(L, zek_mat3_add); }
static int mat3_accum_add(lua_State *L) { return math_copy_tt<9, 9>(L, zek_mat3_accum_add); }
static int mat3_accum_sub(lua_State *L) { return math_copy_tt<9, 9>(L, zek_mat3_accum_sub); }
static int mat3_accum_scale(lua_State *L) { return math_copy_tn<9>(L, zek_mat3_accum_scale); }
static int mat3_mult(lua_State *L) { return math_new_tt<9, 9, 9>(L, zek_mat3_mult); }
static int mat3_mult_vec3(lua_State *L) { return math_new_tt<3, 9, 3>(L, zek_mat3_mult_vec3); }
static int mat3_negate(lua_State *L) { return math_in_place_t<9>(L, zek_mat3_negate); }
static int mat3_transpose(lua_State *L) { return math_in_place_t<9>(L, zek_mat3_transpose); }
static int mat3_get_transpose(lua_State *L) { return math_new_t<9, 9>(L, zek_mat3_get_transpose); }
static int mat3_get_inverse(lua_State *L) { return math_new_t<9, 9>(L, zek_mat3_get_inverse); }
static int mat3_determinant(lua_State *L) { return math_scalar_t<9>(L, zek_mat3_determinant); }

// get_col(i, m): index first, and its messages begin with a blank.
static int mat3_get_col(lua_State *L) {
  check_math_args(L, "nt", " ");
  float m[9], out[3];
  read_math(L, 2, m, 9);
  zek_mat3_get_col(out, read_math_index(L, 1), m);
  push_math(L, out, 3);
  return 1;
}

// set_col(v, i, m): the vector first, the matrix third and changed in place.
static int mat3_set_col(lua_State *L) {
  check_math_args(L, "tnt", " ");
  float v[3], m[9];
  read_math(L, 1, v, 3);
  read_math(L, 3, m, 9);
  zek_mat3_set_col(m, read_math_index(L, 2), v);
  // m is a local copy, so the caller's table changes only through this write; the script gets no
  // return value.
  write_math(L, 3, m, 9);
  return 0;
}

// get_row(i, m): index first, as in get_col.
static int mat3_get_row(lua_State *L) {
  check_math_args(L, "nt");
  float m[9], out[3];
  read_math(L, 2, m, 9);
  zek_mat3_get_row(out, read_math_index(L, 1), m);
  push_math(L, out, 3);
  return 1;
}

// set_row(m, i, v): the matrix comes first here, the reverse of set_col. Both use the pattern
// "tnt", so the pattern alone can't tell swapped tables apart.
static int mat3_set_row(lua_State *L) {
  check_math_args(L, "tnt", " ");
  float m[9], v[3];
  read_math(L, 1, m, 9);
  read_math(L, 3, v, 3);
  zek_mat3_set_row(m, read_math_index(L, 2), v);
  write_math(L, 1, m, 9);
  return 0;
}

// Conversions into a matrix: the first number is the 9 elements produced, the rest are the input
// sizes, such as 16 for a mat4.
static int mat3_from_mat4(lua_State *L) { return math_new_t<9, 16>(L, zek_mat3_from_mat4); }
static int mat3_from_quat(lua_State *L) { return math_new_t<9, 4>(L, zek_mat3_from_quat); }
static int mat3_from_axisangle(lua_State *L) { return math_new_tn<9, 3>(L, zek_mat3_from_axisangle); }
static int mat3_from_uv(lua_State *L) { return math_new_tt<9, 3, 3>(L, zek_mat3_from_uv); }

// One console line per row.
static int mat3_print(lua_State *L) {
  check_math_args(L, "t");
  float m[9];
  read_math(L, 1, m, 9);
  // Storage runs down the columns, so neighbours in a row lie 3 apart: row 1 prints m[1], m[4],
  // m[7].
  for (int r = 0; r < 3; r++) post("%f %f %f", (double)m[r], (double)m[r + 3], (double)m[r + 6]);
  return 0;
}

// Keys are the names scripts call; the null pair must stay last, as it ends luaL_register's scan.
static const luaL_Reg mat3_functions[] = {
    {"add", mat3_add},
    {"accum_add", mat3_accum_add},
    {"accum_sub", mat3_accum_sub},
    {"accum_scale", mat3_accum_scale},
    {"mult", mat3_mult},
    {"mult_vec3", mat3_mult_vec3},
    {"negate", mat3_negate},
    {"transpose", mat3_transpose},
    {"get_transpose", mat3_get_transpose},
    {"get_inverse", mat3_get_inverse},
    {"determinant", mat3_determinant},
    {"get_col", mat3_get_col},
    {"set_col", mat3_set_col},
    {"get_row", mat3_get_row},
    {"set_row", mat3_set_row},
    {"from_mat4", mat3_from_mat4},
    {"from_quat", mat3_from_quat},
    {"from_axisangle", mat3_from_axisangle},
    {"from_uv", mat3_from_uv},
    {"print", mat3_print},
    {nullptr, nullptr},
};

int open_mat3_module(lua_State *L) {
  // Leaves the module table on top of the stack, which the return of 1 hands to the caller.
  luaL_register(L, "mat3", mat3_functions);
  return 1;
}
