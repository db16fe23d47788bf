// mat4.cpp: the mat4 module, 4 by 4 matrices as tables of 16 numbers, column by column.
#include "host/tavo.h"
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

// Gives scripts 4 by 4 matrix operations. A binding checks its arguments, copies the tables into
// local float arrays and passes these to a host function, so the host works on copies and not on
// the Lua tables. Results leave in one of two ways: as a fresh table, or, for negate, transpose
// and the set_ functions, by overwriting the first argument and returning nothing. Nothing is kept
// between calls.
static int mat4_add(lua_State *L) { return math_new_tt<16, 16, 16>(L, zek_mat4_add); }
// The sum is built in a copy of the first matrix and returned as a new table; the script's own
// table keeps its values, unlike with negate or set_col.
static int mat4_accum_add(lua_State *L) { return math_copy_tt<16, 16>(L, zek_mat4_accum_add); }
static int mat4_mult(lua_State *L) { return math_new_tt<16, 16, 16>(L, zek_mat4_mult); }
static int mat4_mult_vec4(lua_State *L) { return math_new_tt<4, 16, 4>(L, zek_mat4_mult_vec4); }
// Changes the script's table and returns no value, so a script must go on using the argument;
// quat.negate and vec3.negate return a changed copy instead.
static int mat4_negate(lua_State *L) { return math_in_place_t<16>(L, zek_mat4_negate); }
static int mat4_transpose(lua_State *L) { return math_in_place_t<16>(L, zek_mat4_transpose); }
static int mat4_get_transpose(lua_State *L) { return math_new_t<16, 16>(L, zek_mat4_get_transpose); }
static int mat4_get_inverse(lua_State *L) { return math_new_t<16, 16>(L, zek_mat4_get_inverse); }
static int mat4_get_inverse_rot_trans(lua_State *L) {
  return math_new_t<16, 16>(L, zek_mat4_get_inverse_rot_trans);
}
static int mat4_get_translation(lua_State *L) { return math_new_t<3, 16>(L, zek_mat4_get_translation); }
// All 16 elements are read and written back, so a table with gaps comes out complete, its missing
// elements now 0.
static int mat4_set_translation(lua_State *L) { return math_in_place_tt<16, 3>(L, zek_mat4_set_translation); }
static int mat4_get_scale(lua_State *L) { return math_new_t<3, 16>(L, zek_mat4_get_scale); }
static int mat4_set_scale(lua_State *L) { return math_in_place_tt<16, 3>(L, zek_mat4_set_scale); }

// get_col(m, i) takes the matrix first; get_row(i, m) the index first.
static int mat4_get_col(lua_State *L) {
  check_math_args(L, "tn");
  float m[16], out[4];
  read_math(L, 1, m, 16);
  zek_mat4_get_col(out, read_math_index(L, 2), m);
  push_math(L, out, 4);
  return 1;
}

static int mat4_get_row(lua_State *L) {
  check_math_args(L, "nt");
  float m[16], out[4];
  read_math(L, 2, m, 16);
  zek_mat4_get_row(out, read_math_index(L, 1), m);
  push_math(L, out, 4);
  return 1;
}

// set_col(m, i, v) and set_row(m, i, v) change m in place.
template <class F> static int set_line(lua_State *L, F op) {
  // The check has to come first: the raw reads below need real tables, and an error raised here
  // leaves m untouched.
  check_math_args(L, "tnt");
  float m[16], v[4];
  read_math(L, 1, m, 16);
  read_math(L, 3, v, 4);
  op(m, read_math_index(L, 2), v);
  // Writes the whole matrix, not just the four changed elements, so the untouched ones are also
  // rounded to float.
  write_math(L, 1, m, 16);
  return 0;
}

static int mat4_set_col(lua_State *L) { return set_line(L, zek_mat4_set_col); }
static int mat4_set_row(lua_State *L) { return set_line(L, zek_mat4_set_row); }
static int mat4_from_mat3(lua_State *L) { return math_new_t<16, 9>(L, zek_mat4_from_mat3); }
static int mat4_from_quat(lua_State *L) { return math_new_t<16, 4>(L, zek_mat4_from_quat); }
// The first table is the three-element axis. The angle reaches the host unconverted, whereas
// vec3.transform_axisangle takes degrees.
static int mat4_from_axisangle(lua_State *L) { return math_new_tn<16, 3>(L, zek_mat4_from_axisangle); }
static int mat4_from_uv(lua_State *L) { return math_new_tt<16, 3, 3>(L, zek_mat4_from_uv); }

static int mat4_look_at(lua_State *L) {
  check_math_args(L, "ttt");
  float eye[3], center[3], up[3], out[16];
  read_math(L, 1, eye, 3);
  read_math(L, 2, center, 3);
  read_math(L, 3, up, 3);
  zek_mat4_look_at(out, eye, center, up);
  push_math(L, out, 16);
  return 1;
}

// The six numbers of glOrtho and glFrustum, in their order.
template <class F> static int volume(lua_State *L, F op) {
  check_math_args(L, "nnnnnn");
  float a[6], out[16];
  // Lua arguments count from 1 and the array from 0: a[5] is argument 6, the last position
  // check_math_args can name.
  for (int i = 0; i < 6; i++) a[i] = read_math_number(L, i + 1);
  op(out, a[0], a[1], a[2], a[3], a[4], a[5]);
  push_math(L, out, 16);
  return 1;
}

static int mat4_ortho(lua_State *L) { return volume(L, zek_mat4_ortho); }
static int mat4_frustum(lua_State *L) { return volume(L, zek_mat4_frustum); }

static int mat4_perspective(lua_State *L) {
  check_math_args(L, "nnnn");
  float out[16];
  zek_mat4_perspective(out, read_math_number(L, 1), read_math_number(L, 2), read_math_number(L, 3),
                       read_math_number(L, 4));
  push_math(L, out, 16);
  return 1;
}

// One console line per row.
static int mat4_print(lua_State *L) {
  check_math_args(L, "t");
  float m[16];
  read_math(L, 1, m, 16);
  // With columns stored one after another, a row takes every fourth number: row 1 is m[1], m[5],
  // m[9], m[13], which are elements 2, 6, 10 and 14 of the Lua table.
  for (int r = 0; r < 4; r++)
    post("%f %f %f %f", (double)m[r], (double)m[r + 4], (double)m[r + 8], (double)m[r + 12]);
  return 0;
}

// The keys are the names scripts call. The null pair must stay last, as luaL_register stops there.
static const luaL_Reg mat4_functions[] = {
    {"add", mat4_add},
    {"accum_add", mat4_accum_add},
    {"mult", mat4_mult},
    {"mult_vec4", mat4_mult_vec4},
    {"negate", mat4_negate},
    {"transpose", mat4_transpose},
    {"get_transpose", mat4_get_transpose},
    {"get_inverse", mat4_get_inverse},
    {"get_inverse_rot_trans", mat4_get_inverse_rot_trans},
    {"get_translation", mat4_get_translation},
    {"set_translation", mat4_set_translation},
    {"get_scale", mat4_get_scale},
    {"set_scale", mat4_set_scale},
    {"get_col", mat4_get_col},
    {"set_col", mat4_set_col},
    {"get_row", mat4_get_row},
    {"set_row", mat4_set_row},
    {"from_mat3", mat4_from_mat3},
    {"from_quat", mat4_from_quat},
    {"from_axisangle", mat4_from_axisangle},
    {"from_uv", mat4_from_uv},
    {"look_at", mat4_look_at},
    {"ortho", mat4_ortho},
    {"frustum", mat4_frustum},
    {"perspective", mat4_perspective},
    {"print", mat4_print},
    {nullptr, nullptr},
};

int open_mat4_module(lua_State *L) {
  // Leaves the module table on the stack as the single result; open_math_modules depends on one
  // table per module when it finds vec2 at index -6.
  luaL_register(L, "mat4", mat4_functions);
  return 1;
}
