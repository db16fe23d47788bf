// matrix_operators.cpp: the host's matrix operators zek_submatrix, zek_noise, zek_op and
// zek_convert. Their loops run a row at a time (matrix_kernels.h), rows split over the host's
// matrix threads (matrix_threads.h); the boxes that carry them are in matrix_boxes.cpp.
#include "core/host.h"
#include "video/matrix_internal.h"
#include "video/matrix_kernels.h"
#include "video/matrix_threads.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <vector>

using namespace tavo::detail;

namespace {

// ---- what every operator does with its lists --------------------------------
// The members of a list made by zek_linklist, or -1 when it is not one.
long list_size(void *list) {
  if (!list || !tavo_object_is_live(list) || object_classname(list) != gensym("zek_linklist")) return -1;
  return (long)(intptr_t)zek_object_method(list, "getsize");
}

// Member i of a list as a matrix with a known type, or NULL (reported under what).
matrix_rec *list_matrix(void *list, long i, const char *what, const char *role) {
  matrix_rec *m = tavo::as_matrix(zek_object_method(list, "getindex", i));
  if (!m) {
    console_error(format("%s: %s %ld is not a matrix", what, role, i + 1));
    return nullptr;
  }
  return m;
}

// Checks the counts and takes the matrices out of the lists; false (reported) when they do
// not do for the operator. The arrays' sizes are the most inputs and outputs it takes.
bool take_matrices(void *ins, void *outs, long min_in, long min_out, std::span<matrix_rec *> in, long *nin,
                   std::span<matrix_rec *> out, long *nout, const char *what) {
  long ni = list_size(ins), no = list_size(outs);
  if (ni < 0 || no < 0) {
    console_error(format("%s: matrix_calc needs a list of inputs and a list of outputs", what));
    return false;
  }
  if (ni < min_in || no < min_out) {
    console_error(format("%s: %ld input and %ld output matrices given, it needs %ld and %ld", what, ni, no,
                         min_in, min_out));
    return false;
  }
  if (ni > (long)in.size() || no > (long)out.size()) {
    console_error(format("%s: %ld input and %ld output matrices given, it takes at most %ld and %ld", what, ni,
                         no, (long)in.size(), (long)out.size()));
    return false;
  }
  for (long i = 0; i < ni; i++)
    if (!(in[(size_t)i] = list_matrix(ins, i, what, "input"))) return false;
  for (long i = 0; i < no; i++)
    if (!(out[(size_t)i] = list_matrix(outs, i, what, "output"))) return false;
  *nin = ni;
  *nout = no;
  return true;
}

bool has_data(matrix_rec *m, const char *what, const char *role) {
  if (m->data) return true;
  console_error(format("%s: the %s matrix has no data", what, role));
  return false;
}

void set_mop(t_tavo_class *c, long inputs, long outputs) {
  static t_zek_mop mops[8];
  static int used = 0;
  if (used >= 8) return;
  mops[used] = t_zek_mop{inputs, outputs};
  tavo_class_adornment_set(c, _zek_sym_zek_mop, &mops[used++]);
}

t_tavo_object *long_array_attr(const char *name, long flags, size_t count_offset, size_t offset) {
  return (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym(name), _zek_sym_long,
                                         (long)ZEK_MATRIX_MAX_DIMS, flags, nullptr, nullptr, (long)count_offset,
                                         (long)offset);
}

// ---- zek_submatrix: a view of a region of its input ---------------------------
constexpr int preset_slots = 8;

struct region {
  t_tavo_long offset_count;
  t_tavo_long offset[ZEK_MATRIX_MAX_DIMS];
  t_tavo_long dim_count;
  t_tavo_long dim[ZEK_MATRIX_MAX_DIMS];
};

struct submatrix_rec {
  t_tavo_object ob;
  region r;                  // offset: where the view starts; dim: its size (past dim_count: to the input's edge)
  t_tavo_long viewdim_count; // the size of the last view made, read-only
  t_tavo_long viewdim[ZEK_MATRIX_MAX_DIMS];
  t_tavo_long calcs; // views made; the host's own count, not shown to users
  region presets[preset_slots];
  bool stored[preset_slots];
};

t_tavo_class *submatrix_class;

void *submatrix_new(symbol *, long, atom *) {
  auto *x = (submatrix_rec *)zek_object_alloc(submatrix_class);
  if (!x) return nullptr;
  x->r.offset_count = 2;
  x->r.dim_count = 0;
  return x;
}

// The region of in that x shows: sizes per dimension, and the byte offset of its first cell.
void view_of(const submatrix_rec *x, const t_zek_matrix_info &in, long *size, long *start) {
  *start = 0;
  for (long i = 0; i < in.dimcount; i++) {
    long off = i < x->r.offset_count ? x->r.offset[i] : 0;
    if (off < 0) off = 0;
    if (off > in.dim[i]) off = in.dim[i];
    long room = in.dim[i] - off;
    long want = i < x->r.dim_count && x->r.dim[i] > 0 ? x->r.dim[i] : room;
    size[i] = want < room ? want : room;
    *start += off * in.dimstride[i];
  }
}

void *submatrix_calc(submatrix_rec *x, void *ins, void *outs) {
  const char *what = "zek_submatrix";
  matrix_rec *in[1], *out[1];
  long nin, nout;
  if (!take_matrices(ins, outs, 1, 1, in, &nin, out, &nout, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(in[0], what, "input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (in[0] == out[0]) {
    console_error("zek_submatrix: a matrix cannot be a view of itself");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  if (!(out[0]->info.flags & ZEK_MATRIX_DATA_REFERENCE)) {
    console_error("zek_submatrix: the output must be a view (a matrix of flags 4)");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  t_zek_matrix_info view = in[0]->info;
  long size[ZEK_MATRIX_MAX_DIMS], start;
  view_of(x, view, size, &start);
  bool empty = false;
  for (long i = 0; i < view.dimcount; i++) {
    view.dim[i] = size[i];
    if (!size[i]) empty = true;
  }
  view.flags = ZEK_MATRIX_DATA_REFERENCE;
  if ((t_tavo_err)(intptr_t)zek_object_method(out[0], "setinfo_ex", &view) != TAVO_ERR_NONE)
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(in[0], what, "input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!empty) zek_object_method(out[0], "data", in[0]->data + start);
  x->viewdim_count = (t_tavo_long)view.dimcount;
  for (long i = 0; i < view.dimcount; i++) x->viewdim[i] = (t_tavo_long)size[i];
  x->calcs++;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

// reset: the view starts at 0 and reaches the input's edge.
void submatrix_reset(submatrix_rec *x, symbol *, long, atom *) {
  std::memset(&x->r, 0, sizeof x->r);
  x->r.offset_count = 2;
}

// fit (private): dim becomes what is left of matrix m from offset on.
void *submatrix_fit(submatrix_rec *x, void *m) {
  matrix_rec *in = tavo::as_matrix(m);
  if (!in) {
    console_error("zek_submatrix fit: not a matrix");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  long size[ZEK_MATRIX_MAX_DIMS], start;
  region keep = x->r;
  x->r.dim_count = 0;
  view_of(x, in->info, size, &start);
  x->r = keep;
  x->r.dim_count = (t_tavo_long)in->info.dimcount;
  for (long i = 0; i < in->info.dimcount; i++) x->r.dim[i] = (t_tavo_long)size[i];
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

// fit <matrix name or object>: the typed form of fit.
t_tavo_err submatrix_fit_typed(submatrix_rec *x, symbol *, long ac, atom *av, atom *) {
  void *m = nullptr;
  if (ac > 0 && av[0].type == TAVO_SYM) m = zek_object_findregistered(av[0].value.as_sym);
  else if (ac > 0 && av[0].type == TAVO_OBJ) m = av[0].value.as_obj;
  if (m && tavo_object_is_live(m) && object_classname(m) == gensym("zek_matrix_wrapper"))
    m = zek_object_method(m, "getmatrix");
  return (t_tavo_err)(intptr_t)submatrix_fit(x, m);
}

// copy <operator>: takes offset and dim from another zek_submatrix.
void submatrix_copy(submatrix_rec *x, symbol *, long ac, atom *av) {
  void *o = ac > 0 && av[0].type == TAVO_OBJ ? av[0].value.as_obj : nullptr;
  if (!o || !tavo_object_is_live(o) || tavo_object_class(o) != submatrix_class) {
    console_error("zek_submatrix copy: the argument must be a zek_submatrix");
    return;
  }
  x->r = ((submatrix_rec *)o)->r;
}

// preset store n / preset recall n: eight slots of offset and dim.
void submatrix_preset(submatrix_rec *x, symbol *, long ac, atom *av) {
  long n = ac > 1 ? (long)tavo_atom_getlong(&av[1]) : -1;
  symbol *verb = ac > 0 ? tavo_atom_getsym(&av[0]) : nullptr;
  if (n < 0 || n >= preset_slots || (verb != gensym("store") && verb != gensym("recall"))) {
    console_error("zek_submatrix preset: store n or recall n, n from 0 to 7");
    return;
  }
  if (verb == gensym("store")) {
    x->presets[n] = x->r;
    x->stored[n] = true;
  } else if (x->stored[n]) {
    x->r = x->presets[n];
  } else {
    console_error(format("zek_submatrix preset: nothing stored in %ld", n));
  }
}

// assist: what the box's inlets and outlets carry.
t_tavo_err submatrix_assist(submatrix_rec *, symbol *, long ac, atom *av, atom *rv) {
  bool outlet = ac > 0 && tavo_atom_getsym(&av[0]) == gensym("outlet");
  tavo_atom_setsym(rv, gensym(outlet ? "zek_matrix: the view" : "zek_matrix: the matrix to view"));
  return TAVO_ERR_NONE;
}

void setup_submatrix_class() {
  submatrix_class = zek_class_new("zek_submatrix", TAVO_METHOD(submatrix_new), nullptr, (long)sizeof(submatrix_rec),
                                  TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_reset), "reset", TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_copy), "copy", TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_fit), "fit", TAVO_PRIVATE, 0);
  tavo_class_addtypedwrapper(submatrix_class, TAVO_METHOD(submatrix_fit_typed), "fit", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_preset), "preset", TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_assist), "assist", TAVO_VARARGS_RESULT, 0);
  zek_class_addattr(submatrix_class, long_array_attr("offset", 0, offsetof(submatrix_rec, r.offset_count),
                                                     offsetof(submatrix_rec, r.offset)));
  zek_class_addattr(submatrix_class, long_array_attr("dim", 0, offsetof(submatrix_rec, r.dim_count),
                                                     offsetof(submatrix_rec, r.dim)));
  zek_class_addattr(submatrix_class, long_array_attr("viewdim", ZEK_ATTR_SET_OPAQUE | ZEK_ATTR_SET_OPAQUE_USER,
                                                     offsetof(submatrix_rec, viewdim_count),
                                                     offsetof(submatrix_rec, viewdim)));
  zek_class_addattr(submatrix_class,
                    (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("calcs"), _zek_sym_long,
                                                    (long)(ZEK_ATTR_GET_OPAQUE_USER | ZEK_ATTR_SET_OPAQUE_USER),
                                                    nullptr, nullptr, (long)offsetof(submatrix_rec, calcs)));
  set_mop(submatrix_class, 1, 1);
  zek_class_register(submatrix_class);
}

// ---- rows of matrices ----------------------------------------------------------------
element element_of(symbol *type) {
  if (type == _zek_sym_char) return element::u8;
  if (type == _zek_sym_long) return element::i32;
  if (type == _zek_sym_float32) return element::f32;
  return element::f64;
}

// A matrix as the row loops see it: data, strides and the bytes of one cell.
struct grid {
  char *data;
  const long *stride;
  long cell;  // bytes of a cell
  long align; // bytes of an element
  long extent;
};

grid grid_of(matrix_rec *m) {
  long size = zek_matrix_type_size(m->info.type);
  return {m->data, m->info.dimstride, m->info.planecount * size, size, m->info.size};
}

// The byte offset of row r (dimensions 1 and up, dimension 1 fastest) in g.
long row_offset(const t_zek_matrix_info &shape, const long *stride, long r) {
  long off = 0;
  for (long d = 1; d < shape.dimcount; d++) {
    off += r % shape.dim[d] * stride[d];
    r /= shape.dim[d];
  }
  return off;
}

long row_count(const t_zek_matrix_info &shape) {
  long rows = 1;
  for (long d = 1; d < shape.dimcount; d++) rows *= shape.dim[d];
  return shape.dim[0] > 0 ? rows : 0;
}

// Rows a loop can take in place: cells packed and every element aligned.
bool packed_rows(const grid &g, const t_zek_matrix_info &shape) {
  if (shape.dim[0] > 1 && g.stride[0] != g.cell) return false;
  if ((uintptr_t)g.data % (uintptr_t)g.align) return false;
  for (long d = 1; d < shape.dimcount; d++)
    if (g.stride[d] % g.align) return false;
  return true;
}

constexpr long bounce_bytes = 8192; // per matrix, for rows that are not packed or aligned
constexpr int max_grids = 3;
// A matrix of fewer rows than this (a 1-D one has one) is cut along its rows too, into parts
// of at least min_part_bytes, so that a few long rows still spread over the threads.
constexpr long few_rows = 64;
constexpr long min_part_bytes = 64 * 1024;

// Calls fn(row, cell0, cell1) over every row of shape, cells cell0 to cell1 - 1, the rows (and
// the parts of rows) spread over the matrix threads.
template <class F> void split_cells(long rows, long cells, long bytes, F fn) {
  long parts = 1;
  if (rows < few_rows && rows > 0) {
    parts = (few_rows + rows - 1) / rows;
    long most = bytes / rows / min_part_bytes;
    if (parts > most) parts = most > 1 ? most : 1;
    if (parts > cells) parts = cells > 1 ? cells : 1;
  }
  if (parts == 1) {
    split_rows(rows, bytes, [&](long begin, long end) {
      for (long r = begin; r < end; r++) fn(r, 0L, cells);
    });
    return;
  }
  split_rows(rows * parts, bytes, [&](long begin, long end) {
    for (long u = begin; u < end; u++) {
      long r = u / parts, part = u % parts;
      fn(r, cells * part / parts, cells * (part + 1) / parts);
    }
  });
}

// Calls fn(p, row, cell0, cells) over every row of shape: p[k] is cell cell0 of that row in
// grid k, packed and aligned. Rows that are so already are passed as they are (whole, or in
// parts when they are few); others go through a small buffer, cells gathered before and grid
// 0's scattered back after (grid 0 is the output: what fn writes there lands only in its cells).
template <class F> void for_rows(const t_zek_matrix_info &shape, const grid *g, int count, F fn) {
  bool packed = true;
  for (int k = 0; k < count; k++) packed = packed && packed_rows(g[k], shape);
  long rows = row_count(shape), cells = shape.dim[0];
  long bytes = 0;
  for (int k = 0; k < count; k++) bytes += g[k].cell * cells * rows;
  if (packed) {
    split_cells(rows, cells, bytes, [&](long r, long c0, long c1) {
      char *p[max_grids];
      for (int k = 0; k < count; k++) p[k] = g[k].data + row_offset(shape, g[k].stride, r) + c0 * g[k].cell;
      fn(p, r, c0, c1 - c0);
    });
    return;
  }
  long chunk = bounce_bytes;
  for (int k = 0; k < count; k++)
    if (bounce_bytes / g[k].cell < chunk) chunk = bounce_bytes / g[k].cell;
  split_cells(rows, cells, bytes, [&](long r, long c_begin, long c_end) {
    alignas(16) char buffer[max_grids][bounce_bytes];
    char *p[max_grids] = {buffer[0], buffer[1], buffer[2]};
    char *row[max_grids];
    for (int k = 0; k < count; k++) row[k] = g[k].data + row_offset(shape, g[k].stride, r);
    for (long c0 = c_begin; c0 < c_end; c0 += chunk) {
      long n = c_end - c0 < chunk ? c_end - c0 : chunk;
      for (int k = 1; k < count; k++)
        for (long c = 0; c < n; c++) std::memcpy(p[k] + c * g[k].cell, row[k] + (c0 + c) * g[k].stride[0], (size_t)g[k].cell);
      fn(p, r, c0, n);
      for (long c = 0; c < n; c++) std::memcpy(row[0] + (c0 + c) * g[0].stride[0], p[0] + c * g[0].cell, (size_t)g[0].cell);
    }
  });
}

// Makes o the shape of want (a view must be it already); false, reported, when it cannot.
bool shape_output(matrix_rec *o, const t_zek_matrix_info &want, const char *what) {
  if (tavo::same_shape(want, o->info)) return true;
  if (o->info.flags & ZEK_MATRIX_DATA_REFERENCE) {
    console_error(format("%s: the output is a view of another size or type", what));
    return false;
  }
  t_zek_matrix_info shape = want;
  shape.flags = 0;
  return (t_tavo_err)(intptr_t)zek_object_method(o, "setinfo", &shape) == TAVO_ERR_NONE;
}

// ---- zek_noise: random values ----------------------------------------------------
// Counter-based: the value of element e of an output (cells in index order, planes inside) is
// a function of the seed, the outputs filled before it and e, so neither the threads nor the
// layout of a view change it.
struct noise_rec {
  t_tavo_object ob;
  t_tavo_long seed;
  uint64_t state; // where the next output's words start
};

t_tavo_class *noise_class;

constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

void *noise_new(symbol *, long, atom *) {
  auto *x = (noise_rec *)zek_object_alloc(noise_class);
  if (!x) return nullptr;
  x->state = 0;
  return x;
}

// Setting the seed starts its sequence again.
t_tavo_err noise_seed_set(noise_rec *x, t_tavo_object *, long ac, atom *av) {
  if (ac < 1 || !av) return TAVO_ERR_GENERIC;
  x->seed = tavo_atom_getlong(av);
  x->state = (uint64_t)(uint32_t)x->seed;
  return TAVO_ERR_NONE;
}

void *noise_calc(noise_rec *x, void *ins, void *outs) {
  const char *what = "zek_noise";
  matrix_rec *out[32];
  long nin, nout;
  if (!take_matrices(ins, outs, 0, 1, {}, &nin, out, &nout, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  for (long k = 0; k < nout; k++)
    if (!has_data(out[k], what, "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  for (long k = 0; k < nout; k++) {
    matrix_rec *m = out[k];
    element e = element_of(m->info.type);
    long planes = m->info.planecount, per_row = m->info.dim[0] * planes;
    uint64_t base = x->state;
    grid g = grid_of(m);
    for_rows(m->info, &g, 1, [&](char **p, long r, long c0, long n) {
      noise_row(e, base, (uint64_t)r * (uint64_t)per_row + (uint64_t)(c0 * planes), p[0], n * planes);
    });
    x->state += noise_words(e, (uint64_t)per_row * (uint64_t)row_count(m->info)) * golden;
  }
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void setup_noise_class() {
  noise_class = zek_class_new("zek_noise", TAVO_METHOD(noise_new), nullptr, (long)sizeof(noise_rec), TAVO_VARARGS, 0);
  zek_class_addmethod(noise_class, TAVO_METHOD(noise_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addattr(noise_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("seed"), _zek_sym_long,
                                                                 0L, nullptr, TAVO_METHOD(noise_seed_set),
                                                                 (long)offsetof(noise_rec, seed)));
  set_mop(noise_class, 0, 1);
  zek_class_register(noise_class);
}

// ---- zek_op: arithmetic cell by cell ------------------------------------------------
struct op_rec {
  t_tavo_object ob;
  symbol *op;
  t_tavo_long val_count;
  float val[ZEK_MATRIX_MAX_PLANES];
};

t_tavo_class *op_class;

void *op_new(symbol *, long ac, atom *av) {
  auto *x = (op_rec *)zek_object_alloc(op_class);
  if (!x) return nullptr;
  x->op = gensym("+");
  x->val_count = 1;
  if (ac > 0 && av && av[0].type == TAVO_SYM && av[0].value.as_sym->name[0] != '@') x->op = av[0].value.as_sym;
  return x;
}

// false when s names no operation.
bool kind_of(symbol *s, op_kind *k) {
  static const char *const names[] = {"+", "-", "*", "/", "min", "max", "abs"};
  for (int i = 0; i < 7; i++)
    if (s == gensym(names[i])) {
      *k = (op_kind)i;
      return true;
    }
  return false;
}

void *op_calc(op_rec *x, void *ins, void *outs) {
  const char *what = "zek_op";
  matrix_rec *in[2], *out[1];
  long nin, nout;
  op_kind k;
  if (!kind_of(x->op, &k)) {
    console_error(format("zek_op: unknown op %s (+ - * / min max abs)", x->op ? x->op->name : ""));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  if (!take_matrices(ins, outs, 1, 1, in, &nin, out, &nout, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(in[0], what, "first input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (nin > 1) {
    if (!has_data(in[1], what, "second input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
    if (!tavo::same_shape(in[0]->info, in[1]->info)) {
      console_error("zek_op: the two inputs differ in type, planes or size");
      return (void *)(intptr_t)TAVO_ERR_GENERIC;
    }
  }
  matrix_rec *o = out[0];
  tavo::input_copies copies;
  if (!copies.keep_apart({in, (size_t)nin}, {out, (size_t)nout}, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!shape_output(o, in[0]->info, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  // A resize drops every view of the output's old data: look again at what is read and written.
  for (long i = 0; i < nin; i++)
    if (!has_data(in[i], what, i ? "second input" : "first input") || !tavo::same_shape(in[i]->info, o->info)) {
      if (in[i]->data) console_error("zek_op: an input changed shape as the output was resized");
      return (void *)(intptr_t)TAVO_ERR_GENERIC;
    }
  if (!has_data(o, what, "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  const t_zek_matrix_info &shape = o->info;
  element e = element_of(shape.type);
  long planes = shape.planecount;
  grid g[3] = {grid_of(o), grid_of(in[0]), nin > 1 ? grid_of(in[1]) : grid{}};
  if (nin > 1) {
    for_rows(shape, g, 3, [&](char **p, long, long, long n) { op_rows(e, k, p[1], p[2], p[0], n * planes); });
    return (void *)(intptr_t)TAVO_ERR_NONE;
  }
  // The value: a row's worth, every plane's value in its place.
  bool exact = true;
  for (long j = 0; j < x->val_count && j < ZEK_MATRIX_MAX_PLANES; j++)
    exact = exact && std::isfinite(x->val[j]) && x->val[j] == std::floor(x->val[j]);
  long n = shape.dim[0] * planes;
  std::vector<char> values;
  try {
    values.resize((size_t)value_row_bytes(e, k, exact, n));
  } catch (const std::bad_alloc &) {
    console_error("zek_op: out of memory");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  long count = x->val_count < ZEK_MATRIX_MAX_PLANES ? (long)x->val_count : ZEK_MATRIX_MAX_PLANES;
  fill_value_row(e, k, exact, x->val, count, planes, n, values.data());
  for_rows(shape, g, 2, [&](char **p, long, long c0, long cells) {
    op_value_row(value_row{e, k, exact, n, values.data(), c0 * planes, cells * planes}, p[1], p[0]);
  });
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void setup_op_class() {
  op_class = zek_class_new("zek_op", TAVO_METHOD(op_new), nullptr, (long)sizeof(op_rec), TAVO_VARARGS, 0);
  zek_class_addmethod(op_class, TAVO_METHOD(op_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addattr(op_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("op"), _zek_sym_symbol, 0L,
                                                              nullptr, nullptr, (long)offsetof(op_rec, op)));
  zek_class_addattr(op_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym("val"),
                                                              _zek_sym_float32, (long)ZEK_MATRIX_MAX_PLANES, 0L, nullptr,
                                                              nullptr, (long)offsetof(op_rec, val_count),
                                                              (long)offsetof(op_rec, val)));
  set_mop(op_class, 2, 1);
  zek_class_register(op_class);
}

// ---- zek_convert: a matrix in another type or plane count ----------------------------
struct convert_rec {
  t_tavo_object ob;
  symbol *type;           // the output's type; nothing (or empty): the output keeps its own
  t_tavo_long planecount; // the output's planes; 0: the output keeps its own
};

t_tavo_class *convert_class;

void *convert_new(symbol *, long, atom *) {
  auto *x = (convert_rec *)zek_object_alloc(convert_class);
  if (!x) return nullptr;
  x->type = _zek_sym_nothing;
  x->planecount = 0;
  return x;
}

void *convert_calc(convert_rec *x, void *ins, void *outs) {
  const char *what = "zek_convert";
  matrix_rec *in[1], *out[1];
  long nin, nout;
  if (!take_matrices(ins, outs, 1, 1, in, &nin, out, &nout, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(in[0], what, "input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  matrix_rec *o = out[0];
  t_zek_matrix_info want = in[0]->info;
  bool keep_type = !x->type || x->type == _zek_sym_nothing || !*x->type->name;
  want.type = keep_type ? o->info.type : x->type;
  want.planecount = x->planecount > 0 ? (long)x->planecount : o->info.planecount;
  if (!zek_matrix_type_size(want.type)) {
    console_error(format("zek_convert: unknown type %s (char, long, float32, float64)", want.type->name));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  if (want.planecount > ZEK_MATRIX_MAX_PLANES) {
    console_error(format("zek_convert: planecount %ld is not 1 to %d", want.planecount, ZEK_MATRIX_MAX_PLANES));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  tavo::input_copies copies;
  if (!copies.keep_apart({in, 1}, {out, 1}, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!shape_output(o, want, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(in[0], what, "input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_data(o, what, "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  const t_zek_matrix_info &shape = o->info;
  grid g[2] = {grid_of(o), grid_of(in[0])};
  element from = element_of(in[0]->info.type), to = element_of(shape.type);
  long pin = in[0]->info.planecount, pout = shape.planecount;
  for_rows(shape, g, 2, [&](char **p, long, long, long cells) { convert_row(from, pin, p[1], to, pout, p[0], cells); });
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void setup_convert_class() {
  convert_class = zek_class_new("zek_convert", TAVO_METHOD(convert_new), nullptr, (long)sizeof(convert_rec),
                                TAVO_VARARGS, 0);
  zek_class_addmethod(convert_class, TAVO_METHOD(convert_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addattr(convert_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("type"),
                                                                   _zek_sym_symbol, 0L, nullptr, nullptr,
                                                                   (long)offsetof(convert_rec, type)));
  zek_class_addattr(convert_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("planecount"),
                                                                   _zek_sym_long, 0L, nullptr, nullptr,
                                                                   (long)offsetof(convert_rec, planecount)));
  set_mop(convert_class, 1, 1);
  zek_class_register(convert_class);
}

} // namespace

namespace tavo::detail {
void setup_submatrix_operator() { setup_submatrix_class(); }
void setup_noise_operator() { setup_noise_class(); }
void setup_op_operator() { setup_op_class(); }
void setup_convert_operator() { setup_convert_class(); }
} // namespace tavo::detail
