// quat.cpp: the quat module, quaternions as tables (w, x, y, z).
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

// Gives scripts quaternion operations on four-element tables with the scalar first. Arguments are
// read into float arrays, and results are always new tables or numbers, so no function here alters
// a table it is given. Most of the arithmetic is the host's; only the conversion from Euler angles
// and the x axis are computed here, through the same binding templates as the host functions.
static int quat_add(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_quat_add); }
static int quat_mult(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_quat_mult); }
static int quat_scale(lua_State *L) { return math_new_tn<4, 4>(L, zek_quat_scale); }
static int quat_div(lua_State *L) { return math_new_tn<4, 4>(L, zek_quat_div); }
static int quat_dot(lua_State *L) { return math_scalar_tt<4>(L, zek_quat_dot); }
static int quat_mag(lua_State *L) { return math_scalar_t<4>(L, zek_quat_mag); }
static int quat_mag_sqr(lua_State *L) { return math_scalar_t<4>(L, zek_quat_mag_sqr); }
static int quat_negate(lua_State *L) { return math_copy_t<4>(L, zek_quat_negate); }
static int quat_normalize(lua_State *L) { return math_copy_t<4>(L, zek_quat_normalize); }
static int quat_conj(lua_State *L) { return math_copy_t<4>(L, zek_quat_conj); }
static int quat_max(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_quat_max); }
static int quat_min(lua_State *L) { return math_new_tt<4, 4, 4>(L, zek_quat_min); }
// The result is a number, not a boolean, and in Lua even 0 counts as true, so scripts have to
// compare it.
static int quat_equal(lua_State *L) { return math_flag_tt<4>(L, zek_quat_equal); }
static int quat_not_equal(lua_State *L) { return math_flag_tt<4>(L, zek_quat_not_equal); }
// Argument order is slerp(t, a, b), the number first.
static int quat_slerp(lua_State *L) { return math_new_ntt<4>(L, zek_quat_slerp); }
static int quat_from_axisangle(lua_State *L) { return math_new_tn<4, 3>(L, zek_quat_from_axisangle); }
static int quat_from_mat3(lua_State *L) { return math_new_t<4, 9>(L, zek_quat_from_mat3); }
static int quat_from_mat4(lua_State *L) { return math_new_t<4, 16>(L, zek_quat_from_mat4); }

// Angles in degrees about x, y and z: the product qy·qx·qz.
static void quat_from_euler_degrees(float *out, const float *e) {
  float c[3], s[3];
  for (int i = 0; i < 3; i++) {
    // The factor is pi/360: it turns degrees into radians and halves them, since a quaternion
    // holds half angles. 90 degrees becomes about 0.7854.
    double half = e[i] * 0.00872664626;
    c[i] = (float)zek_math_cos(half);
    s[i] = (float)zek_math_sin(half);
  }
  // The four products of the x and y half angles, each used twice below. For e = (90, 0, 0), p and
  // q are 0.7071 and r and t are 0, which gives (0.7071, 0.7071, 0, 0).
  float p = c[0] * c[1], q = s[0] * c[1], r = c[0] * s[1], t = s[0] * s[1];
  out[0] = p * c[2] + t * s[2];
  out[1] = q * c[2] + r * s[2];
  out[2] = r * c[2] - q * s[2];
  out[3] = p * s[2] - t * c[2];
}

static int quat_from_euler(lua_State *L) { return math_new_t<4, 3>(L, quat_from_euler_degrees); }

// The image of the x axis under q = (w, x, y, z), q used as given.
static void quat_x_axis_of(float *out, const float *q) {
  // This is the first column of the rotation matrix and is right only for unit q. A quarter turn
  // about z, (0.7071, 0, 0, 0.7071), gives (0, 1, 0); the unnormalized (2, 0, 0, 2) gives (-7, 8,
  // 0).
  out[0] = 1 - 2 * q[2] * q[2] - 2 * q[3] * q[3];
  out[1] = 2 * q[1] * q[2] + 2 * q[0] * q[3];
  out[2] = 2 * q[1] * q[3] - 2 * q[0] * q[2];
}

static int quat_x_axis(lua_State *L) { return math_new_t<3, 4>(L, quat_x_axis_of); }

static const luaL_Reg quat_functions[] = {
    {"add", quat_add},
    {"mult", quat_mult},
    {"scale", quat_scale},
    {"div", quat_div},
    {"dot", quat_dot},
    {"mag", quat_mag},
    {"mag_sqr", quat_mag_sqr},
    {"negate", quat_negate},
    {"normalize", quat_normalize},
    {"conj", quat_conj},
    {"max", quat_max},
    {"min", quat_min},
    {"equal", quat_equal},
    {"not_equal", quat_not_equal},
    {"slerp", quat_slerp},
    {"from_axisangle", quat_from_axisangle},
    {"from_mat3", quat_from_mat3},
    {"from_mat4", quat_from_mat4},
    {"from_euler", quat_from_euler},
    {"x_axis", quat_x_axis},
    {nullptr, nullptr},
};

int open_quat_module(lua_State *L) {
  luaL_register(L, "quat", quat_functions);
  return 1;
}
