// matrix_kernels.h: the inner loops of the host's matrix operators, one row of elements at a time.
//
// A row here is a run of n elements of one type, packed (cells of dimension 0 one after another,
// planes inside each cell). Every kernel works in the matrix's own type where that gives the
// same result as reading each element as a double, applying the operation and storing it back
// with the host's rule (integer types truncate toward zero and saturate, NaN stores as 0); where
// it would not (a fraction added to a char, a division), it computes in doubles. Pointers must be
// aligned for their type; an output may be the same row as an input but must not overlap it
// otherwise.
#ifndef TAVO_VIDEO_MATRIX_KERNELS_H
#define TAVO_VIDEO_MATRIX_KERNELS_H

#include <cstdint>

namespace tavo::detail {

enum class element { u8,
                     i32,
                     f32,
                     f64 }; // char, long, float32, float64
enum class op_kind { add,
                     sub,
                     mul,
                     div,
                     min,
                     max,
                     abs };

// How many bytes an element of e takes.
constexpr long element_size(element e) { return e == element::u8 ? 1 : e == element::f64 ? 8
                                                                                         : 4; }

// out[i] = a[i] op b[i], for two rows of the same type (b unused by abs).
void op_rows(element e, op_kind k, const void *a, const void *b, void *out, long n);

// A row's worth of the operator's value: one number per plane, repeated cell after cell, laid
// out as fill_value_row makes it for the type, and the part of the row a call takes.
struct value_row {
  element e;
  op_kind k;
  bool exact;    // char: every value a whole number, so the kernel stays in integers
  long row;      // elements of the whole row
  const void *v; // what fill_value_row made for row elements
  long start, n; // the elements taken: start to start + n - 1
};
// How many bytes value_row's values take for n elements of e with op k.
long value_row_bytes(element e, op_kind k, bool exact, long n);
// Fills v with the plane values repeated over n elements (planes values, the last repeated past count).
void fill_value_row(element e, op_kind k, bool exact, const float *val, long count, long planes, long n, void *v);
// out[i] = a[i] op value[start + i], for i < n.
void op_value_row(const value_row &value, const void *a, void *out);

// Noise: element index e0 + i of a matrix (cells in index order, planes inside) for i < n,
// from 64-bit words w(j) = mix(base + (j + 1) * golden): bytes take one eighth of a word,
// longs (0 to 2^31 - 1) and float32s (24 bits, [0, 1)) half, float64s (53 bits, [0, 1)) one.
void noise_row(element e, uint64_t base, uint64_t e0, void *out, long n);
// Words of the stream that n elements of e use.
uint64_t noise_words(element e, uint64_t n);

// Conversion of one row of cells: planes_in planes of from into planes_out planes of to, cells
// cells; planes past the input's are 0. char 0 to 255 and floats 0 to 1 scale into each other
// (a float to char rounds to nearest, clamped, NaN as 0); other pairs keep the value, integer
// results truncating and saturating as the operators do.
void convert_row(element from, long planes_in, const void *in, element to, long planes_out, void *out, long cells);

} // namespace tavo::detail

#endif
