// matrix_object.cpp: files, matrix lists and owned-matrix boxes for the host's objects.
#include "objects/matrix_object.h"

#include "core/host.h"

#include <sys/stat.h>

#include <cstring>
#include <list>

using namespace tavo::detail;

namespace tavo::objects {

namespace {
// Finds files, turns lists and atoms into checked matrix pointers, and runs boxes that own an
// output matrix. matrix_box_start ties the wrapped object and a new matrix to a box,
// matrix_box_calc hands that matrix to the object's matrix_calc and sends its name on, and
// matrix_box_end frees both.
bool is_regular_file(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

bool find_file(const char *name, std::string *path) {
  if (!name || !*name) return false;
  if (name[0] == '/') {
    *path = name;
    return is_regular_file(*path);
  }
  char buf[TAVO_PATH_CHARS];
  t_tavo_path folder = 0;
  // A name too long for the buffer skips the search and is tried as it stands from the working
  // folder.
  if (std::strlen(name) < sizeof buf) {
    std::strcpy(buf, name);
    char full[TAVO_PATHNAME_CHARS];
    if (locatefile_extended(buf, &folder, nullptr, nullptr, 0) == 0 &&
        tavo_path_topathname_size(folder, buf, full, sizeof full) == 0) {
      *path = full;
      return true;
    }
  }
  *path = name;
  return is_regular_file(*path);
}

// On false, out may hold the members that came before the bad one.
bool matrices_of(void *list, std::vector<matrix_rec *> *out, const char *what, const char *role) {
  out->clear();
  if (!list) return true;
  if (!tavo_object_is_live(list) || object_classname(list) != gensym("zek_linklist")) {
    console_error(format("%s: the %ss are not a list of matrices", what, role));
    return false;
  }
  long n = (long)(intptr_t)zek_object_method(list, "getsize");
  for (long i = 0; i < n; i++) {
    matrix_rec *m = tavo::as_matrix(zek_object_method(list, "getindex", i));
    if (!m) {
      console_error(format("%s: %s %ld is not a matrix", what, role, i + 1));
      return false;
    }
    out->push_back(m);
  }
  return true;
}

matrix_rec *matrix_of_atom(const atom *a, const char *what) {
  void *o = nullptr;
  symbol *name = nullptr;
  if (a->type == TAVO_OBJ) {
    o = a->value.as_obj;
  } else if (a->type == TAVO_SYM) {
    name = a->value.as_sym;
    o = zek_object_findregistered(name);
  }
  // A wrapper is swapped for the matrix inside it, which then passes the same check as a matrix
  // given directly.
  if (o && tavo_object_is_live(o) && object_classname(o) == gensym("zek_matrix_wrapper"))
    o = zek_object_method(o, "getmatrix");
  matrix_rec *m = o && tavo_object_is_live(o) ? tavo::as_matrix(o) : nullptr;
  if (!m) console_error(format("%s: %s is not a matrix", what, name ? name->name : "the argument"));
  return m;
}

void set_matrix_ports(t_tavo_class *c, long inputs, long outputs) {
  static std::list<t_zek_mop> records; // one a class, at a fixed address for the process
  // A list leaves older records where they are as it grows; a vector could move them while classes
  // still point at them.
  records.push_back(t_zek_mop{inputs, outputs});
  tavo_class_adornment_set(c, _zek_sym_zek_mop, &records.back());
}

bool matrix_box_start(void *box, matrix_box_parts *parts, void *zekob, const char *what) {
  tavo_zek_obex_zekob_set(box, zekob);
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  parts->output = tavo::matrix_new_named(&info, nullptr, what);
  if (!parts->output) {
    // The caller frees zekob itself; a free method that runs matrix_box_end would otherwise find
    // it here and free it a second time.
    tavo_zek_obex_zekob_set(box, nullptr);
    return false;
  }
  tavo_zek_obex_dumpout_set(box, outlet_new(box, nullptr));
  parts->matrix_outlet = outlet_new(box, "zek_matrix");
  return true;
}

void matrix_box_end(void *box, matrix_box_parts *parts) {
  if (void *x = tavo_zek_obex_zekob_get(box)) zek_object_free(x);
  if (parts->output) zek_object_free(parts->output);
  parts->output = nullptr;
  // Goes last, since the wrapped object is looked up through the wrapper's record.
  tavo_zek_obex_free(box);
}

void matrix_box_calc(void *box, matrix_box_parts *parts, matrix_rec *input) {
  void *x = tavo_zek_obex_zekob_get(box);
  void *ins = zek_object_new(gensym("zek_linklist"));
  void *outs = zek_object_new(gensym("zek_linklist"));
  // Starts as a failure, so a missing object, list or matrix sends nothing out.
  t_tavo_err err = TAVO_ERR_GENERIC;
  if (x && ins && outs && parts->output) {
    if (input) zek_object_method(ins, "append", input);
    zek_object_method(outs, "append", parts->output);
    err = (t_tavo_err)(intptr_t)zek_object_method(x, "matrix_calc", ins, outs);
  }
  // The lists are finished with, but the matrices must outlast them: output belongs to the box and
  // is used again just below.
  if (ins) zek_object_method(ins, "chuck");
  if (outs) zek_object_method(outs, "chuck");
  symbol *name = nullptr;
  if (err != TAVO_ERR_NONE || zek_object_findregisteredbyptr(&name, parts->output) != TAVO_ERR_NONE || !name) return;
  atom a;
  tavo_atom_setsym(&a, name);
  outlet_anything(parts->matrix_outlet, gensym("zek_matrix"), 1, &a);
}

} // namespace tavo::objects
