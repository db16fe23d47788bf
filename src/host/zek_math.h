/* zek_math.h: the host's vector, quaternion and matrix math on 32-bit floats.
 *
 * Conventions (every function below keeps them):
 *
 * - Values are arrays of float: vec2 2, vec3 3, vec4 4, quat 4, mat3 9,
 *   mat4 16 elements.
 * - Matrices are column-major, as OpenGL stores them: element r + 3c of a
 *   mat3 and r + 4c of a mat4 is row r, column c. Vectors are columns:
 *   mat*_mult_vec* computes M·v; vec*_mult_mat* computes the row vector v·M.
 *   A mat4 holds its translation in elements 12, 13, 14 (the fourth column).
 * - Rows and columns count from 0. A row or column index outside the matrix
 *   reads as a zero vector (get_row, get_col) and writes nothing (set_row,
 *   set_col); nothing outside the arrays is ever touched.
 * - Angles are in radians, except the field of view of mat4_perspective,
 *   which is in degrees as gluPerspective takes it.
 * - Quaternions are stored scalar first: (w, x, y, z). quat_mult is the
 *   Hamilton product; q and the matrix of mat*_from_quat rotate a vector v
 *   as q·v·conj(q). quat_mult(a, b) applies b first, then a, exactly as
 *   mat4_mult(from_quat(a), from_quat(b)) does.
 * - Rotations are right-handed: a positive angle about an axis pointing at
 *   the viewer turns counter-clockwise, as glRotate does. Axes are
 *   normalised first; a zero axis gives no rotation.
 * - Output arrays come first; an output may be the same array as any input.
 *   Operations named accum_*, negate, normalize, conj, madd, orthogonalize,
 *   orthonormalize, transpose, set_* work on their first array in place.
 * - Degenerate input never yields NaN where a finite answer exists:
 *   normalize of a zero (or non-finite) vector leaves it unchanged and
 *   returns 0 (or its non-finite length); get_inverse of a singular matrix
 *   (determinant 0 or not finite) gives the identity; ortho, frustum and
 *   perspective with an empty or invalid volume give the identity (GL
 *   refuses such calls and leaves its matrix unchanged). div by 0 is plain
 *   IEEE division.
 * - equal: every pair of elements differs by at most 1e-6 times the larger of
 *   1 and their magnitudes (absolute near 0, relative for large values);
 *   NaN equals nothing. equal returns 1 or 0, not_equal the opposite.
 */
#ifndef ZEK_MATH_H
#define ZEK_MATH_H

#include "host/tavo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- scalars --------------------------------------------------------- */

TAVO_API double zek_math_sqrt(double x);
TAVO_API double zek_math_sin(double x);
TAVO_API double zek_math_cos(double x);

/* ---- vec2 ------------------------------------------------------------- */

TAVO_API void zek_vec2_add(float *out, const float *a, const float *b);
TAVO_API void zek_vec2_sub(float *out, const float *a, const float *b);
TAVO_API void zek_vec2_mult(float *out, const float *a, const float *b); /* element by element */
TAVO_API void zek_vec2_scale(float *out, const float *a, float s);
TAVO_API void zek_vec2_div(float *out, const float *a, float s);
TAVO_API void zek_vec2_accum_add(float *a, const float *b);
TAVO_API void zek_vec2_accum_sub(float *a, const float *b);
TAVO_API void zek_vec2_accum_scale(float *a, float s);
TAVO_API void zek_vec2_negate(float *a);
TAVO_API float zek_vec2_normalize(float *a); /* returns the length before */
TAVO_API float zek_vec2_mag(const float *a);
TAVO_API float zek_vec2_mag_sqr(const float *a);
TAVO_API float zek_vec2_dot(const float *a, const float *b);
TAVO_API void zek_vec2_max(float *out, const float *a, const float *b);
TAVO_API void zek_vec2_min(float *out, const float *a, const float *b);
/* a·(1 − t) + b·t: exactly a at t = 0 and exactly b at t = 1. */
TAVO_API void zek_vec2_lerp(float *out, float t, const float *a, const float *b);
TAVO_API int zek_vec2_equal(const float *a, const float *b);
TAVO_API int zek_vec2_not_equal(const float *a, const float *b);

/* ---- vec3 ------------------------------------------------------------- */

TAVO_API void zek_vec3_add(float *out, const float *a, const float *b);
TAVO_API void zek_vec3_sub(float *out, const float *a, const float *b);
TAVO_API void zek_vec3_mult(float *out, const float *a, const float *b);
TAVO_API void zek_vec3_scale(float *out, const float *a, float s);
TAVO_API void zek_vec3_div(float *out, const float *a, float s);
TAVO_API void zek_vec3_accum_add(float *a, const float *b);
TAVO_API void zek_vec3_accum_sub(float *a, const float *b);
TAVO_API void zek_vec3_accum_scale(float *a, float s);
TAVO_API void zek_vec3_negate(float *a);
TAVO_API float zek_vec3_normalize(float *a);
TAVO_API float zek_vec3_mag(const float *a);
TAVO_API float zek_vec3_mag_sqr(const float *a);
TAVO_API float zek_vec3_dot(const float *a, const float *b);
TAVO_API void zek_vec3_max(float *out, const float *a, const float *b);
TAVO_API void zek_vec3_min(float *out, const float *a, const float *b);
TAVO_API void zek_vec3_lerp(float *out, float t, const float *a, const float *b);
TAVO_API int zek_vec3_equal(const float *a, const float *b);
TAVO_API int zek_vec3_not_equal(const float *a, const float *b);
TAVO_API void zek_vec3_madd(float *a, const float *b, float s); /* a += b·s */
TAVO_API void zek_vec3_cross(float *out, const float *a, const float *b);
/* a mirrored at the plane whose normal is b, as GLSL reflect(a, normalize(b));
 * a zero b leaves a as it is. */
TAVO_API void zek_vec3_reflect(float *out, const float *a, const float *b);
/* a minus its part along b (a zero b leaves a alone); orthonormalize then
 * normalises the remainder. */
TAVO_API void zek_vec3_orthogonalize(float *a, const float *b);
TAVO_API void zek_vec3_orthonormalize(float *a, const float *b);
/* The unit direction through the centre of texel (x, y) of cube-map face
 * `face` (0 to 5: +X, −X, +Y, −Y, +Z, −Z, OpenGL's order and orientation)
 * for faces of size × size texels. A face outside 0 to 5 or a size below 1
 * gives the zero vector. */
TAVO_API void zek_vec3_cubemap_normal(float *out, long face, long x, long y, long size);
TAVO_API void zek_vec3_mult_mat3(float *out, const float *v, const float *m); /* row v · m */

/* ---- vec4 ------------------------------------------------------------- */

TAVO_API void zek_vec4_add(float *out, const float *a, const float *b);
TAVO_API void zek_vec4_sub(float *out, const float *a, const float *b);
TAVO_API void zek_vec4_mult(float *out, const float *a, const float *b);
TAVO_API void zek_vec4_scale(float *out, const float *a, float s);
TAVO_API void zek_vec4_div(float *out, const float *a, float s);
TAVO_API void zek_vec4_accum_add(float *a, const float *b);
TAVO_API void zek_vec4_accum_sub(float *a, const float *b);
TAVO_API void zek_vec4_accum_scale(float *a, float s);
TAVO_API void zek_vec4_negate(float *a);
TAVO_API float zek_vec4_normalize(float *a);
TAVO_API float zek_vec4_mag(const float *a);
TAVO_API float zek_vec4_mag_sqr(const float *a);
TAVO_API float zek_vec4_dot(const float *a, const float *b);
TAVO_API void zek_vec4_max(float *out, const float *a, const float *b);
TAVO_API void zek_vec4_min(float *out, const float *a, const float *b);
TAVO_API void zek_vec4_lerp(float *out, float t, const float *a, const float *b);
TAVO_API int zek_vec4_equal(const float *a, const float *b);
TAVO_API int zek_vec4_not_equal(const float *a, const float *b);
TAVO_API void zek_vec4_mult_mat4(float *out, const float *v, const float *m); /* row v · m */

/* ---- quat (w, x, y, z) ------------------------------------------------ */

TAVO_API void zek_quat_add(float *out, const float *a, const float *b);
TAVO_API void zek_quat_mult(float *out, const float *a, const float *b); /* a·b */
TAVO_API void zek_quat_scale(float *out, const float *q, float s);
TAVO_API void zek_quat_div(float *out, const float *q, float s);
TAVO_API float zek_quat_dot(const float *a, const float *b);
TAVO_API float zek_quat_mag(const float *q);
TAVO_API float zek_quat_mag_sqr(const float *q);
TAVO_API void zek_quat_negate(float *q);
TAVO_API float zek_quat_normalize(float *q); /* returns the norm before */
TAVO_API void zek_quat_conj(float *q);       /* (w, −x, −y, −z) */
TAVO_API void zek_quat_max(float *out, const float *a, const float *b);
TAVO_API void zek_quat_min(float *out, const float *a, const float *b);
TAVO_API int zek_quat_equal(const float *a, const float *b);
TAVO_API int zek_quat_not_equal(const float *a, const float *b);
/* Along the shorter arc between the directions of a and b (both normalised
 * first), a unit result; nearly equal rotations interpolate linearly and
 * renormalise. A zero a or b interpolates linearly. */
TAVO_API void zek_quat_slerp(float *out, float t, const float *a, const float *b);
TAVO_API void zek_quat_from_axisangle(float *out, const float *axis, float angle);
/* The rotation part of a rotation matrix (upper 3 × 3 of a mat4). */
TAVO_API void zek_quat_from_mat3(float *out, const float *m);
TAVO_API void zek_quat_from_mat4(float *out, const float *m);

/* ---- mat3 --------------------------------------------------------------- */

TAVO_API void zek_mat3_add(float *out, const float *a, const float *b);
TAVO_API void zek_mat3_accum_add(float *a, const float *b);
TAVO_API void zek_mat3_accum_sub(float *a, const float *b);
TAVO_API void zek_mat3_accum_scale(float *a, float s);
TAVO_API void zek_mat3_mult(float *out, const float *a, const float *b);      /* a·b */
TAVO_API void zek_mat3_mult_vec3(float *out, const float *m, const float *v); /* m·v */
TAVO_API void zek_mat3_negate(float *m);
TAVO_API void zek_mat3_transpose(float *m);
TAVO_API void zek_mat3_get_transpose(float *out, const float *m);
TAVO_API void zek_mat3_get_inverse(float *out, const float *m);
TAVO_API float zek_mat3_determinant(const float *m);
TAVO_API void zek_mat3_get_col(float *out, long i, const float *m);
TAVO_API void zek_mat3_set_col(float *m, long i, const float *v);
TAVO_API void zek_mat3_get_row(float *out, long i, const float *m);
TAVO_API void zek_mat3_set_row(float *m, long i, const float *v);
TAVO_API void zek_mat3_from_mat4(float *out, const float *m); /* upper-left 3 × 3 */
/* The rotation matrix of q, from the usual formula without normalising q, so
 * its first column is what quat.x_axis gives. */
TAVO_API void zek_mat3_from_quat(float *out, const float *q);
TAVO_API void zek_mat3_from_axisangle(float *out, const float *axis, float angle);
/* The shortest rotation that turns the direction of u into the direction of
 * v (about u × v). Parallel or zero vectors give the identity; opposite
 * vectors a half turn about an axis perpendicular to u. */
TAVO_API void zek_mat3_from_uv(float *out, const float *u, const float *v);

/* ---- mat4 --------------------------------------------------------------- */

TAVO_API void zek_mat4_add(float *out, const float *a, const float *b);
TAVO_API void zek_mat4_accum_add(float *a, const float *b);
TAVO_API void zek_mat4_mult(float *out, const float *a, const float *b);      /* a·b */
TAVO_API void zek_mat4_mult_vec4(float *out, const float *m, const float *v); /* m·v */
TAVO_API void zek_mat4_negate(float *m);
TAVO_API void zek_mat4_transpose(float *m);
TAVO_API void zek_mat4_get_transpose(float *out, const float *m);
TAVO_API void zek_mat4_get_inverse(float *out, const float *m);
/* The inverse of [R t; 0 1] with R a rotation: [Rᵀ −Rᵀt; 0 1]. */
TAVO_API void zek_mat4_get_inverse_rot_trans(float *out, const float *m);
TAVO_API void zek_mat4_get_translation(float *out, const float *m); /* elements 12..14 */
TAVO_API void zek_mat4_set_translation(float *m, const float *v);
/* The scale is the length of each of the first three columns of the upper
 * 3 × 3; set_scale rescales each column to the given length (a negative one
 * flips it), a zero column becoming that length along its own axis. */
TAVO_API void zek_mat4_get_scale(float *out, const float *m);
TAVO_API void zek_mat4_set_scale(float *m, const float *v);
TAVO_API void zek_mat4_get_col(float *out, long i, const float *m);
TAVO_API void zek_mat4_set_col(float *m, long i, const float *v);
TAVO_API void zek_mat4_get_row(float *out, long i, const float *m);
TAVO_API void zek_mat4_set_row(float *m, long i, const float *v);
TAVO_API void zek_mat4_from_mat3(float *out, const float *m); /* m in the upper 3 × 3, 1 at 3,3 */
TAVO_API void zek_mat4_from_quat(float *out, const float *q);
TAVO_API void zek_mat4_from_axisangle(float *out, const float *axis, float angle);
TAVO_API void zek_mat4_from_uv(float *out, const float *u, const float *v);
/* gluLookAt: the eye at `eye` looking at `center`, `up` giving the up side. */
TAVO_API void zek_mat4_look_at(float *out, const float *eye, const float *center, const float *up);
/* glOrtho and glFrustum: left, right, bottom, top, near, far. */
TAVO_API void zek_mat4_ortho(float *out, float l, float r, float b, float t, float n, float f);
TAVO_API void zek_mat4_frustum(float *out, float l, float r, float b, float t, float n, float f);
/* gluPerspective: field of view in y in degrees, aspect width/height, near, far. */
TAVO_API void zek_mat4_perspective(float *out, float fovy, float aspect, float n, float f);

#ifdef __cplusplus
}
#endif

#endif
