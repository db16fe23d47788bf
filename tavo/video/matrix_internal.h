// matrix_internal.h: what the host's matrix operators and boxes share with the matrices.
#ifndef TAVO_VIDEO_MATRIX_INTERNAL_H
#define TAVO_VIDEO_MATRIX_INTERNAL_H

#include "core/console.h"
#include "video/start.h"
#include "host/zek_matrix.h"

#include <cstdlib>
#include <cstring>
#include <span>

struct matrix_rec {
  t_tavo_object ob;
  t_zek_matrix_info info;
  char *data; // own data, or a view's pointer into another matrix's (flags say which)
  long lock;
};

namespace tavo {
// Reads the atoms [name] planecount type dim0 [dim1 ...] (each may be left off from the end)
// into a description; false, with a console error naming what, when they make no matrix.
bool matrix_info_from_atoms(long ac, const atom *av, t_zek_matrix_info *info, symbol **name, const char *what);
// A new matrix registered under name (a unique name when NULL); NULL, reported, when the
// name is taken or the matrix cannot be made.
void *matrix_new_named(const t_zek_matrix_info *info, symbol *name, const char *what);
// o as a live matrix, or NULL.
matrix_rec *as_matrix(void *o);
// Registers the class zek_linklist (linklist.cpp); the matrices' set-up calls it.
void setup_linklist_class();

// Calls fn(index) for every cell of a description, dimension 0 fastest; nothing when a size is 0.
template <class F> void for_each_index(const t_zek_matrix_info &info, F fn) {
  long n = info.dimcount;
  long index[ZEK_MATRIX_MAX_DIMS] = {};
  for (long i = 0; i < n; i++)
    if (info.dim[i] <= 0) return;
  for (;;) {
    fn((const long *)index);
    long d = 0;
    while (d < n && ++index[d] >= info.dim[d]) index[d++] = 0;
    if (d == n) return;
  }
}

// The cell at index (one coordinate per dimension, each inside the matrix).
inline char *cell_ptr(matrix_rec *m, const long *index) {
  char *p = m->data;
  for (long i = 0; i < m->info.dimcount; i++) p += index[i] * m->info.dimstride[i];
  return p;
}

// Same type, planes and size.
inline bool same_shape(const t_zek_matrix_info &a, const t_zek_matrix_info &b) {
  if (a.type != b.type || a.planecount != b.planecount || a.dimcount != b.dimcount) return false;
  for (long i = 0; i < a.dimcount; i++)
    if (a.dim[i] != b.dim[i]) return false;
  return true;
}
// Whether two matrices' cells share bytes (a matrix's size is its extent, a view's too).
inline bool overlaps(const matrix_rec *a, const matrix_rec *b) {
  if (!a->data || !b->data || a->info.size <= 0 || b->info.size <= 0) return false;
  return a->data < b->data + b->info.size && b->data < a->data + a->info.size;
}

// The same cells laid out the same way: reading and writing them cell by cell, in one pass,
// is sound.
inline bool same_cells(const matrix_rec *a, const matrix_rec *b) {
  if (a->data != b->data || !same_shape(a->info, b->info)) return false;
  for (long i = 0; i < a->info.dimcount; i++)
    if (a->info.dimstride[i] != b->info.dimstride[i]) return false;
  return true;
}

// Inputs that share bytes with an output, copied before any output is written or resized:
// a resize frees the data a view of the output reads, and a write through an output moves
// under an input that sees the same bytes at other cells. An input that is exactly an
// output's cells stays in place (the kernels read a cell before they write it).
class input_copies {
public:
  input_copies() = default;
  input_copies(const input_copies &) = delete;
  input_copies &operator=(const input_copies &) = delete;
  ~input_copies() {
    for (int i = 0; i < used_; i++) std::free(copies_[i].data);
  }

  // Replaces in[i] by a copy where it must be; false (reported) when there is no memory.
  bool keep_apart(std::span<matrix_rec *> in, std::span<matrix_rec *const> out, const char *what) {
    for (matrix_rec *&m : in) {
      bool copy_it = false;
      for (matrix_rec *o : out)
        if (overlaps(m, o) && !same_cells(m, o)) copy_it = true;
      if (copy_it && !(m = copy_of(m, what))) return false;
    }
    return true;
  }

private:
  static constexpr int most = 2; // inputs of the operator that takes the most

  matrix_rec *copy_of(matrix_rec *from, const char *what) {
    if (used_ == most) return report(what);
    matrix_rec &c = copies_[used_];
    c = matrix_rec{};
    c.info = from->info;
    c.info.flags = 0;
    long cell = from->info.planecount * zek_matrix_type_size(from->info.type), stride = cell;
    for (long i = 0; i < from->info.dimcount; i++) {
      c.info.dimstride[i] = stride;
      stride *= from->info.dim[i];
    }
    c.info.size = stride;
    if (!(c.data = (char *)std::malloc((size_t)(stride > 0 ? stride : 1)))) return report(what);
    used_++;
    for_each_index(from->info, [&](const long *index) {
      std::memcpy(cell_ptr(&c, index), cell_ptr(from, index), (size_t)cell);
    });
    return &c;
  }

  static matrix_rec *report(const char *what) {
    detail::console_error(detail::format("%s: out of memory for a copy of an input that shares the output's data", what));
    return nullptr;
  }

  matrix_rec copies_[most];
  int used_ = 0;
};
} // namespace tavo

namespace tavo::detail {
// The operators' classes (matrix_operators.cpp), set up by their boxes (matrix_boxes.cpp).
void setup_submatrix_operator();
void setup_noise_operator();
void setup_op_operator();
void setup_convert_operator();
} // namespace tavo::detail

#endif
