// host_matrices.h: matrices and matrix operators for tests, through the host interface.
#ifndef ZEK_TESTS_HOST_MATRICES_H
#define ZEK_TESTS_HOST_MATRICES_H

#include "host/zek_matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Builds matrices from a type, plane count and dimension list, reads their description back and
// runs operators on them, all through host object calls. The info that shape fills is what
// new_matrix passes at creation, and info_of gets the same structure from a live matrix. Method
// results arrive as pointers, and err_of turns them back into the error codes they carry.
inline t_tavo_err err_of(void *r) { return (t_tavo_err)(intptr_t)r; }

inline t_zek_matrix_info shape(symbol *type, long planes, std::vector<long> dims) {
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  info.type = type;
  info.planecount = planes;
  info.dimcount = (long)dims.size();
  for (size_t i = 0; i < dims.size(); i++) info.dim[i] = dims[i];
  return info;
}

inline void *new_matrix(symbol *type, long planes, std::vector<long> dims) {
  t_zek_matrix_info info = shape(type, planes, dims);
  return zek_object_new(gensym("zek_matrix"), &info);
}

inline t_zek_matrix_info info_of(void *m) {
  t_zek_matrix_info info;
  // Cleared first so that a failed getinfo gives the caller zeros, not indeterminate values.
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(err_of(zek_object_method(m, "getinfo", &info)), TAVO_ERR_NONE);
  return info;
}

// Runs an operator on lists of the given matrices.
inline t_tavo_err calc(void *op, std::vector<void *> ins, std::vector<void *> outs) {
  void *li = zek_object_new(gensym("zek_linklist"));
  void *lo = zek_object_new(gensym("zek_linklist"));
  for (void *m : ins) zek_object_method(li, "append", m);
  for (void *m : outs) zek_object_method(lo, "append", m);
  // The error is kept until both lists are released, so a failing operator takes the same clean-up
  // path.
  t_tavo_err err = err_of(zek_object_method(op, "matrix_calc", li, lo));
  zek_object_method(li, "chuck");
  zek_object_method(lo, "chuck");
  return err;
}

// The operators' classes are set up with their boxes.
inline void *new_operator(const char *box, const char *cls) {
  if (!zek_class_findbyname(gensym(cls))) {
    void *b = newinstance(gensym(box), 0, nullptr);
    if (b) freeobject(b);
  }
  return zek_object_new(gensym(cls));
}

#endif
