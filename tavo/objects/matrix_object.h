// matrix_object.h: what the host objects that fill matrices share: their files found along
// the search path, matrices taken from lists and names, and a box that owns one matrix and
// sends it on ("zek_matrix NAME") after each calculation.
#ifndef TAVO_OBJECTS_MATRIX_OBJECT_H
#define TAVO_OBJECTS_MATRIX_OBJECT_H

#include "video/matrix_internal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavo::objects {

// name as it is when absolute, else the first folder of the search path that has it, else
// the working folder. False when no regular file of that name is found.
bool find_file(const char *name, std::string *path);

// The members of a matrix list (as matrix_calc gets them); a null list is empty. False,
// reported under what, for anything else or a member that is no matrix.
bool matrices_of(void *list, std::vector<matrix_rec *> *out, const char *what, const char *role);

// The matrix an atom names (a matrix or a matrix wrapper, by name or as an object), or
// nullptr, reported under what.
matrix_rec *matrix_of_atom(const atom *a, const char *what);

// The matrix_calc ports of a class: its inputs and outputs.
void set_matrix_ports(t_tavo_class *c, long inputs, long outputs);

// The parts of a box that owns an output matrix: a dump outlet, a matrix outlet, and the
// matrix (4 planes of char), registered under a unique name.
struct matrix_box_parts {
  void *matrix_outlet;
  void *output;
};
// Wraps zekob in the box (made with tavo_zek_obex_new) and makes its parts; false, reported
// under what, when they cannot be made (the caller frees zekob and the box).
bool matrix_box_start(void *box, matrix_box_parts *parts, void *zekob, const char *what);
// Frees the wrapped object, the matrix and the wrapper's record.
void matrix_box_end(void *box, matrix_box_parts *parts);
// Runs the wrapped object's matrix_calc with input (or none) into the box's matrix, and
// sends the matrix's name out when it succeeds.
void matrix_box_calc(void *box, matrix_box_parts *parts, matrix_rec *input);

} // namespace tavo::objects

#endif
