// matrix_threads.h: the host's worker threads for matrix operators.
//
// A large matrix is cut into runs of rows that the calling thread and the workers take one by
// one; a small one runs on the calling thread alone. The workers only ever run the host's row
// loops on matrix data that the caller holds still until split_rows returns: no worker calls
// into a script, the console or any object.
#ifndef TAVO_VIDEO_MATRIX_THREADS_H
#define TAVO_VIDEO_MATRIX_THREADS_H

#include "host/tavo.h"

#include <utility>

namespace tavo {
// Threads the matrix operators use, the calling one included: 1 runs every operator on the
// calling thread; 0 or less goes back to the default (one per core, at most 8). Call it from
// the host's loop, never from inside an operator.
TAVO_API void set_matrix_threads(int count);
TAVO_API int matrix_threads();
} // namespace tavo

namespace tavo::detail {

// Runs fn(context, begin, end) over pieces that cover [0, rows) once; bytes is the data the
// whole call touches, from which it decides how many threads are worth waking. fn must not
// throw and must touch nothing but its own rows.
void split_rows(long rows, long bytes, void (*fn)(void *context, long begin, long end), void *context);

template <class F> void split_rows(long rows, long bytes, F &&fn) {
  split_rows(
      rows, bytes, [](void *c, long b, long e) { (*(std::remove_reference_t<F> *)c)(b, e); }, (void *)&fn);
}

} // namespace tavo::detail

#endif
