// matrix_kernels.cpp: typed row loops of the matrix operators, written for the compiler to
// vectorise (one loop per type and operation, the operation chosen outside the loop).
#include "video/matrix_kernels.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::detail {
namespace {

// The host's store of a double into an integer element: toward zero, saturating, NaN as 0.
inline uint8_t store_u8(double v) { return v >= 0 ? (v <= 255 ? (uint8_t)(int)v : (uint8_t)255) : (uint8_t)0; }
// Both range tests are false for NaN, which the last line turns into 0. So -2.7 gives -2, 3e9
// gives INT32_MAX and -3e9 gives INT32_MIN. Testing before the cast matters, since casting a
// double outside int32_t's range is undefined.
inline int32_t store_i32(double v) {
  if (v >= -2147483648.0) return v <= 2147483647.0 ? (int32_t)v : INT32_MAX;
  return v != v ? 0 : INT32_MIN;
}
// Lets generic loops name the element type alone; the integer versions saturate, the floating ones
// just convert.
template <class T> inline T store(double v);
template <> inline uint8_t store<uint8_t>(double v) { return store_u8(v); }
template <> inline int32_t store<int32_t>(double v) { return store_i32(v); }
template <> inline float store<float>(double v) { return (float)v; }
template <> inline double store<double>(double v) { return v; }

// The operation on doubles, as every type once computed it.
template <op_kind K> inline double apply_double(double a, double b, bool integral) {
  // K is a template argument, so the choice is made at compile time and no branch on the operation
  // is left in the loops.
  if constexpr (K == op_kind::add) return a + b;
  else if constexpr (K == op_kind::sub) return a - b;
  else if constexpr (K == op_kind::mul) return a * b;
  else if constexpr (K == op_kind::div) return integral && b == 0 ? 0 : a / b; // no division by zero in integers
  else if constexpr (K == op_kind::min) return a < b ? a : b;
  else if constexpr (K == op_kind::max) return a > b ? a : b;
  else return std::fabs(a);
}

// The same in a wider integer W, then saturated into T's range (min and max need no widening).
template <op_kind K, class W> inline W apply_int(W a, W b) {
  // W must hold the unclamped result: int does for bytes (255 * 255 = 65025), and int64_t for
  // 32-bit values, where the abs of INT32_MIN is 2147483648. Division has no branch and would land
  // in the abs one, so callers send it through apply_double.
  if constexpr (K == op_kind::add) return a + b;
  else if constexpr (K == op_kind::sub) return a - b;
  else if constexpr (K == op_kind::mul) return a * b;
  else if constexpr (K == op_kind::min) return a < b ? a : b;
  else if constexpr (K == op_kind::max) return a > b ? a : b;
  else return a < 0 ? -a : a;
}

// Floats compute in their own type: + - * / of two floats rounded once to float equal the same
// done in double and rounded to float, and min, max and abs pick or flip a value.
template <op_kind K, class F> inline F apply_float(F a, F b) {
  // For min and max a false comparison picks b, so with NaN the order counts: min(NaN, 1) gives 1
  // and min(1, NaN) gives NaN.
  if constexpr (K == op_kind::add) return a + b;
  else if constexpr (K == op_kind::sub) return a - b;
  else if constexpr (K == op_kind::mul) return a * b;
  else if constexpr (K == op_kind::div) return a / b;
  else if constexpr (K == op_kind::min) return a < b ? a : b;
  else if constexpr (K == op_kind::max) return a > b ? a : b;
  else return std::fabs(a);
}

// ---- two rows -----------------------------------------------------------------------
// Saturating byte sums and differences, 16 at a time where the machine has them; from start on.
template <bool Add> long u8_saturate(const uint8_t *a, const uint8_t *b, uint8_t *out, long n) {
  // Returns how many elements are done, and the caller finishes from there. With 35 elements the
  // SSE2 loop does 32 and leaves 3; without SSE2 it returns 0 and the caller does them all.
  long i = 0;
#if defined(__SSE2__)
  // The bound i + 16 <= n keeps the loads and stores inside the rows, and the unaligned forms let
  // a row start at any address.
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128((const __m128i *)(a + i)), y = _mm_loadu_si128((const __m128i *)(b + i));
    _mm_storeu_si128((__m128i *)(out + i), Add ? _mm_adds_epu8(x, y) : _mm_subs_epu8(x, y));
  }
#endif
  return i;
}

template <op_kind K> void u8_rows(const uint8_t *a, const uint8_t *b, uint8_t *out, long n) {
  if constexpr (K == op_kind::add || K == op_kind::sub) {
    // The scalar tail has to clamp just as the vector part does, or a value would depend on its
    // place in the row: 200 + 100 gives 255 and 50 - 80 gives 0 in both.
    for (long i = u8_saturate<K == op_kind::add>(a, b, out, n); i < n; i++) {
      int s = apply_int<K, int>(a[i], b[i]);
      out[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255
                                             : s);
    }
  } else if constexpr (K == op_kind::div) {
    // Goes through double, so the quotient is cut toward zero and a zero divisor gives 0: 7 / 2 is
    // 3, 7 / 0 is 0.
    for (long i = 0; i < n; i++) out[i] = store_u8(apply_double<K>(a[i], b[i], true));
  } else if constexpr (K == op_kind::abs) {
    // Bytes have no sign, so abs is a copy; in place there is nothing to do, and memcpy must not
    // be given overlapping ranges.
    if (out != a) std::memcpy(out, a, (size_t)n);
  } else if constexpr (K == op_kind::min || K == op_kind::max) {
    // The result is one of the two operands, so it needs neither widening nor a clamp.
    for (long i = 0; i < n; i++) out[i] = apply_int<K, uint8_t>(a[i], b[i]);
  } else {
    for (long i = 0; i < n; i++) {
      int s = apply_int<K, int>(a[i], b[i]);
      out[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255
                                             : s);
    }
  }
}

template <op_kind K> void i32_rows(const int32_t *a, const int32_t *b, int32_t *out, long n) {
  if constexpr (K == op_kind::div) {
    // A double holds every int32_t exactly. INT32_MIN / -1 comes out as 2147483648.0 and saturates
    // to INT32_MAX, where an integer division would overflow.
    for (long i = 0; i < n; i++) out[i] = store_i32(apply_double<K>(a[i], b[i], true));
  } else if constexpr (K == op_kind::min || K == op_kind::max) {
    for (long i = 0; i < n; i++) out[i] = apply_int<K, int32_t>(a[i], b[i]);
  } else {
    for (long i = 0; i < n; i++) {
      // Widened first, so that 2147483647 + 1 is seen as too large and clamped, not overflowed.
      int64_t s = apply_int<K, int64_t>(a[i], b[i]);
      out[i] = (int32_t)(s < INT32_MIN ? INT32_MIN : s > INT32_MAX ? INT32_MAX
                                                                   : s);
    }
  }
}

template <op_kind K, class F> void float_rows(const F *a, const F *b, F *out, long n) {
  // b[i] is read even for abs, which ignores its value, so b has to point at n readable elements
  // in each case.
  for (long i = 0; i < n; i++) out[i] = apply_float<K, F>(a[i], b[i]);
}

// Turns the run-time element type into typed pointers once per row. n counts elements, that is
// cells times planes, not bytes.
template <op_kind K> void rows_of(element e, const void *a, const void *b, void *out, long n) {
  switch (e) {
  case element::u8: u8_rows<K>((const uint8_t *)a, (const uint8_t *)b, (uint8_t *)out, n); break;
  case element::i32: i32_rows<K>((const int32_t *)a, (const int32_t *)b, (int32_t *)out, n); break;
  case element::f32: float_rows<K, float>((const float *)a, (const float *)b, (float *)out, n); break;
  case element::f64: float_rows<K, double>((const double *)a, (const double *)b, (double *)out, n); break;
  }
}

// ---- a row and the operator's value ---------------------------------------------------
// char with whole values: the values clamped to [-256, 256] give every result the real value
// gives, and stay in 16 bits. + and - take them as two rows of bytes after the n values, the
// part above 0 and the part below (one of them 0): a + v = (a +sat up) -sat down.
template <op_kind K> void u8_exact(const uint8_t *a, const int16_t *row, long row_n, long start, uint8_t *out, long n) {
  // start is the place in the prepared row at which this piece begins; it shifts the 16-bit values
  // and both byte rows alike.
  const int16_t *v = row + start;
  if constexpr (K == op_kind::add || K == op_kind::sub) {
    // The up bytes begin after all row_n 16-bit values and the down bytes row_n further on. With
    // row_n 8, up is at byte 16 and down at byte 24. The offsets use the full row length, not n,
    // which may be shorter.
    const uint8_t *up = (const uint8_t *)(row + row_n) + start, *down = up + row_n;
    // Taking v away is adding -v, so the two parts change places.
    if (K == op_kind::sub) std::swap(up, down);
    long i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
      __m128i x = _mm_loadu_si128((const __m128i *)(a + i));
      // As one part is 0, just one of the two steps changes a byte. For a = 100 and v = -130,
      // adding 0 leaves 100 and taking 130 stops at 0.
      x = _mm_adds_epu8(x, _mm_loadu_si128((const __m128i *)(up + i)));
      _mm_storeu_si128((__m128i *)(out + i), _mm_subs_epu8(x, _mm_loadu_si128((const __m128i *)(down + i))));
    }
#endif
    for (; i < n; i++) {
      // The tail uses the 16-bit values themselves; sums and differences stay between -256 and
      // 511, so int16_t holds them.
      int16_t s = apply_int<K, int16_t>(a[i], v[i]);
      out[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255
                                             : s);
    }
  } else if constexpr (K == op_kind::mul) {
    for (long i = 0; i < n; i++) {
      // Needs int: 255 * 256 is 65280, past int16_t. The clamp of v to 256 loses nothing here,
      // since any a of 1 or more then already reaches 255 and 0 stays 0.
      int s = a[i] * v[i];
      out[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255
                                             : s);
    }
  } else {
    for (long i = 0; i < n; i++) {
      // Handles min and max, where v may lie outside a byte's range: min(10, -5) is -5 and is
      // stored as 0, max(10, 256) is stored as 255.
      int16_t s = apply_int<K, int16_t>(a[i], v[i]);
      out[i] = (uint8_t)(s < 0 ? 0 : s > 255 ? 255
                                             : s);
    }
  }
}

// Computes in double because a float can't hold every int32_t (16777217 is one it can't), then
// stores through the saturating conversion. For bytes, 101 * 0.5 is 50.5 and is stored as 50.
template <op_kind K, class T> void double_value(const T *a, const float *v, T *out, long n, bool integral) {
  for (long i = 0; i < n; i++) out[i] = store<T>(apply_double<K>(a[i], v[i], integral));
}

template <op_kind K> void value_of(const value_row &value, const void *a, void *out) {
  long n = value.n;
  // Means something just for rows filled with floats; the exact byte case and the double case
  // below read value.v as their own types.
  const float *vf = (const float *)value.v + value.start;
  switch (value.e) {
  case element::u8:
    if constexpr (K == op_kind::abs) {
      // abs takes no value, so the row isn't read.
      if (out != a) std::memcpy(out, a, (size_t)n);
    } else if (value.exact && K != op_kind::div) {
      // The K test is an ordinary condition, so u8_exact is instantiated for division as well, but
      // it is never run for it.
      u8_exact<K>((const uint8_t *)a, (const int16_t *)value.v, value.row, value.start, (uint8_t *)out, n);
    } else {
      // Takes byte rows whose values aren't marked exact, and all byte division; both are filled
      // as floats.
      double_value<K, uint8_t>((const uint8_t *)a, vf, (uint8_t *)out, n, true);
    }
    break;
  case element::i32:
    // There is no exact form for 32-bit integers; their row is floats whatever the flag says.
    double_value<K, int32_t>((const int32_t *)a, vf, (int32_t *)out, n, true);
    break;
  case element::f32: float_rows<K, float>((const float *)a, vf, (float *)out, n); break;
  case element::f64:
    float_rows<K, double>((const double *)a, (const double *)value.v + value.start, (double *)out, n);
    break;
  }
}

// ---- noise ------------------------------------------------------------------------------
constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

// The SplitMix64 output function: each xor-shift and multiply can be undone, so different inputs
// give different words.
inline uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Word j depends on base and j alone, with no state carried from word to word, so a row can begin
// anywhere in the stream. The arithmetic is unsigned and wraps.
inline uint64_t word(uint64_t base, uint64_t j) { return mix(base + (j + 1) * golden); }

// Has to agree with k in noise_of and with the layout in noise_words_of. A float or int32_t takes
// half a word, a double a whole one.
constexpr long per_word(element e) { return e == element::u8 ? 8 : e == element::f64 ? 1
                                                                                     : 2; }

// Part p of word w for an element of e.
template <class T> inline T part(uint64_t w, long p);
// Part 0 is the lowest byte.
template <> inline uint8_t part<uint8_t>(uint64_t w, long p) { return (uint8_t)(w >> (8 * p)); }
// Part 0 is the high half, part 1 the low one. The shift drops a bit, so the result is never
// negative.
template <> inline int32_t part<int32_t>(uint64_t w, long p) { return (int32_t)((p ? (uint32_t)w : (uint32_t)(w >> 32)) >> 1); }
template <> inline float part<float>(uint64_t w, long p) {
  // Part 0 takes bits 40 to 63 and part 1 bits 8 to 31. A float holds 24 bits exactly, so the
  // largest result is 16777215 / 16777216 and rounding can't bring it up to 1.
  return (float)(p ? (w >> 8) & 0xFFFFFF : w >> 40) * (1.0f / 16777216.0f);
}
// Uses the top 53 bits, which a double holds exactly, so the result is at least 0 and below 1.
template <> inline double part<double>(uint64_t w, long) { return (double)(w >> 11) * (1.0 / 9007199254740992.0); }

// Whole words, count of them from word j0: element p of each is part<T>(v, p), stored with
// conversions the compiler vectorises (the parts fit in 32 and 63 bits, so the signed
// conversions give the same values).
template <class T> inline void noise_words_of(uint64_t base, uint64_t j0, T *o, long count) {
  // Has to give exactly what part gives, since noise_of uses part for the ends of a row and this
  // loop for the middle.
  for (long w = 0; w < count; w++) {
    uint64_t v = word(base, j0 + (uint64_t)w);
    if constexpr (sizeof(T) == 1 && std::endian::native == std::endian::little) {
      std::memcpy(o + w * 8, &v, 8); // byte p is v >> 8p
    } else if constexpr (sizeof(T) == 1) {
      for (long p = 0; p < 8; p++) o[w * 8 + p] = part<T>(v, p);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      o[w * 2] = (int32_t)((uint32_t)(v >> 32) >> 1);
      o[w * 2 + 1] = (int32_t)((uint32_t)v >> 1);
    } else if constexpr (std::is_same_v<T, float>) {
      o[w * 2] = (float)(int32_t)(v >> 40) * (1.0f / 16777216.0f);
      o[w * 2 + 1] = (float)(int32_t)((v >> 8) & 0xFFFFFF) * (1.0f / 16777216.0f);
    } else {
      o[w] = (double)(int64_t)(v >> 11) * (1.0 / 9007199254740992.0);
    }
  }
}

// The generator's two 64-bit multiplies vectorise only with AVX-512 (vpmullq): a copy built
// for it is chosen at load time where the processor has it. Not under ThreadSanitizer, whose
// runtime is not up yet when the loader picks the copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TAVO_NOISE_CLONES __attribute__((target_clones("arch=x86-64-v4", "default")))
#else
#define TAVO_NOISE_CLONES
#endif
// One plain function per element type, so that each can carry the clones attribute; all share the
// template's loop.
TAVO_NOISE_CLONES void noise_words_u8(uint64_t base, uint64_t j0, uint8_t *o, long count) { noise_words_of(base, j0, o, count); }
TAVO_NOISE_CLONES void noise_words_i32(uint64_t base, uint64_t j0, int32_t *o, long count) { noise_words_of(base, j0, o, count); }
TAVO_NOISE_CLONES void noise_words_f32(uint64_t base, uint64_t j0, float *o, long count) { noise_words_of(base, j0, o, count); }
TAVO_NOISE_CLONES void noise_words_f64(uint64_t base, uint64_t j0, double *o, long count) { noise_words_of(base, j0, o, count); }
// These overloads pick the function from the pointer's type, so noise_of can stay generic.
inline void whole_words(uint64_t base, uint64_t j0, uint8_t *o, long count) { noise_words_u8(base, j0, o, count); }
inline void whole_words(uint64_t base, uint64_t j0, int32_t *o, long count) { noise_words_i32(base, j0, o, count); }
inline void whole_words(uint64_t base, uint64_t j0, float *o, long count) { noise_words_f32(base, j0, o, count); }
inline void whole_words(uint64_t base, uint64_t j0, double *o, long count) { noise_words_f64(base, j0, o, count); }

// out[i] is element e0 + i of the stream for base. A row made in pieces therefore equals the same
// row made in one go, provided each piece passes its own e0.
template <class T> void noise_of(uint64_t base, uint64_t e0, T *out, long n) {
  constexpr long k = sizeof(T) == 1 ? 8 : sizeof(T) == 8 ? 1
                                                         : 2;
  // For bytes with e0 = 5 and n = 20, the head is elements 5 to 7, then two whole words give 8 to
  // 23, and the tail is element 24, part 0 of word 3.
  long i = 0;
  // The head, up to a word's start; then whole words; then the tail.
  for (; i < n && (e0 + (uint64_t)i) % k; i++) out[i] = part<T>(word(base, (e0 + (uint64_t)i) / k), (long)((e0 + (uint64_t)i) % k));
  // Is 0 when the row ends within its head or is shorter than a word; the tail then does what is
  // left.
  long words = (n - i) / k;
  // After the head e0 + i is a multiple of k, so the division gives the exact word to start from.
  whole_words(base, (e0 + (uint64_t)i) / k, out + i, words);
  for (i += words * k; i < n; i++) out[i] = part<T>(word(base, (e0 + (uint64_t)i) / k), (long)((e0 + (uint64_t)i) % k));
}

// ---- conversion --------------------------------------------------------------------------
template <class From, class To> inline To convert_one(From a) {
  constexpr bool is_float_from = std::is_floating_point_v<From>, is_float_to = std::is_floating_point_v<To>;
  if constexpr (std::is_same_v<From, To>) {
    return a;
  } else if constexpr (std::is_same_v<From, uint8_t> && is_float_to) {
    // Maps 0..255 onto 0..1, so 255 becomes exactly 1.
    return (To)(a / 255.0);
  } else if constexpr (is_float_from && std::is_same_v<To, uint8_t>) {
    double v = (double)a * 255.0;
    // The reverse scaling, rounded to nearest: 0.5 gives 127.5 and is stored as 128. Testing
    // against 254.5 before the cast keeps large values at 255, and NaN fails the first test and
    // gives 0.
    return v >= 0 ? (v < 254.5 ? (uint8_t)(int)(v + 0.5) : (uint8_t)255) : (uint8_t)0;
  } else if constexpr (std::is_same_v<From, int32_t> && std::is_same_v<To, uint8_t>) {
    return a < 0 ? (uint8_t)0 : a > 255 ? (uint8_t)255
                                        : (uint8_t)a; // as store_u8 of the exact double
  } else {
    // The remaining pairs keep the number unscaled: a float of 0.9 becomes the int32_t 0, and a
    // byte of 200 becomes the int32_t 200.
    return store<To>((double)a);
  }
}

template <class From, class To> void convert_of(const From *in, long pin, To *out, long pout, long cells) {
  if (pin == pout) {
    // The same planes: one run of elements, which the compiler vectorises.
    long n = cells * pin;
    for (long i = 0; i < n; i++) out[i] = convert_one<From, To>(in[i]);
    return;
  }
  // Input planes beyond the output's are dropped. From 4 planes to 2 the first two are kept; from
  // 1 to 4 the last three are set to 0.
  long common = pin < pout ? pin : pout;
  for (long c = 0; c < cells; c++) {
    const From *a = in + c * pin;
    To *o = out + c * pout;
    for (long j = 0; j < common; j++) o[j] = convert_one<From, To>(a[j]);
    for (long j = common; j < pout; j++) o[j] = 0;
  }
}

// The second half of the choice of types: From is settled by convert_row, and this picks To, so
// each pair gets a loop of its own.
template <class From> void convert_from(const From *in, long pin, element to, long pout, void *out, long cells) {
  switch (to) {
  case element::u8: convert_of(in, pin, (uint8_t *)out, pout, cells); break;
  case element::i32: convert_of(in, pin, (int32_t *)out, pout, cells); break;
  case element::f32: convert_of(in, pin, (float *)out, pout, cells); break;
  case element::f64: convert_of(in, pin, (double *)out, pout, cells); break;
  }
}

} // namespace

// Chooses the operation, then rows_of the element type, both once per row and outside the loops.
void op_rows(element e, op_kind k, const void *a, const void *b, void *out, long n) {
  switch (k) {
  case op_kind::add: rows_of<op_kind::add>(e, a, b, out, n); break;
  case op_kind::sub: rows_of<op_kind::sub>(e, a, b, out, n); break;
  case op_kind::mul: rows_of<op_kind::mul>(e, a, b, out, n); break;
  case op_kind::div: rows_of<op_kind::div>(e, a, b, out, n); break;
  case op_kind::min: rows_of<op_kind::min>(e, a, b, out, n); break;
  case op_kind::max: rows_of<op_kind::max>(e, a, b, out, n); break;
  // Passes a twice, so the caller's b isn't touched for abs, while the loops that load b[i] still
  // have something to read.
  case op_kind::abs: rows_of<op_kind::abs>(e, a, a, out, n); break;
  }
}

long value_row_bytes(element e, op_kind k, bool exact, long n) {
  // The exact layout takes 4 bytes an element: an int16_t, an up byte and a down byte, so 10
  // elements need 40. The condition has to match the one in fill_value_row, or the row would be
  // filled past its end or in another layout.
  if (e == element::u8 && exact && k != op_kind::div) return n * (long)(sizeof(int16_t) + 2);
  return n * (e == element::f64 ? 8 : 4);
}

// Prepares the operator's values once, laid out as the loops behind op_value_row read them; v
// needs the room value_row_bytes gives for the same arguments.
void fill_value_row(element e, op_kind k, bool exact, const float *val, long count, long planes, long n, void *v) {
  auto value = [&](long i) -> double {
    if (count <= 0) return 0;
    // Element i belongs to plane i % planes, so a row starts at plane 0 and planes must be above
    // 0. The last value serves the planes left over: values 1 and 2 over 4 planes give 1, 2, 2, 2
    // and then 1 again.
    long j = i % planes;
    return val[j < count ? j : count - 1];
  };
  if (e == element::u8 && exact && k != op_kind::div) {
    auto *up = (uint8_t *)((int16_t *)v + n), *down = up + n;
    for (long i = 0; i < n; i++) {
      double x = value(i);
      int16_t c = (int16_t)(x < -256 ? -256 : x > 256 ? 256
                                                      : x);
      ((int16_t *)v)[i] = c;
      // 256 doesn't fit a byte, but adding 255 already takes any byte to 255, so the part is
      // capped there. A value of 40 gives up 40 and down 0; -300 is clamped to -256 and gives up 0
      // and down 255.
      up[i] = (uint8_t)(c > 255 ? 255 : c > 0 ? c
                                              : 0);
      down[i] = (uint8_t)(c < -255 ? 255 : c < 0 ? -c
                                                 : 0);
    }
  } else if (e == element::f64) {
    for (long i = 0; i < n; i++) ((double *)v)[i] = value(i);
  } else {
    for (long i = 0; i < n; i++) ((float *)v)[i] = (float)value(i);
  }
}

// Expects the row to have been filled for the same element, operation and exact flag that value
// holds, since those decide how its bytes are read.
void op_value_row(const value_row &value, const void *a, void *out) {
  switch (value.k) {
  case op_kind::add: value_of<op_kind::add>(value, a, out); break;
  case op_kind::sub: value_of<op_kind::sub>(value, a, out); break;
  case op_kind::mul: value_of<op_kind::mul>(value, a, out); break;
  case op_kind::div: value_of<op_kind::div>(value, a, out); break;
  case op_kind::min: value_of<op_kind::min>(value, a, out); break;
  case op_kind::max: value_of<op_kind::max>(value, a, out); break;
  case op_kind::abs: value_of<op_kind::abs>(value, a, out); break;
  }
}

// Rounds up, so a word used in part counts whole: 17 bytes take 3 words, and 0 elements take none.
uint64_t noise_words(element e, uint64_t n) { return (n + (uint64_t)per_word(e) - 1) / (uint64_t)per_word(e); }

// The result rests on base and e0 alone, so rows may be made in any order.
void noise_row(element e, uint64_t base, uint64_t e0, void *out, long n) {
  switch (e) {
  case element::u8: noise_of(base, e0, (uint8_t *)out, n); break;
  case element::i32: noise_of(base, e0, (int32_t *)out, n); break;
  case element::f32: noise_of(base, e0, (float *)out, n); break;
  case element::f64: noise_of(base, e0, (double *)out, n); break;
  }
}

// cells counts cells, not elements as n does in the other row functions; each side's plane count
// is applied further down, in convert_of.
void convert_row(element from, long planes_in, const void *in, element to, long planes_out, void *out, long cells) {
  switch (from) {
  case element::u8: convert_from((const uint8_t *)in, planes_in, to, planes_out, out, cells); break;
  case element::i32: convert_from((const int32_t *)in, planes_in, to, planes_out, out, cells); break;
  case element::f32: convert_from((const float *)in, planes_in, to, planes_out, out, cells); break;
  case element::f64: convert_from((const double *)in, planes_in, to, planes_out, out, cells); break;
  }
}

} // namespace tavo::detail
