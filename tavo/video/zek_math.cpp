// zek_math.cpp: the host's vector, quaternion and matrix math (conventions in zek_math.h).
#include "host/zek_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

// Intermediate sums are taken in double and rounded once on the way out, so
// that results are the correctly rounded single-precision value where the
// formula allows it.
template <std::size_t N> using dvec = std::array<double, N>;

// A float converts to double exactly, so nothing is lost here. The copy also frees callers from
// aliasing worries: once their inputs are widened, they may write to out even when out is one of
// those inputs.
template <std::size_t N> dvec<N> widen(const float *a) {
  dvec<N> r{};
  for (std::size_t i = 0; i < N; i++) r[i] = a[i];
  return r;
}

template <std::size_t N> void store(float *out, const dvec<N> &v) {
  for (std::size_t i = 0; i < N; i++) out[i] = (float)v[i];
}

// Reads a[i] and b[i] before it writes out[i], so out may be the same array as a or b; the accum
// functions depend on that. An out that overlaps an input at a shifted position would read
// elements already overwritten.
template <std::size_t N, class F> void each(float *out, const float *a, const float *b, F f) {
  for (std::size_t i = 0; i < N; i++) out[i] = f(a[i], b[i]);
}

template <std::size_t N> void add(float *out, const float *a, const float *b) {
  each<N>(out, a, b, [](float x, float y) { return x + y; });
}
template <std::size_t N> void sub(float *out, const float *a, const float *b) {
  each<N>(out, a, b, [](float x, float y) { return x - y; });
}
template <std::size_t N> void mult(float *out, const float *a, const float *b) {
  each<N>(out, a, b, [](float x, float y) { return x * y; });
}
// std::max returns its first argument unless the second compares greater, so a NaN in a stays in
// the result while a NaN in b is passed over. min behaves the same way, which makes the argument
// order matter.
template <std::size_t N> void max(float *out, const float *a, const float *b) {
  each<N>(out, a, b, [](float x, float y) { return std::max(x, y); });
}
template <std::size_t N> void min(float *out, const float *a, const float *b) {
  each<N>(out, a, b, [](float x, float y) { return std::min(x, y); });
}
template <std::size_t N> void scale(float *out, const float *a, float s) {
  for (std::size_t i = 0; i < N; i++) out[i] = a[i] * s;
}
// Divides each element instead of multiplying by 1/s, which would round twice. A zero s is not
// special-cased: under IEEE rules the elements become infinities, or NaN where a[i] is 0 as well.
template <std::size_t N> void div(float *out, const float *a, float s) {
  for (std::size_t i = 0; i < N; i++) out[i] = a[i] / s;
}
template <std::size_t N> void negate(float *a) {
  for (std::size_t i = 0; i < N; i++) a[i] = -a[i];
}
// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate. With a = 2, b
// = 4 and t = 1.5 the result is 2 · −0.5 + 4 · 1.5 = 5.
template <std::size_t N> void lerp(float *out, float t, const float *a, const float *b) {
  for (std::size_t i = 0; i < N; i++) out[i] = (float)((double)a[i] * (1.0 - t) + (double)b[i] * t);
}

// The product of two floats fits a double exactly, so rounding comes from the additions alone.
// Large inputs also survive: 1e30 squared would overflow a float but is an ordinary double, so mag
// can still take its root.
template <std::size_t N> double dot_d(const float *a, const float *b) {
  double s = 0;
  for (std::size_t i = 0; i < N; i++) s += (double)a[i] * b[i];
  return s;
}
template <std::size_t N> float dot(const float *a, const float *b) { return (float)dot_d<N>(a, b); }
template <std::size_t N> float mag_sqr(const float *a) { return (float)dot_d<N>(a, a); }
template <std::size_t N> float mag(const float *a) { return (float)std::sqrt(dot_d<N>(a, a)); }

// Returns the length from before the division, so (3, 4) becomes (0.6, 0.8) and 5 is returned. A
// vector of length zero, or one whose length is infinite or NaN, is left as it was, and the
// returned length is how a caller notices.
template <std::size_t N> float normalize(float *a) {
  double len = std::sqrt(dot_d<N>(a, a));
  if (len > 0 && std::isfinite(len))
    for (std::size_t i = 0; i < N; i++) a[i] = (float)(a[i] / len);
  return (float)len;
}

template <std::size_t N> int equal(const float *a, const float *b) {
  for (std::size_t i = 0; i < N; i++) {
    double x = a[i], y = b[i];
    // The tolerance is absolute up to magnitude 1 and relative above it: 1000 and 1000.0005 count
    // as equal (tolerance about 0.001), while 0 and 0.000002 do not.
    double tol = 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    // Written as a negated <= so that a NaN difference counts as unequal; a plain > would be false
    // for NaN and let it through as equal.
    if (!(std::fabs(x - y) <= tol)) return 0;
  }
  return 1;
}

// Matrix element (row r, column c) of a column-major N × N matrix.
template <std::size_t N> constexpr std::size_t at(std::size_t r, std::size_t c) { return r + N * c; }

// Computes a · b, which applied to a column vector acts with b first and a second. The product is
// collected in r and copied at the end because out may be a or b, whose elements are still needed
// for later columns.
template <std::size_t N> void mat_mult(float *out, const float *a, const float *b) {
  std::array<float, N * N> r;
  for (std::size_t c = 0; c < N; c++)
    for (std::size_t row = 0; row < N; row++) {
      double s = 0;
      for (std::size_t k = 0; k < N; k++) s += (double)a[at<N>(row, k)] * b[at<N>(k, c)];
      r[at<N>(row, c)] = (float)s;
    }
  std::copy(r.begin(), r.end(), out);
}

// Matrix times column vector. Like mat_mult it fills a local array first, so that out may be v
// itself without spoiling the remaining rows.
template <std::size_t N> void mat_mult_vec(float *out, const float *m, const float *v) {
  std::array<float, N> r;
  for (std::size_t row = 0; row < N; row++) {
    double s = 0;
    for (std::size_t k = 0; k < N; k++) s += (double)m[at<N>(row, k)] * v[k];
    r[row] = (float)s;
  }
  std::copy(r.begin(), r.end(), out);
}

// Row vector times matrix: element c is v · column c.
template <std::size_t N> void vec_mult_mat(float *out, const float *v, const float *m) {
  std::array<float, N> r;
  // Columns lie contiguously in memory, so m + N * c can be handed to dot as an ordinary vector.
  // The result equals the transposed matrix times v.
  for (std::size_t c = 0; c < N; c++) r[c] = dot<N>(v, m + N * c);
  std::copy(r.begin(), r.end(), out);
}

// The in-place transposes pass the same pointer for out and m. Without the local copy, the
// elements below the diagonal would be overwritten before they were read.
template <std::size_t N> void get_transpose(float *out, const float *m) {
  std::array<float, N * N> r;
  for (std::size_t c = 0; c < N; c++)
    for (std::size_t row = 0; row < N; row++) r[at<N>(c, row)] = m[at<N>(row, c)];
  std::copy(r.begin(), r.end(), out);
}

template <std::size_t N> void identity(float *out) {
  for (std::size_t i = 0; i < N * N; i++) out[i] = 0;
  for (std::size_t i = 0; i < N; i++) out[at<N>(i, i)] = 1;
}

// The index is tested while still signed; the helpers below cast it to std::size_t after this has
// passed, since a negative value would turn into a huge offset.
template <std::size_t N> bool in_range(long i) { return i >= 0 && i < (long)N; }

// An index out of range reads as zeros, so out is written in either case. The setters differ: they
// leave the matrix unchanged.
template <std::size_t N> void get_col(float *out, long i, const float *m) {
  for (std::size_t r = 0; r < N; r++) out[r] = in_range<N>(i) ? m[at<N>(r, (std::size_t)i)] : 0.0f;
}
template <std::size_t N> void set_col(float *m, long i, const float *v) {
  if (!in_range<N>(i)) return;
  for (std::size_t r = 0; r < N; r++) m[at<N>(r, (std::size_t)i)] = v[r];
}
template <std::size_t N> void get_row(float *out, long i, const float *m) {
  for (std::size_t c = 0; c < N; c++) out[c] = in_range<N>(i) ? m[at<N>((std::size_t)i, c)] : 0.0f;
}
template <std::size_t N> void set_row(float *m, long i, const float *v) {
  if (!in_range<N>(i)) return;
  for (std::size_t c = 0; c < N; c++) m[at<N>((std::size_t)i, c)] = v[c];
}

// Expands along the first row, which in column-major order is m[0], m[3] and m[6]. For the
// diagonal matrix 2, 3, 4 only the first term remains: 2 · (3 · 4 − 0) = 24.
double det3(const dvec<9> &m) {
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
         m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// Writes the inverse from the adjugate, or the identity when the
// determinant is 0 or anything is not finite.
template <std::size_t N> void store_inverse(float *out, const dvec<N * N> &adj, double det) {
  // The quotients are gathered here first, so out gets either a complete inverse or the identity,
  // not a mixture.
  dvec<N * N> r{};
  bool ok = det != 0 && std::isfinite(det);
  for (std::size_t i = 0; ok && i < N * N; i++) {
    r[i] = adj[i] / det;
    // Tested after narrowing, because a quotient such as 1e300 is finite as a double but infinite
    // as a float. The first failure also ends the loop through its ok condition.
    ok = std::isfinite((float)r[i]);
  }
  if (ok)
    store<N * N>(out, r);
  else
    identity<N>(out);
}

// The 3 × 3 rotation (column-major) by angle about the normalised axis;
// a zero axis gives the identity. This is glRotate's matrix.
dvec<9> rotation(const float *axis, double angle) {
  dvec<3> n = widen<3>(axis);
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0) || !std::isfinite(len)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double x = n[0] / len, y = n[1] / len, z = n[2] / len;
  // The angle is in radians. The matrix is the sum of c · I, s times the cross-product matrix of
  // the axis, and k times the axis' outer product. About z by a quarter turn c is 0 and s and k
  // are 1, so column 0 becomes (0, 1, 0): x turns to y.
  double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  return {x * x * k + c, y * x * k + z * s, x * z * k - y * s,  // column 0
          x * y * k - z * s, y * y * k + c, y * z * k + x * s,  // column 1
          x * z * k + y * s, y * z * k - x * s, z * z * k + c}; // column 2
}

// Takes the quaternion as w, x, y, z and presumes unit length, which is not checked. With w = 0
// and z = 1 the diagonal is −1, −1, 1, a half turn about z. The terms are products of two
// components, so q and −q give the same matrix.
dvec<9> quat_rotation(const float *q) {
  double w = q[0], x = q[1], y = q[2], z = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
          2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
          2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
}

// The shortest rotation from the direction of u to that of v.
dvec<9> uv_rotation(const float *u, const float *v) {
  dvec<3> a = widen<3>(u), b = widen<3>(v);
  double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  dvec<9> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!(la > 0) || !(lb > 0) || !std::isfinite(la) || !std::isfinite(lb)) return id;
  for (auto &e : a) e /= la;
  for (auto &e : b) e /= lb;
  // For the unit vectors a and b, the cross product is the rotation axis and its length s the sine
  // of the angle; the dot product c is the cosine.
  dvec<3> ax{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  double s = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // The directions lie on one line, so the cross product is too short to name an axis. The sign of
  // c tells the same direction, which needs no turn, from the opposite one.
  if (s < 1e-12) {
    if (c > 0) return id;
    // Opposite: half turn about an axis perpendicular to u, taken against the
    // coordinate axis along which u is smallest.
    std::size_t k = 0;
    // The smallest component marks the coordinate axis furthest from a, so the cross product below
    // cannot vanish. For u = (1, 0, 0) this picks k = 1, and a × e gives the axis (0, 0, 1).
    for (std::size_t i = 1; i < 3; i++)
      if (std::fabs(a[i]) < std::fabs(a[k])) k = i;
    dvec<3> e{};
    e[k] = 1;
    ax = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0]};
  }
  // The axis need not have unit length, since rotation normalises it. s and c still hold the
  // values from before the axis was replaced, so the opposite case gets atan2(≈0, −1), a half
  // turn. atan2 also stays accurate near 0 and π, where acos loses digits.
  float axf[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
  return rotation(axf, std::atan2(s, c));
}

void mat4_from_3(float *out, const dvec<9> &m) {
  // Positions of the nine rotation elements in a 4 × 4 array; 3, 7 and 11 are skipped because they
  // belong to the bottom row. The identity written first supplies that row and a zero translation.
  const std::size_t src[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  identity<4>(out);
  for (std::size_t i = 0; i < 9; i++) out[src[i]] = (float)m[i];
}

// Shepperd's method on the upper 3 × 3 of a matrix with column stride `stride`.
void quat_from_rotation(float *out, const float *m, std::size_t stride) {
  // The stride lets one routine read a mat3 (3) and the upper part of a mat4 (4).
  auto e = [&](std::size_t r, std::size_t c) { return (double)m[r + stride * c]; };
  double m00 = e(0, 0), m11 = e(1, 1), m22 = e(2, 2), tr = m00 + m11 + m22;
  double w, x, y, z;
  // Each branch takes one component from a square root and divides by it to get the others, so it
  // must not be near zero. For a rotation matrix, tr > 0 means w is above 1/2. The identity has tr
  // = 3, so s = 4 and w = 1.
  if (tr > 0) {
    double s = std::sqrt(tr + 1) * 2;
    w = s / 4, x = (e(2, 1) - e(1, 2)) / s, y = (e(0, 2) - e(2, 0)) / s, z = (e(1, 0) - e(0, 1)) / s;
  } else if (m00 > m11 && m00 > m22) {
    // With tr ≤ 0 the largest diagonal element points to the largest of x, y and z, and s is four
    // times that component. A half turn about z has the diagonal −1, −1, 1 and reaches the last
    // branch: s = 4, z = 1, w = 0.
    double s = std::sqrt(1 + m00 - m11 - m22) * 2;
    w = (e(2, 1) - e(1, 2)) / s, x = s / 4, y = (e(0, 1) + e(1, 0)) / s, z = (e(0, 2) + e(2, 0)) / s;
  } else if (m11 > m22) {
    double s = std::sqrt(1 + m11 - m00 - m22) * 2;
    w = (e(0, 2) - e(2, 0)) / s, x = (e(0, 1) + e(1, 0)) / s, y = s / 4, z = (e(1, 2) + e(2, 1)) / s;
  } else {
    double s = std::sqrt(1 + m22 - m00 - m11) * 2;
    w = (e(1, 0) - e(0, 1)) / s, x = (e(0, 2) + e(2, 0)) / s, y = (e(1, 2) + e(2, 1)) / s, z = s / 4;
  }
  store<4>(out, dvec<4>{w, x, y, z});
}

bool all_finite(const dvec<16> &m) {
  // The cast matters: a double beyond float range would become infinite when stored, so it is
  // rejected here.
  return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite((float)v); });
}

// Stores a projection, or the identity where GL would refuse the volume.
void store_projection(float *out, const dvec<16> &m, bool valid) {
  // The callers have already built m when valid is looked at. A zero width has then divided to
  // infinity or NaN in m, and this test keeps those values out of the result.
  if (valid && all_finite(m))
    store<16>(out, m);
  else
    identity<4>(out);
}

} // namespace

extern "C" {

double zek_math_sqrt(double x) { return std::sqrt(x); }
double zek_math_sin(double x) { return std::sin(x); }
double zek_math_cos(double x) { return std::cos(x); }

// ---- vectors and quaternions: the element-wise family --------------------

#define ZEK_ELEMENTWISE(kind, N)                                                           \
  void zek_##kind##_add(float *out, const float *a, const float *b) { add<N>(out, a, b); } \
  void zek_##kind##_sub(float *out, const float *a, const float *b) { sub<N>(out, a, b); } \
  void zek_##kind##_scale(float *out, const float *a, float s) { scale<N>(out, a, s); }    \
  void zek_##kind##_div(float *out, const float *a, float s) { div<N>(out, a, s); }        \
  void zek_##kind##_negate(float *a) { negate<N>(a); }                                     \
  float zek_##kind##_normalize(float *a) { return normalize<N>(a); }                       \
  float zek_##kind##_mag(const float *a) { return mag<N>(a); }                             \
  float zek_##kind##_mag_sqr(const float *a) { return mag_sqr<N>(a); }                     \
  float zek_##kind##_dot(const float *a, const float *b) { return dot<N>(a, b); }          \
  void zek_##kind##_max(float *out, const float *a, const float *b) { max<N>(out, a, b); } \
  void zek_##kind##_min(float *out, const float *a, const float *b) { min<N>(out, a, b); } \
  int zek_##kind##_equal(const float *a, const float *b) { return equal<N>(a, b); }        \
  int zek_##kind##_not_equal(const float *a, const float *b) { return !equal<N>(a, b); }

// Adds what quaternions do not share with vectors. The accum forms pass a as both input and
// output, which the element-by-element helpers allow.
#define ZEK_VECTOR(kind, N)                                                                  \
  ZEK_ELEMENTWISE(kind, N)                                                                   \
  void zek_##kind##_mult(float *out, const float *a, const float *b) { mult<N>(out, a, b); } \
  void zek_##kind##_accum_add(float *a, const float *b) { add<N>(a, a, b); }                 \
  void zek_##kind##_accum_sub(float *a, const float *b) { sub<N>(a, a, b); }                 \
  void zek_##kind##_accum_scale(float *a, float s) { scale<N>(a, a, s); }                    \
  void zek_##kind##_lerp(float *out, float t, const float *a, const float *b) { lerp<N>(out, t, a, b); }

// quat takes the smaller macro because its product is not element-wise: zek_quat_mult is written
// out further down, and ZEK_VECTOR would define that name a second time.
ZEK_VECTOR(vec2, 2)
ZEK_VECTOR(vec3, 3)
ZEK_VECTOR(vec4, 4)
ZEK_ELEMENTWISE(quat, 4)

#undef ZEK_VECTOR
#undef ZEK_ELEMENTWISE

// ---- vec3 ------------------------------------------------------------------

void zek_vec3_madd(float *a, const float *b, float s) {
  for (int i = 0; i < 3; i++) a[i] = (float)((double)a[i] + (double)b[i] * s);
}

void zek_vec3_cross(float *out, const float *a, const float *b) {
  dvec<3> x = widen<3>(a), y = widen<3>(b);
  store<3>(out, dvec<3>{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]});
}

void zek_vec3_reflect(float *out, const float *a, const float *b) {
  // b need not have unit length, because k divides by its squared length. For a = (1, −1, 0) and b
  // = (0, 2, 0), nn = 4 and k = 2 · −2 / 4 = −1, so the result is (1, 1, 0). A zero or non-finite
  // b returns a unchanged.
  double nn = dot_d<3>(b, b);
  if (!(nn > 0) || !std::isfinite(nn)) {
    std::copy(a, a + 3, out);
    return;
  }
  double k = 2 * dot_d<3>(a, b) / nn;
  dvec<3> x = widen<3>(a), n = widen<3>(b);
  store<3>(out, dvec<3>{x[0] - k * n[0], x[1] - k * n[1], x[2] - k * n[2]});
}

void zek_vec3_orthogonalize(float *a, const float *b) {
  double nn = dot_d<3>(b, b);
  if (!(nn > 0) || !std::isfinite(nn)) return;
  // k · b is the part of a that lies along b, and b may have any usable length. For a = (3, 4, 0)
  // and b = (0, 2, 0), k = 8 / 4 = 2, which leaves (3, 0, 0).
  double k = dot_d<3>(a, b) / nn;
  for (int i = 0; i < 3; i++) a[i] = (float)((double)a[i] - k * b[i]);
}

void zek_vec3_orthonormalize(float *a, const float *b) {
  // The projection has to come first, since removing a component shortens a. If a was exactly
  // along b, a zero vector remains and normalize leaves it zero.
  zek_vec3_orthogonalize(a, b);
  normalize<3>(a);
}

void zek_vec3_cubemap_normal(float *out, long face, long x, long y, long size) {
  // A bad face or size yields the zero vector, which no valid face can produce. x and y are not
  // checked; values outside 0 to size − 1 give directions beyond the face's edge.
  if (face < 0 || face > 5 || size < 1) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // Texel centres in [-1, 1]: s across, t down the face.
  double s = 2 * ((double)x + 0.5) / (double)size - 1;
  // The half moves from a texel's corner to its centre: with size 2, indices 0 and 1 map to −0.5
  // and 0.5, and with size 1 the single texel maps to 0.
  double t = 2 * ((double)y + 0.5) / (double)size - 1;
  dvec<3> d;
  // Faces run +x, −x, +y, −y, +z, −z, the cube map order of GL. The range check above leaves just
  // face 5 for the default.
  switch (face) {
  case 0: d = {1, -t, -s}; break;
  case 1: d = {-1, -t, s}; break;
  case 2: d = {s, 1, t}; break;
  case 3: d = {s, -1, -t}; break;
  case 4: d = {s, -t, 1}; break;
  default: d = {-s, -t, -1}; break;
  }
  // One coordinate is 1 or −1 on each face, so the length is at least 1 and the divisions below
  // are defined.
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // + 0.0 turns the −0 of a negated zero coordinate into 0
  store<3>(out, dvec<3>{d[0] / len + 0.0, d[1] / len + 0.0, d[2] / len + 0.0});
}

// Treats v as a row vector, unlike zek_mat3_mult_vec3. For a pure rotation matrix this applies the
// inverse rotation.
void zek_vec3_mult_mat3(float *out, const float *v, const float *m) { vec_mult_mat<3>(out, v, m); }

void zek_vec4_mult_mat4(float *out, const float *v, const float *m) { vec_mult_mat<4>(out, v, m); }

// ---- quat ------------------------------------------------------------------

void zek_quat_mult(float *out, const float *a, const float *b) {
  // Components are copied first so that out may be a or b. The product is not commutative: as a
  // rotation, a · b turns by b first and then by a, matching the order of the matrix products.
  double aw = a[0], ax = a[1], ay = a[2], az = a[3];
  double bw = b[0], bx = b[1], by = b[2], bz = b[3];
  store<4>(out, dvec<4>{aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                        aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw});
}

// Flips x, y and z and keeps w at index 0. For a unit quaternion the conjugate is the inverse
// rotation.
void zek_quat_conj(float *q) { negate<3>(q + 1); }

void zek_quat_slerp(float *out, float t, const float *a, const float *b) {
  dvec<4> p = widen<4>(a), q = widen<4>(b);
  double lp = std::sqrt(dot_d<4>(a, a)), lq = std::sqrt(dot_d<4>(b, b));
  // If either length is zero or not finite, neither input is normalised, and the function falls
  // back to a plain linear blend without the final normalisation.
  bool unit = lp > 0 && lq > 0 && std::isfinite(lp) && std::isfinite(lq);
  if (unit)
    for (std::size_t i = 0; i < 4; i++) p[i] /= lp, q[i] /= lq;
  double c = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
  if (c < 0) { // q and −q are one rotation: take the shorter way
    c = -c;
    for (auto &e : q) e = -e;
  }
  // Linear weights are the default and remain in use for nearly equal rotations, where sin(th) is
  // close to 0. The threshold also keeps a c rounded slightly above 1 away from acos, which would
  // return NaN.
  double wp = 1 - t, wq = t;
  if (unit && c < 0.9995) {
    double th = std::acos(c), s = std::sin(th);
    // For rotations with c = 0 and t = 0.5, th is π/2 and both weights are sin(π/4) / 1 ≈ 0.7071,
    // so the result is already of unit length.
    wp = std::sin((1 - t) * th) / s;
    wq = std::sin(t * th) / s;
  }
  dvec<4> r;
  for (std::size_t i = 0; i < 4; i++) r[i] = wp * p[i] + wq * q[i];
  double lr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  // The linear weights cut across the arc and give a result slightly shorter than 1; this restores
  // the length.
  if (unit && lr > 0)
    for (auto &e : r) e /= lr;
  store<4>(out, r);
}

void zek_quat_from_axisangle(float *out, const float *axis, float angle) {
  dvec<3> n = widen<3>(axis);
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0) || !std::isfinite(len)) {
    store<4>(out, dvec<4>{1, 0, 0, 0});
    return;
  }
  // Half the angle goes into a quaternion, and dividing the sine by len normalises the axis in the
  // same step. For the axis (0, 0, 2) and angle π, s = 1/2, so z = 1 and w ≈ 0.
  double s = std::sin(angle / 2.0) / len;
  store<4>(out, dvec<4>{std::cos(angle / 2.0), n[0] * s, n[1] * s, n[2] * s});
}

void zek_quat_from_mat3(float *out, const float *m) { quat_from_rotation(out, m, 3); }
void zek_quat_from_mat4(float *out, const float *m) { quat_from_rotation(out, m, 4); }

// ---- mat3 ------------------------------------------------------------------

void zek_mat3_add(float *out, const float *a, const float *b) { add<9>(out, a, b); }
void zek_mat3_accum_add(float *a, const float *b) { add<9>(a, a, b); }
void zek_mat3_accum_sub(float *a, const float *b) { sub<9>(a, a, b); }
void zek_mat3_accum_scale(float *a, float s) { scale<9>(a, a, s); }
void zek_mat3_mult(float *out, const float *a, const float *b) { mat_mult<3>(out, a, b); }
void zek_mat3_mult_vec3(float *out, const float *m, const float *v) { mat_mult_vec<3>(out, m, v); }
void zek_mat3_negate(float *m) { negate<9>(m); }
void zek_mat3_transpose(float *m) { get_transpose<3>(m, m); }
void zek_mat3_get_transpose(float *out, const float *m) { get_transpose<3>(out, m); }

void zek_mat3_get_inverse(float *out, const float *m) {
  dvec<9> a = widen<9>(m);
  auto e = [&](std::size_t r, std::size_t c) { return a[at<3>(r, c)]; };
  dvec<9> adj;
  for (std::size_t r = 0; r < 3; r++)
    for (std::size_t c = 0; c < 3; c++) {
      // adj(r, c) is the cofactor of (c, r).
      std::size_t r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
      // Taking the indices cyclically builds the cofactor's sign into the order of the factors, so
      // no ±1 is needed. For r = 0, c = 1 this is e(2,1) · e(0,2) − e(2,2) · e(0,1), the negated
      // minor.
      adj[at<3>(r, c)] = e(r0, c0) * e(r1, c1) - e(r0, c1) * e(r1, c0);
    }
  // A singular matrix comes back as the identity, so the result alone does not show that the
  // inversion failed.
  store_inverse<3>(out, adj, det3(a));
}

float zek_mat3_determinant(const float *m) { return (float)det3(widen<9>(m)); }

void zek_mat3_get_col(float *out, long i, const float *m) { get_col<3>(out, i, m); }
void zek_mat3_set_col(float *m, long i, const float *v) { set_col<3>(m, i, v); }
void zek_mat3_get_row(float *out, long i, const float *m) { get_row<3>(out, i, m); }
void zek_mat3_set_row(float *m, long i, const float *v) { set_row<3>(m, i, v); }

void zek_mat3_from_mat4(float *out, const float *m) {
  std::array<float, 9> r;
  // Drops the translation and the bottom row. The elements are repacked from stride 4 to stride 3
  // through r, so out may be the start of m.
  for (std::size_t c = 0; c < 3; c++)
    for (std::size_t row = 0; row < 3; row++) r[at<3>(row, c)] = m[at<4>(row, c)];
  std::copy(r.begin(), r.end(), out);
}

void zek_mat3_from_quat(float *out, const float *q) { store<9>(out, quat_rotation(q)); }
void zek_mat3_from_axisangle(float *out, const float *axis, float angle) {
  store<9>(out, rotation(axis, angle));
}
void zek_mat3_from_uv(float *out, const float *u, const float *v) { store<9>(out, uv_rotation(u, v)); }

// ---- mat4 ------------------------------------------------------------------

void zek_mat4_add(float *out, const float *a, const float *b) { add<16>(out, a, b); }
void zek_mat4_accum_add(float *a, const float *b) { add<16>(a, a, b); }
void zek_mat4_mult(float *out, const float *a, const float *b) { mat_mult<4>(out, a, b); }
void zek_mat4_mult_vec4(float *out, const float *m, const float *v) { mat_mult_vec<4>(out, m, v); }
void zek_mat4_negate(float *m) { negate<16>(m); }
void zek_mat4_transpose(float *m) { get_transpose<4>(m, m); }
void zek_mat4_get_transpose(float *out, const float *m) { get_transpose<4>(out, m); }

void zek_mat4_get_inverse(float *out, const float *m) {
  dvec<16> a = widen<16>(m);
  auto e = [&](std::size_t r, std::size_t c) { return a[at<4>(r, c)]; };
  // Cofactor of (r, c): the signed determinant of the 3 × 3 left when row r
  // and column c are struck out.
  auto cofactor = [&](std::size_t r, std::size_t c) {
    // rs and cs list the rows and columns that survive; striking out row 1 gives rs = {0, 2, 3}.
    std::size_t rs[3], cs[3];
    for (std::size_t i = 0, k = 0; i < 4; i++)
      if (i != r) rs[k++] = i;
    for (std::size_t i = 0, k = 0; i < 4; i++)
      if (i != c) cs[k++] = i;
    dvec<9> minor;
    for (std::size_t j = 0; j < 3; j++)
      for (std::size_t i = 0; i < 3; i++) minor[at<3>(i, j)] = e(rs[i], cs[j]);
    return ((r + c) % 2 ? -1.0 : 1.0) * det3(minor);
  };
  dvec<16> adj;
  // The swapped arguments are deliberate in effect: the adjugate is the transpose of the cofactor
  // matrix.
  for (std::size_t r = 0; r < 4; r++)
    for (std::size_t c = 0; c < 4; c++) adj[at<4>(r, c)] = cofactor(c, r);
  double det = 0;
  // Expands the determinant along row 0. adj(c, 0) already holds the cofactor of (0, c), so no
  // minor is computed again.
  for (std::size_t c = 0; c < 4; c++) det += e(0, c) * adj[at<4>(c, 0)];
  store_inverse<4>(out, adj, det);
}

void zek_mat4_get_inverse_rot_trans(float *out, const float *m) {
  dvec<16> a = widen<16>(m), r{};
  // Transposing inverts the 3 × 3 part when its columns are perpendicular and of unit length. A
  // matrix with scale or shear needs zek_mat4_get_inverse instead.
  for (std::size_t c = 0; c < 3; c++)
    for (std::size_t row = 0; row < 3; row++) r[at<4>(row, c)] = a[at<4>(c, row)];
  // The new translation is the old one turned by the inverse rotation and negated, so it needs the
  // transposed part finished above. With no rotation, (1, 2, 3) becomes (−1, −2, −3).
  for (std::size_t row = 0; row < 3; row++)
    r[at<4>(row, 3)] = -(r[at<4>(row, 0)] * a[12] + r[at<4>(row, 1)] * a[13] + r[at<4>(row, 2)] * a[14]);
  r[15] = 1;
  store<16>(out, r);
}

void zek_mat4_get_translation(float *out, const float *m) { std::copy(m + 12, m + 15, out); }
void zek_mat4_set_translation(float *m, const float *v) { std::copy(v, v + 3, m + 12); }

// The scale is read as the lengths of the first three columns, so signs are lost: a column (0, −2,
// 0) reports 2.
void zek_mat4_get_scale(float *out, const float *m) {
  float r[3];
  for (int c = 0; c < 3; c++) r[c] = mag<3>(m + 4 * c);
  std::copy(r, r + 3, out);
}

// Replaces the scale instead of multiplying it: a column (0, 3, 0) with v[1] = 6 becomes (0, 6,
// 0). A negative value reverses the column. Setting 0 erases its direction, so a later call takes
// the else branch and starts again from the coordinate axis.
void zek_mat4_set_scale(float *m, const float *v) {
  for (int c = 0; c < 3; c++) {
    float *col = m + 4 * c;
    double len = std::sqrt(dot_d<3>(col, col));
    if (len > 0 && std::isfinite(len)) {
      for (int r = 0; r < 3; r++) col[r] = (float)(col[r] * (v[c] / len));
    } else {
      for (int r = 0; r < 3; r++) col[r] = r == c ? v[c] : 0.0f;
    }
  }
}

void zek_mat4_get_col(float *out, long i, const float *m) { get_col<4>(out, i, m); }
void zek_mat4_set_col(float *m, long i, const float *v) { set_col<4>(m, i, v); }
void zek_mat4_get_row(float *out, long i, const float *m) { get_row<4>(out, i, m); }
void zek_mat4_set_row(float *m, long i, const float *v) { set_row<4>(m, i, v); }

void zek_mat4_from_mat3(float *out, const float *m) { mat4_from_3(out, widen<9>(m)); }
void zek_mat4_from_quat(float *out, const float *q) { mat4_from_3(out, quat_rotation(q)); }
void zek_mat4_from_axisangle(float *out, const float *axis, float angle) {
  mat4_from_3(out, rotation(axis, angle));
}
void zek_mat4_from_uv(float *out, const float *u, const float *v) { mat4_from_3(out, uv_rotation(u, v)); }

void zek_mat4_look_at(float *out, const float *eye, const float *center, const float *up) {
  dvec<3> e = widen<3>(eye), f, u = widen<3>(up), s;
  for (std::size_t i = 0; i < 3; i++) f[i] = (double)center[i] - e[i];
  auto unit = [](dvec<3> &v) {
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0 && std::isfinite(l))
      for (auto &x : v) x /= l;
  };
  auto cross = [](const dvec<3> &a, const dvec<3> &b) {
    return dvec<3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto dot3 = [](const dvec<3> &a, const dvec<3> &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // The order matters: f must have unit length before the cross products, and s before u is
  // formed. u then needs no normalising, being the product of two perpendicular unit vectors. up
  // may lean towards f but must not be parallel to it, or s has no direction.
  unit(f);
  s = cross(f, u);
  unit(s);
  u = cross(s, f);
  // The rows are s, u and −f, so the view looks down −z, and the last column moves the eye to the
  // origin. With the eye at (0, 0, 5) looking at the origin and up along y, f = (0, 0, −1) and the
  // z translation is −5.
  store<16>(out, dvec<16>{s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot3(s, e),
                          -dot3(u, e), dot3(f, e), 1});
}

void zek_mat4_ortho(float *out, float l, float r, float b, float t, float n, float f) {
  // Maps the box to −1..1 on each axis, with z = −n going to −1 and z = −f to 1. For l = −2 and r
  // = 2, w = 4 and x is scaled by 0.5. Reversed bounds are accepted and mirror the axis; equal
  // ones give the identity.
  double w = (double)r - l, h = (double)t - b, d = (double)f - n;
  store_projection(out,
                   dvec<16>{2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, -2 / d, 0, -((double)r + l) / w,
                            -((double)t + b) / h, -((double)f + n) / d, 1},
                   w != 0 && h != 0 && d != 0);
}

void zek_mat4_frustum(float *out, float l, float r, float b, float t, float n, float f) {
  // The −1 at index 11 puts −z into w, which makes the later division shrink distant points. With
  // n = 1 and f = 3, z = −1 gives −1 / 1 and z = −3 gives 3 / 3, the two ends of the depth range.
  double w = (double)r - l, h = (double)t - b, d = (double)f - n;
  store_projection(out,
                   dvec<16>{2.0 * n / w, 0, 0, 0, 0, 2.0 * n / h, 0, 0, ((double)r + l) / w,
                            ((double)t + b) / h, -((double)f + n) / d, -1, 0, 0, -2.0 * f * n / d, 0},
                   n > 0 && f > 0 && w != 0 && h != 0 && d != 0);
}

void zek_mat4_perspective(float *out, float fovy, float aspect, float n, float f) {
  // fovy is the full vertical angle in degrees; π / 360 converts and halves it at once, so 90
  // gives π/4 and c ≈ 1. d is n − f here, the reverse of zek_mat4_frustum, which is why the depth
  // terms below carry no minus sign.
  double half = (double)fovy * (std::numbers::pi / 360.0), sine = std::sin(half), d = (double)n - f;
  double c = std::cos(half) / sine;
  store_projection(out,
                   dvec<16>{c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, ((double)f + n) / d, -1, 0, 0,
                            2.0 * f * n / d, 0},
                   sine != 0 && aspect != 0 && d != 0);
}

} // extern "C"
