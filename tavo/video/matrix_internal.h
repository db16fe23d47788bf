// matrix_internal.h: what the host's matrix operators and boxes share with the matrices.
#ifndef TAVO_VIDEO_MATRIX_INTERNAL_H
#define TAVO_VIDEO_MATRIX_INTERNAL_H

#include "core/console.h"
#include "video/start.h"
#include "host/zek_matrix.h"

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
} // namespace tavo

#endif
