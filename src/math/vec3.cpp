// vec3.cpp: the vec3 module, three-element vectors as tables of numbers.
#include "host/zek_math.h"
#include "math/math_args.h"
#include "math/math_modules.h"

// Gives scripts three-element vector operations, from plain arithmetic to triangle normals,
// centroids, rotations and a line and sphere test. Simple functions pass a host function to a
// binding template; those with other argument lists check, read, compute and push by hand in the
// same order. Arguments are only read: even the accum_ functions return a changed copy. No state
// is shared between calls.
static int vec3_add(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_add); }
static int vec3_sub(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_sub); }
static int vec3_mult(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_mult); }
static int vec3_scale(lua_State *L) { return math_new_tn<3, 3>(L, zek_vec3_scale); }
static int vec3_div(lua_State *L) { return math_new_tn<3, 3>(L, zek_vec3_div); }
static int vec3_accum_add(lua_State *L) { return math_copy_tt<3, 3>(L, zek_vec3_accum_add); }
static int vec3_accum_sub(lua_State *L) { return math_copy_tt<3, 3>(L, zek_vec3_accum_sub); }
static int vec3_accum_scale(lua_State *L) { return math_copy_tn<3>(L, zek_vec3_accum_scale); }
static int vec3_negate(lua_State *L) { return math_copy_t<3>(L, zek_vec3_negate); }
static int vec3_normalize(lua_State *L) { return math_copy_t<3>(L, zek_vec3_normalize); }
static int vec3_mag(lua_State *L) { return math_scalar_t<3>(L, zek_vec3_mag); }
static int vec3_mag_sqr(lua_State *L) { return math_scalar_t<3>(L, zek_vec3_mag_sqr); }
static int vec3_dot(lua_State *L) { return math_scalar_tt<3>(L, zek_vec3_dot); }
static int vec3_max(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_max); }
static int vec3_min(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_min); }
// The number comes first, as in quat.slerp: lerp(t, a, b).
static int vec3_lerp(lua_State *L) { return math_new_ntt<3>(L, zek_vec3_lerp); }
static int vec3_equal(lua_State *L) { return math_flag_tt<3>(L, zek_vec3_equal); }
static int vec3_not_equal(lua_State *L) { return math_flag_tt<3>(L, zek_vec3_not_equal); }

static int vec3_madd(lua_State *L) {
  check_math_args(L, "ttn");
  float a[3], b[3];
  read_math(L, 1, a, 3);
  read_math(L, 2, b, 3);
  // The host leaves its result in a, which is the local copy, so a is pushed and the script's
  // table stays as it was.
  zek_vec3_madd(a, b, read_math_number(L, 3));
  push_math(L, a, 3);
  return 1;
}

static int vec3_cross(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_cross); }
static int vec3_reflect(lua_State *L) { return math_new_tt<3, 3, 3>(L, zek_vec3_reflect); }
static int vec3_orthogonalize(lua_State *L) { return math_copy_tt<3, 3>(L, zek_vec3_orthogonalize); }
static int vec3_orthonormalize(lua_State *L) { return math_copy_tt<3, 3>(L, zek_vec3_orthonormalize); }

// The unit normal of triangle a, b, c: (c − a) × (b − a).
static int vec3_normal(lua_State *L) {
  check_math_args(L, "ttt");
  float a[3], b[3], c[3], u[3], v[3], n[3];
  read_math(L, 1, a, 3);
  read_math(L, 2, b, 3);
  read_math(L, 3, c, 3);
  zek_vec3_sub(u, b, a);
  zek_vec3_sub(v, c, a);
  // The order of the factors sets the side the normal points to. For a = (0, 0, 0), b = (1, 0, 0),
  // c = (0, 1, 0), v × u is (0, 0, -1): the corners run clockwise seen from the side the normal
  // faces. Swapping u and v would flip it.
  zek_vec3_cross(n, v, u);
  zek_vec3_normalize(n);
  push_math(L, n, 3);
  return 1;
}

static int vec3_cubemap_normal(lua_State *L) {
  check_math_args(L, "nnnn");
  float out[3];
  zek_vec3_cubemap_normal(out, read_math_index(L, 1), read_math_index(L, 2), read_math_index(L, 3),
                          read_math_index(L, 4));
  push_math(L, out, 3);
  return 1;
}

// The first crossing of the unbounded line p1 → p2 with the sphere (centre c, radius r).
static int vec3_intersect_line_sphere(lua_State *L) {
  check_math_args(L, "tttn");
  float p1[3], p2[3], c[3], d[3], e[3], p[3];
  read_math(L, 1, p1, 3);
  read_math(L, 2, p2, 3);
  read_math(L, 3, c, 3);
  float r = read_math_number(L, 4);
  zek_vec3_sub(d, c, p1);
  zek_vec3_sub(e, p2, p1);
  // e must have unit length for the dot product below to be a distance: t is how far along the
  // line from p1 the point nearest the centre lies.
  zek_vec3_normalize(e);
  float t = zek_vec3_dot(d, e);
  // d·d − t² is the squared distance from the centre to the line, so h is the square of half the
  // chord inside the sphere. A line that just touches has h = 0 and counts as a hit.
  float h = r * r - (zek_vec3_dot(d, d) - t * t);
  if (h < 0) {
    // A miss also returns two values, false and nil, so scripts can always unpack a flag and a
    // point.
    lua_pushboolean(L, 0);
    lua_pushnil(L);
    return 2;
  }
  float s = (float)zek_math_sqrt(h);
  // Stepping back half the chord gives the crossing met first in the direction p1 → p2. With p1 at
  // the origin, p2 = (1, 0, 0), c = (5, 0, 0) and r = 2: t = 5, h = 4, k = 3, point (3, 0, 0). k
  // is negative when the crossing lies behind p1, as when p1 is inside the sphere.
  float k = t - s;
  zek_vec3_scale(e, e, k);
  zek_vec3_add(p, e, p1);
  lua_pushboolean(L, 1);
  push_math(L, p, 3);
  return 2;
}

// The columns of the rotation of q = (x, y, z, w), scalar last, q used as given.
static void axisx_from_quat(float *out, const float *q) {
  // The same formula as quat.x_axis with the scalar moved to q[3], so a table in the quat module's
  // order has to be rearranged first. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives (0, 1,
  // 0).
  out[0] = 1 - 2 * q[1] * q[1] - 2 * q[2] * q[2];
  out[1] = 2 * q[0] * q[1] + 2 * q[2] * q[3];
  out[2] = 2 * q[0] * q[2] - 2 * q[1] * q[3];
}

static void axisy_from_quat(float *out, const float *q) {
  // The same quarter turn gives (-1, 0, 0) here.
  out[0] = 2 * q[0] * q[1] - 2 * q[2] * q[3];
  out[1] = 1 - 2 * q[0] * q[0] - 2 * q[2] * q[2];
  out[2] = 2 * q[1] * q[2] + 2 * q[0] * q[3];
}

static void axisz_from_quat(float *out, const float *q) {
  out[0] = 2 * q[0] * q[2] + 2 * q[1] * q[3];
  out[1] = 2 * q[1] * q[2] - 2 * q[0] * q[3];
  out[2] = 1 - 2 * q[0] * q[0] - 2 * q[1] * q[1];
}

static int vec3_axisx_from_quat(lua_State *L) { return math_new_t<3, 4>(L, axisx_from_quat); }
static int vec3_axisy_from_quat(lua_State *L) { return math_new_t<3, 4>(L, axisy_from_quat); }
static int vec3_axisz_from_quat(lua_State *L) { return math_new_t<3, 4>(L, axisz_from_quat); }

// v rotated by angle degrees about axis.
static int vec3_transform_axisangle(lua_State *L) {
  check_math_args(L, "tnt");
  float v[3], axis[3], m[9], out[3];
  read_math(L, 1, v, 3);
  // Degrees times pi/180, multiplied in double and then rounded to float. The number is argument
  // 2, between the two tables.
  float radians = (float)(read_math_number(L, 2) * 0.01745329252);
  read_math(L, 3, axis, 3);
  zek_mat3_from_axisangle(m, axis, radians);
  // out is separate from v because each result element depends on all of v.
  zek_mat3_mult_vec3(out, m, v);
  push_math(L, out, 3);
  return 1;
}

static int vec3_mult_mat3(lua_State *L) { return math_new_tt<3, 3, 9>(L, zek_vec3_mult_mat3); }

static int vec3_centroid3(lua_State *L) {
  check_math_args(L, "ttt");
  float a[3], b[3], c[3], out[3];
  read_math(L, 1, a, 3);
  read_math(L, 2, b, 3);
  read_math(L, 3, c, 3);
  for (int k = 0; k < 3; k++) {
    float sum = a[k] + b[k] + c[k];
    // The factor is a double just under a third; rounding to float absorbs the gap: a sum of 9
    // gives 2.999999997, stored as 3.
    out[k] = (float)(sum * 0.333333333);
  }
  push_math(L, out, 3);
  return 1;
}

static int vec3_centroid4(lua_State *L) {
  check_math_args(L, "tttt");
  float p[4][3], out[3];
  for (int i = 0; i < 4; i++) read_math(L, i + 1, p[i], 3);
  for (int k = 0; k < 3; k++) {
    float sum = p[0][k] + p[1][k] + p[2][k] + p[3][k];
    out[k] = sum * 0.25f;
  }
  push_math(L, out, 3);
  return 1;
}

// The weights are used as given, not divided by their total.
static int vec3_centroid4_weight(lua_State *L) {
  check_math_args(L, "ttttt");
  float w[4], p[4][3], out[3];
  read_math(L, 1, w, 4);
  // The weights are argument 1, so point i is argument i + 2.
  for (int i = 0; i < 4; i++) read_math(L, i + 2, p[i], 3);
  for (int k = 0; k < 3; k++) {
    float a = w[0] * p[0][k], b = w[1] * p[1][k], c = w[2] * p[2][k], d = w[3] * p[3][k];
    // Weights of 0.25 each give the plain centroid; weights of 1 each give the sum of the points,
    // four times as far from the origin.
    out[k] = a + b + c + d;
  }
  push_math(L, out, 3);
  return 1;
}

// Under LuaJIT, install_vector_fast_paths later replaces add, sub, mult, scale, div and dot in the
// registered table; the native entries then serve as the fallback for arguments that are not plain
// numbers.
static const luaL_Reg vec3_functions[] = {
    {"add", vec3_add},
    {"sub", vec3_sub},
    {"mult", vec3_mult},
    {"scale", vec3_scale},
    {"div", vec3_div},
    {"accum_add", vec3_accum_add},
    {"accum_sub", vec3_accum_sub},
    {"accum_scale", vec3_accum_scale},
    {"negate", vec3_negate},
    {"normalize", vec3_normalize},
    {"mag", vec3_mag},
    {"mag_sqr", vec3_mag_sqr},
    {"dot", vec3_dot},
    {"max", vec3_max},
    {"min", vec3_min},
    {"lerp", vec3_lerp},
    {"equal", vec3_equal},
    {"not_equal", vec3_not_equal},
    {"madd", vec3_madd},
    {"cross", vec3_cross},
    {"reflect", vec3_reflect},
    {"orthogonalize", vec3_orthogonalize},
    {"orthonormalize", vec3_orthonormalize},
    {"normal", vec3_normal},
    {"cubemap_normal", vec3_cubemap_normal},
    {"intersect_line_sphere", vec3_intersect_line_sphere},
    {"axisx_from_quat", vec3_axisx_from_quat},
    {"axisy_from_quat", vec3_axisy_from_quat},
    {"axisz_from_quat", vec3_axisz_from_quat},
    {"transform_axisangle", vec3_transform_axisangle},
    {"mult_mat3", vec3_mult_mat3},
    {"centroid3", vec3_centroid3},
    {"centroid4", vec3_centroid4},
    {"centroid4_weight", vec3_centroid4_weight},
    {nullptr, nullptr},
};

int open_vec3_module(lua_State *L) {
  // The table has to stay on the stack directly above vec2's, because install_vector_fast_paths
  // takes the three vector tables from consecutive slots.
  luaL_register(L, "vec3", vec3_functions);
  return 1;
}
