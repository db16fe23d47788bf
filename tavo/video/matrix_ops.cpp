// matrix_ops.cpp: the host's matrix operators (zek_submatrix, zek_noise, zek_op) and the boxes
// "zek.submatrix", "zek.noise", "zek.op" and "zek.matrix" that carry matrices through a patch.
#include "core/host.h"
#include "video/matrix_internal.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

using namespace tavo::detail;

namespace {

// Selector for passing matrices between boxes: the message carries the matrix's registered name,
// not a pointer, and the receiver looks the name up again with matrix_named.
symbol *s_zek_matrix() { return gensym("zek_matrix"); }

// ---- what every operator does with its lists --------------------------------
// The members of a list made by zek_linklist, or -1 when it is not one.
long list_size(void *list) {
  // The order of the tests matters: the class name is asked for once the pointer is known to be
  // non-null and live. The -1 result keeps "not a list" apart from an empty list, whose size is 0;
  // take_matrices reports the two cases differently.
  if (!list || !tavo_object_is_live(list) || object_classname(list) != gensym("zek_linklist")) return -1;
  return (long)(intptr_t)zek_object_method(list, "getsize");
}

// Member i of a list as a matrix with a known type, or NULL (reported under what).
matrix_rec *list_matrix(void *list, long i, const char *what, const char *role) {
  // getindex counts from 0 while the console message counts from 1, so a bad member at i = 0 is
  // reported as "input 1".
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
  // Both sizes are read before either is judged, and the checks run from coarse to fine: are they
  // lists, are there enough members, do they fit the caller's arrays, is each a matrix. The counts
  // go to *nin and *nout last, so a caller must not read them after a false result.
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
  // The spans' sizes are the upper limit and guard the writes in the loops below. zek_noise passes
  // an empty input span, so with it even a single input matrix is refused here.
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

// Separate from take_matrices because a matrix without data is still a valid argument in places:
// zek_submatrix accepts an output that points at nothing yet. A caller has to repeat the test
// after a call that can resize or re-point a matrix.
bool has_data(matrix_rec *m, const char *what, const char *role) {
  if (m->data) return true;
  console_error(format("%s: the %s matrix has no data", what, role));
  return false;
}

// Whether two matrices' cells share bytes (a matrix's size is its extent, a view's too).
bool overlaps(const matrix_rec *a, const matrix_rec *b) {
  // The ranges are half open, so neighbours do not count as overlapping: with a at bytes 0 to 100
  // and b starting at 100, b->data < a->data + 100 is false. A matrix without data or with size 0
  // shares nothing.
  if (!a->data || !b->data || a->info.size <= 0 || b->info.size <= 0) return false;
  return a->data < b->data + b->info.size && b->data < a->data + a->info.size;
}

// The same cells laid out the same way: reading and writing them cell by cell, in one pass,
// is sound.
bool same_cells(const matrix_rec *a, const matrix_rec *b) {
  // Equal start and shape are not enough. Two views of the same size can begin at one byte and
  // step through memory with different strides, which puts cell (0, 1) of one somewhere else than
  // cell (0, 1) of the other.
  if (a->data != b->data || !tavo::same_shape(a->info, b->info)) return false;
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
  // Copying is ruled out for two reasons: the destructor frees the buffers, so a second object
  // would free them again, and the pointers that keep_apart hands out point into this object's own
  // array. The object must therefore stay in scope until the last read of the inputs.
  input_copies(const input_copies &) = delete;
  input_copies &operator=(const input_copies &) = delete;
  ~input_copies() {
    // The loop runs over used_ rather than the whole array; copy_of counts an entry only after its
    // malloc succeeded, so each pointer freed here came from malloc.
    for (int i = 0; i < used_; i++) std::free(copies_[i].data);
  }

  // Replaces in[i] by a copy where it must be; false (reported) when there is no memory.
  bool keep_apart(std::span<matrix_rec *> in, std::span<matrix_rec *const> out, const char *what) {
    // m is a reference into the caller's array, so assigning to it redirects the caller to the
    // private copy while the original matrix stays as it was. One unsafe output is enough to need
    // a copy, even if the input matches another output cell for cell.
    for (matrix_rec *&m : in) {
      bool copy_it = false;
      for (matrix_rec *o : out)
        if (overlaps(m, o) && !same_cells(m, o)) copy_it = true;
      // On failure copy_of has already reported and m has become NULL, so the caller must give up
      // and not use the array.
      if (copy_it && !(m = copy_of(m, what))) return false;
    }
    return true;
  }

private:
  static constexpr int most = 2; // inputs of the operator that takes the most

  matrix_rec *copy_of(matrix_rec *from, const char *what) {
    // A full array takes the same path as a failed malloc, so the message speaks of memory in both
    // cases. An operator with more than two inputs needs a larger most.
    if (used_ == most) return report(what);
    matrix_rec &c = copies_[used_];
    c = matrix_rec{};
    c.info = from->info;
    c.info.flags = 0;
    // The copy is packed without gaps, whatever strides the source had. For 4 char planes and dims
    // 3 x 2 the cell is 4 bytes, the strides become 4 and 12, and the size is 24. A view with wide
    // row strides thus shrinks to just its own cells.
    long cell = from->info.planecount * zek_matrix_type_size(from->info.type), stride = cell;
    for (long i = 0; i < from->info.dimcount; i++) {
      c.info.dimstride[i] = stride;
      stride *= from->info.dim[i];
    }
    c.info.size = stride;
    // A source with an empty dimension gives stride 0. Asking for 1 byte instead keeps a NULL
    // result meaning failure, since malloc(0) may return NULL without an error.
    if (!(c.data = (char *)std::malloc((size_t)(stride > 0 ? stride : 1)))) return report(what);
    used_++;
    // Source and copy have the same dims but possibly different strides, so cells are addressed by
    // index on both sides; a single memcpy of the whole block would also drag in the bytes between
    // a view's rows.
    tavo::for_each_index(from->info, [&](const long *index) {
      std::memcpy(tavo::cell_ptr(&c, index), tavo::cell_ptr(from, index), (size_t)cell);
    });
    return &c;
  }

  // Returns NULL in the type copy_of needs, so that an error exit is a single return statement.
  static matrix_rec *report(const char *what) {
    console_error(format("%s: out of memory for a copy of an input that shares the output's data", what));
    return nullptr;
  }

  matrix_rec copies_[most];
  int used_ = 0;
};

// Brings a value of any cell type to double, which holds char, 32-bit integers and float32
// exactly; the arithmetic in apply then needs one version only. A type that is not char, long or
// float32 is read as a double. memcpy is used because p is a plain byte pointer with no promise of
// alignment.
double read_number(const char *p, symbol *type) {
  // Through unsigned char, so that a byte of 0xFF reads as 255 and not as -1 where plain char is
  // signed.
  if (type == _zek_sym_char) return (unsigned char)*p;
  if (type == _zek_sym_long) {
    t_tavo_long v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if (type == _zek_sym_float32) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Integer types saturate (and take 0 for NaN), truncating toward zero.
void write_number(char *p, symbol *type, double v) {
  if (type == _zek_sym_char) {
    *p = (char)(unsigned char)(std::isnan(v) ? 0 : v < 0 ? 0 : v > 255 ? 255 : (int)v);
  } else if (type == _zek_sym_long) {
    // The limits are compared as doubles, which represent both ends of the 32-bit range exactly,
    // so the final cast sees only values that fit.
    t_tavo_long n = std::isnan(v) ? 0 : v < -2147483648.0 ? INT32_MIN : v > 2147483647.0 ? INT32_MAX : (t_tavo_long)v;
    std::memcpy(p, &n, sizeof n);
  } else if (type == _zek_sym_float32) {
    float f = (float)v;
    std::memcpy(p, &f, sizeof f);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

// Attaches to the class how many inputs and outputs its matrix_calc works with. The adornment is
// given a pointer into a static array, so the entry stays valid after this returns. There is room
// for 8 classes; later calls do nothing, and the three operators here use three.
void set_mop(t_tavo_class *c, long inputs, long outputs) {
  static t_zek_mop mops[8];
  static int used = 0;
  if (used >= 8) return;
  mops[used] = t_zek_mop{inputs, outputs};
  tavo_class_adornment_set(c, _zek_sym_zek_mop, &mops[used++]);
}

// Describes an array attribute stored inside the object: count_offset locates the t_tavo_long that
// holds the current length, offset the first element. Both are byte offsets from the start of the
// record, and the array must have room for ZEK_MATRIX_MAX_DIMS elements.
t_tavo_object *long_array_attr(const char *name, long flags, size_t count_offset, size_t offset) {
  return (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym(name), _zek_sym_long,
                                         (long)ZEK_MATRIX_MAX_DIMS, flags, nullptr, nullptr, (long)count_offset,
                                         (long)offset);
}

// ---- zek_submatrix: a view of a region of its input ---------------------------
constexpr int preset_slots = 8;

// Plain data on purpose of use: presets, copy and fit save and restore a region by simple
// assignment. The counts say how many leading entries apply; view_of supplies defaults for the
// dimensions beyond them.
struct region {
  t_tavo_long offset_count;
  t_tavo_long offset[ZEK_MATRIX_MAX_DIMS];
  t_tavo_long dim_count;
  t_tavo_long dim[ZEK_MATRIX_MAX_DIMS];
};

struct submatrix_rec {
  t_tavo_object ob;
  region r; // offset: where the view starts; dim: its size (past dim_count: to the input's edge)
  t_tavo_long viewdim_count; // the size of the last view made, read-only
  t_tavo_long viewdim[ZEK_MATRIX_MAX_DIMS];
  t_tavo_long calcs; // views made; the host's own count, not shown to users
  region presets[preset_slots];
  // Marks the slots that hold a region, so that recall can tell an unused slot from a stored one
  // whose values happen to be zero.
  bool stored[preset_slots];
};

t_tavo_class *submatrix_class;

void *submatrix_new(symbol *, long, atom *) {
  auto *x = (submatrix_rec *)zek_object_alloc(submatrix_class);
  if (!x) return nullptr;
  x->r.offset_count = 2;
  // With dim_count 0, view_of lets the view run to the input's edge in every dimension, so a new
  // operator shows the whole of what lies past its offset.
  x->r.dim_count = 0;
  return x;
}

// The region of in that x shows: sizes per dimension, and the byte offset of its first cell.
void view_of(const submatrix_rec *x, const t_zek_matrix_info &in, long *size, long *start) {
  *start = 0;
  for (long i = 0; i < in.dimcount; i++) {
    // Clamping happens here on local values, so the attributes keep what the user set and work
    // again with a larger input. For a dimension of 320, offset 300 and dim 50 leave room 20 and
    // give size 20; offset 400 is pulled back to 320 and gives size 0; offset -10 counts as 0.
    long off = i < x->r.offset_count ? x->r.offset[i] : 0;
    if (off < 0) off = 0;
    if (off > in.dim[i]) off = in.dim[i];
    long room = in.dim[i] - off;
    // A dim of 0 or less means "to the edge", as does a dimension past dim_count. The result lies
    // between 0 and room, so the view cannot reach past the input.
    long want = i < x->r.dim_count && x->r.dim[i] > 0 ? x->r.dim[i] : room;
    size[i] = want < room ? want : room;
    *start += off * in.dimstride[i];
  }
}

// Makes the output a window onto the input's memory; no cells are copied. The output then depends
// on the input's data staying where it is, and writes through the output change the input.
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
  // A matrix that owns its cells cannot be turned into a window, so it is refused before anything
  // about it is changed.
  if (!(out[0]->info.flags & ZEK_MATRIX_DATA_REFERENCE)) {
    console_error("zek_submatrix: the output must be a view (a matrix of flags 4)");
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  // Starts from a copy of the input's info so that type, planes and above all the strides carry
  // over: stepping one row in the view must skip a full row of the input, however narrow the view
  // is.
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
  // Checked a second time because setinfo_ex on the output came in between, and an input that
  // depends on the output may have lost its data by it. The address below is computed from the
  // data pointer as it is now.
  if (!has_data(in[0], what, "input")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  // With an empty dimension, start may lie just past the input's last cell (offset 320 of 320), so
  // no pointer is handed over; there are no cells to read in that case.
  if (!empty) zek_object_method(out[0], "data", in[0]->data + start);
  // Recorded after the steps that can fail, so viewdim describes the last view that was really
  // made.
  x->viewdim_count = (t_tavo_long)view.dimcount;
  for (long i = 0; i < view.dimcount; i++) x->viewdim[i] = (t_tavo_long)size[i];
  x->calcs++;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

// reset: the view starts at 0 and reaches the input's edge.
void submatrix_reset(submatrix_rec *x, symbol *, long, atom *) {
  // Clears offset and dim but leaves the presets alone, and then restores the same counts that
  // submatrix_new sets.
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
  // view_of gives the full remaining room when dim_count is 0, so the count is cleared for the
  // call and the region put back afterwards. With offset 100 and a matrix 320 wide, dim becomes
  // 220. The offset itself is kept as set, also where view_of clamped it.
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
  // Accepts a registered name or an object. With neither, m stays NULL and submatrix_fit reports
  // the error, so there is one message for all bad arguments.
  if (ac > 0 && av[0].type == TAVO_SYM) m = zek_object_findregistered(av[0].value.as_sym);
  else if (ac > 0 && av[0].type == TAVO_OBJ) m = av[0].value.as_obj;
  // A zek.matrix box holds a wrapper around its matrix, so a wrapper is exchanged for the matrix
  // inside it before as_matrix sees it.
  if (m && tavo_object_is_live(m) && object_classname(m) == gensym("zek_matrix_wrapper"))
    m = zek_object_method(m, "getmatrix");
  return (t_tavo_err)(intptr_t)submatrix_fit(x, m);
}

// copy <operator>: takes offset and dim from another zek_submatrix.
void submatrix_copy(submatrix_rec *x, symbol *, long ac, atom *av) {
  void *o = ac > 0 && av[0].type == TAVO_OBJ ? av[0].value.as_obj : nullptr;
  // The class is compared by pointer before the cast below; with any other object the cast would
  // read foreign memory as a region. Presets and viewdim are not copied.
  if (!o || !tavo_object_is_live(o) || tavo_object_class(o) != submatrix_class) {
    console_error("zek_submatrix copy: the argument must be a zek_submatrix");
    return;
  }
  x->r = ((submatrix_rec *)o)->r;
}

// preset store n / preset recall n: eight slots of offset and dim.
void submatrix_preset(submatrix_rec *x, symbol *, long ac, atom *av) {
  // A missing number becomes -1 and a missing verb NULL, and both fail the one test below. That
  // test must stay ahead of the array accesses, since n is used as an index unchecked from there
  // on.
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

// Must run before a zek.submatrix box is made: it fills submatrix_class, which submatrix_new
// allocates from, and registers the name that setup_op_box looks up.
void setup_submatrix_class() {
  submatrix_class = zek_class_new("zek_submatrix", TAVO_METHOD(submatrix_new), nullptr, (long)sizeof(submatrix_rec),
                                  TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_reset), "reset", TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_copy), "copy", TAVO_VARARGS, 0);
  // "fit" is added twice: the private form takes a matrix pointer from C++ callers, the typed form
  // takes atoms and unpacks them before calling the private one.
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_fit), "fit", TAVO_PRIVATE, 0);
  tavo_class_addtypedwrapper(submatrix_class, TAVO_METHOD(submatrix_fit_typed), "fit", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_preset), "preset", TAVO_VARARGS, 0);
  zek_class_addmethod(submatrix_class, TAVO_METHOD(submatrix_assist), "assist", TAVO_VARARGS_RESULT, 0);
  zek_class_addattr(submatrix_class, long_array_attr("offset", 0, offsetof(submatrix_rec, r.offset_count),
                                                     offsetof(submatrix_rec, r.offset)));
  zek_class_addattr(submatrix_class, long_array_attr("dim", 0, offsetof(submatrix_rec, r.dim_count),
                                                     offsetof(submatrix_rec, r.dim)));
  // viewdim is closed to setting from both code and users, as submatrix_calc is its one writer.
  // Its count field serves as the attribute's length, so it grows with the dimensions of the last
  // input.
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

// ---- zek_noise: random values ----------------------------------------------------
struct noise_rec {
  t_tavo_object ob;
  t_tavo_long seed;
  // The generator's position. It carries over from one matrix_calc to the next, so successive
  // frames differ; setting seed rewinds it.
  uint64_t state;
};

t_tavo_class *noise_class;

// Advances *state by a fixed odd constant and returns a scrambled form of the new value. The state
// therefore depends only on the starting value and the number of calls, which is what makes a seed
// repeatable.
uint64_t next_random(uint64_t *state) { // splitmix64
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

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
  // Goes through uint32_t first, so a negative seed is not sign-extended: -1 starts at 0xFFFFFFFF
  // and not at 64 one-bits. Setting the same seed again also rewinds the sequence.
  x->state = (uint64_t)(uint32_t)x->seed;
  return TAVO_ERR_NONE;
}

// Fills up to 32 outputs in their present shape; nothing is resized. The outputs share one run of
// the generator, so the second output continues where the first stopped.
void *noise_calc(noise_rec *x, void *ins, void *outs) {
  const char *what = "zek_noise";
  matrix_rec *out[32];
  long nin, nout;
  if (!take_matrices(ins, outs, 0, 1, {}, &nin, out, &nout, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  // The outputs are checked in a loop of their own, so a bad one is found before any cell is
  // written or the generator has moved.
  for (long k = 0; k < nout; k++)
    if (!has_data(out[k], what, "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  for (long k = 0; k < nout; k++) {
    matrix_rec *m = out[k];
    symbol *type = m->info.type;
    long size = zek_matrix_type_size(type), planes = m->info.planecount;
    tavo::for_each_index(m->info, [&](const long *index) {
      char *p = tavo::cell_ptr(m, index);
      for (long j = 0; j < planes; j++) {
        // One draw per plane whatever the type, so equal shapes use up equal stretches of the
        // sequence.
        uint64_t r = next_random(&x->state);
        // The top 53 bits, as many as a double's mantissa holds, divided by 2^53. The largest
        // result is (2^53 - 1) / 2^53, still below 1.
        double unit = (double)(r >> 11) / 9007199254740992.0; // [0, 1)
        // Each range fits its type without saturating: the low 8 bits give 0 to 255 for char, and
        // the shift by 33 leaves 31 bits, 0 to 2147483647, for long.
        if (type == _zek_sym_char) write_number(p + j * size, type, (double)(r & 0xff));
        else if (type == _zek_sym_long) write_number(p + j * size, type, (double)(r >> 33));
        else write_number(p + j * size, type, unit);
      }
    });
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
  // A first argument such as "*" selects the operation; a symbol that starts with @ introduces an
  // attribute and is left for the attribute code, and a number leaves "+" in place.
  if (ac > 0 && av && av[0].type == TAVO_SYM && av[0].value.as_sym->name[0] != '@') x->op = av[0].value.as_sym;
  return x;
}

// The order must match the names in kind_of, which casts an index to this type; none has to follow
// the seven real operations.
enum class op_kind { add, sub, mul, div, min, max, abs, none };

op_kind kind_of(symbol *s) {
  static const char *const names[] = {"+", "-", "*", "/", "min", "max", "abs"};
  // Symbols are unique per name, so comparing pointers compares names. A NULL symbol matches
  // nothing and comes back as none.
  for (int i = 0; i < 7; i++)
    if (s == gensym(names[i])) return (op_kind)i;
  return op_kind::none;
}

// Works on doubles for each type, so intermediate results do not wrap: for char cells 200 + 100 is
// 300 here, and write_number then turns it into 255. abs ignores b.
double apply(op_kind k, double a, double b, bool integral) {
  switch (k) {
  case op_kind::add: return a + b;
  case op_kind::sub: return a - b;
  case op_kind::mul: return a * b;
  // A float division by zero follows IEEE arithmetic and gives an infinity or NaN. In integer
  // types 7 / 2 is 3.5 here and becomes 3 when write_number truncates it.
  case op_kind::div: return integral && b == 0 ? 0 : a / b; // no division by zero in integers
  case op_kind::min: return a < b ? a : b;
  case op_kind::max: return a > b ? a : b;
  case op_kind::abs: return std::fabs(a);
  default: return a;
  }
}

// The steps depend on their order: validate, copy overlapping inputs, resize the output, check
// again, then calculate. Up to the resize a failure leaves the output untouched.
void *op_calc(op_rec *x, void *ins, void *outs) {
  const char *what = "zek_op";
  matrix_rec *in[2], *out[1];
  long nin, nout;
  op_kind k = kind_of(x->op);
  if (k == op_kind::none) {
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
  // Declared at function level because in[] may point into it until the last cell is read.
  // keep_apart must come before the setinfo below, which can release memory that an input still
  // sees.
  input_copies copies;
  if (!copies.keep_apart({in, (size_t)nin}, {out, (size_t)nout}, what)) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  // Comparing the first input is enough, as a second one has already been found to have the same
  // shape. An input left in place as the output's own cells has the output's shape, so in that
  // case no resize takes place.
  if (!tavo::same_shape(in[0]->info, o->info)) {
    // A view has no cells of its own to resize; it has to fit the inputs as it stands.
    if (o->info.flags & ZEK_MATRIX_DATA_REFERENCE) {
      console_error("zek_op: the output is a view of another size or type");
      return (void *)(intptr_t)TAVO_ERR_GENERIC;
    }
    t_zek_matrix_info want = in[0]->info;
    // Cleared so that a view given as input does not make the output a view too; the output is to
    // own its cells.
    want.flags = 0;
    if ((t_tavo_err)(intptr_t)zek_object_method(o, "setinfo", &want) != TAVO_ERR_NONE)
      return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  // A resize drops every view of the output's old data: look again at what is read and written.
  for (long i = 0; i < nin; i++)
    if (!has_data(in[i], what, i ? "second input" : "first input") || !tavo::same_shape(in[i]->info, o->info)) {
      // has_data has already reported an input without data, so this message is kept for the other
      // reason, a changed shape.
      if (in[i]->data) console_error("zek_op: an input changed shape as the output was resized");
      return (void *)(intptr_t)TAVO_ERR_GENERIC;
    }
  if (!has_data(o, what, "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  symbol *type = in[0]->info.type;
  bool integral = type == _zek_sym_char || type == _zek_sym_long;
  long size = zek_matrix_type_size(type), planes = in[0]->info.planecount;
  tavo::for_each_index(in[0]->info, [&](const long *index) {
    // r may be the same address as a or b when an input is the output. That works because both
    // operands of a plane are read before that plane is written.
    const char *a = tavo::cell_ptr(in[0], index);
    const char *b = nin > 1 ? tavo::cell_ptr(in[1], index) : nullptr;
    char *r = tavo::cell_ptr(o, index);
    for (long j = 0; j < planes; j++) {
      double va = read_number(a + j * size, type), vb;
      if (b) vb = read_number(b + j * size, type);
      else if (x->val_count <= 0) vb = 0;
      else vb = x->val[j < x->val_count ? j : x->val_count - 1];
      write_number(r + j * size, type, apply(k, va, vb, integral));
    }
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

// ---- the boxes ---------------------------------------------------------------------
// An operator box: the operator, the matrix it calculates into, and for two-input
// operators the matrix named last into its right inlet.
struct op_box {
  t_tavo_object ob;
  void *obex;
  void *matrix_outlet;
  void *output;  // a zek_matrix of the box's own
  symbol *right; // the second input's name, or NULL
  void *right_inlet;
  long inlet_store;
};

// What sets one operator box apart from another, so that the functions below serve all three.
// box_class stays NULL until setup_op_box has run for the entry, which op_box_new and kind_of_box
// take as "not available".
struct op_box_kind {
  const char *box;
  const char *zek_class;
  bool view_output;  // the output is a view (zek.submatrix)
  bool sized_output; // the output's shape comes from the box arguments (zek.noise)
  bool two_inputs;
  t_tavo_class *box_class;
};

op_box_kind box_kinds[] = {
    {"zek.submatrix", "zek_submatrix", true, false, false, nullptr},
    {"zek.noise", "zek_noise", false, true, false, nullptr},
    {"zek.op", "zek_op", false, false, true, nullptr},
};

op_box_kind *kind_of_box(void *b) {
  // Searches by class pointer, since a box does not store its kind. Entries not yet set up are
  // skipped.
  for (op_box_kind &k : box_kinds)
    if (k.box_class && tavo_object_class(b) == k.box_class) return &k;
  return nullptr;
}

void op_box_free(op_box *b) {
  // The operator and the output go before tavo_zek_obex_free, because the operator can be reached
  // only through the obex.
  void *x = tavo_zek_obex_zekob_get(b);
  if (x) zek_object_free(x);
  if (b->output) zek_object_free(b->output);
  b->output = nullptr;
  if (b->right_inlet) freeobject(b->right_inlet);
  b->right_inlet = nullptr;
  tavo_zek_obex_free(b);
}

void *op_box_new(symbol *s, long ac, atom *av) {
  op_box_kind *k = nullptr;
  // The one constructor is shared by three box classes, and the name the box was created under
  // decides which row applies.
  for (op_box_kind &c : box_kinds)
    if (s && s == gensym(c.box)) k = &c;
  if (!k || !k->box_class) return nullptr;
  // Counts the arguments ahead of the first attribute. Only zek.noise reads them, as the shape and
  // optional name of its output; bad ones are refused before there is anything to free.
  long plain = tavo_zek_attr_args_offset((short)ac, av);
  t_zek_matrix_info info;
  symbol *name = nullptr;
  zek_matrix_info_default(&info);
  if (k->sized_output && !tavo::matrix_info_from_atoms(plain, av, &info, &name, k->box)) return nullptr;
  auto *b = (op_box *)tavo_zek_obex_new(k->box_class, gensym(k->zek_class));
  if (!b) return nullptr;
  void *x = zek_object_new(gensym(k->zek_class));
  if (!x) {
    console_error(format("%s: could not make its operator", k->box));
    freeobject(b);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, x);
  if (k->view_output) {
    // The flag is what submatrix_calc demands of its output. The size starts at 0 because the view
    // shows nothing until the first matrix arrives.
    info.flags = ZEK_MATRIX_DATA_REFERENCE;
    info.dim[0] = info.dim[1] = 0;
    info.dimstride[0] = 0;
  }
  b->output = tavo::matrix_new_named(&info, name, k->box);
  if (!b->output) {
    freeobject(b);
    return nullptr;
  }
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  b->matrix_outlet = outlet_new(b, "zek_matrix");
  if (k->two_inputs) b->right_inlet = proxy_new(b, 1, &b->inlet_store);
  // Attribute arguments are applied last, when the operator, the output matrix and the outlets are
  // in place.
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void send_output(op_box *b) {
  symbol *name = nullptr;
  // The receiver finds the matrix by name, so an output that is not registered cannot be sent and
  // is passed over silently.
  if (zek_object_findregisteredbyptr(&name, b->output) != TAVO_ERR_NONE || !name) return;
  atom a;
  tavo_atom_setsym(&a, name);
  outlet_anything(b->matrix_outlet, s_zek_matrix(), 1, &a);
}

// Runs the operator on the given inputs into the box's output, then sends the output on.
void op_box_calc(op_box *b, void **inputs, long n) {
  void *x = tavo_zek_obex_zekob_get(b);
  void *ins = zek_object_new(gensym("zek_linklist"));
  void *outs = zek_object_new(gensym("zek_linklist"));
  if (x && ins && outs) {
    // The operator takes lists even for a single matrix. With n = 0, as zek.noise uses it, the
    // input list stays empty and inputs is not touched, so it may be NULL.
    for (long i = 0; i < n; i++) zek_object_method(ins, "append", inputs[i]);
    zek_object_method(outs, "append", b->output);
    t_tavo_err err = (t_tavo_err)(intptr_t)zek_object_method(x, "matrix_calc", ins, outs);
    // The lists are let go with "chuck" and not freed like the box's own objects, as their members
    // have to outlive them: b->output is sent on just below and the inputs belong to others.
    zek_object_method(ins, "chuck");
    zek_object_method(outs, "chuck");
    if (err == TAVO_ERR_NONE) send_output(b);
    return;
  }
  // Reached when the operator or one of the lists is missing; whichever list was made is still
  // released.
  if (ins) zek_object_method(ins, "chuck");
  if (outs) zek_object_method(outs, "chuck");
}

void *matrix_named(symbol *name, const char *what) {
  void *m = name ? zek_object_findregistered(name) : nullptr;
  // Lets the name of a zek.matrix box's wrapper stand for the matrix inside it, so callers get a
  // matrix either way. An unknown name ends in the report below.
  if (m && object_classname(m) == gensym("zek_matrix_wrapper")) m = zek_object_method(m, "getmatrix");
  if (!tavo::as_matrix(m)) {
    console_error(format("%s: %s is not a matrix", what, name ? name->name : "(nothing)"));
    return nullptr;
  }
  return m;
}

// zek_matrix <name>: into the left inlet it runs the operator; into the right it is the second input.
void op_box_matrix(op_box *b, symbol *, long ac, atom *av) {
  op_box_kind *k = kind_of_box(b);
  symbol *name = ac > 0 ? tavo_atom_getsym(av) : nullptr;
  // The name is checked for both inlets, so a bad second input is reported when it is sent and
  // b->right keeps its previous value.
  if (!k || !matrix_named(name, k->box)) return;
  if (k->two_inputs && tavo_zek_obex_inletnumber_get(b) == 1) {
    b->right = name;
    return;
  }
  void *inputs[2] = {matrix_named(name, k->box), nullptr};
  long n = 1;
  // Without a right-hand matrix the operator runs with one input and zek_op falls back to val. If
  // the remembered name no longer leads to a matrix, matrix_named reports it and nothing is
  // calculated or sent.
  if (k->two_inputs && b->right) {
    inputs[1] = matrix_named(b->right, k->box);
    if (!inputs[1]) return;
    n = 2;
  }
  op_box_calc(b, inputs, n);
}

void op_box_bang(op_box *b) {
  op_box_kind *k = kind_of_box(b);
  // zek.noise needs no input, so a bang makes a new frame. The other boxes send their last output
  // again without calculating, and that output still has its initial content if no matrix has come
  // in.
  if (k && k->sized_output) op_box_calc(b, nullptr, 0);
  else send_output(b);
}

// setup_zek runs first because the wrap below finds the operator class by its registered name. k
// is taken by reference: setup writes the new box class into the table, where op_box_new and
// kind_of_box look for it.
void setup_op_box(op_box_kind &k, void (*setup_zek)()) {
  setup_zek();
  setup(&k.box_class, TAVO_METHOD(op_box_new), TAVO_METHOD(op_box_free), (short)sizeof(op_box), nullptr,
        TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(op_box, obex));
  tavo_zek_classex_standard_wrap(classex, zek_class_findbyname(gensym(k.zek_class)), 0);
  addmess(TAVO_METHOD(op_box_matrix), "zek_matrix", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(op_box_bang), "bang", 0);
}

// ---- zek.matrix: a box that holds a matrix ------------------------------------------------
struct matrix_box {
  t_tavo_object ob;
  void *obex;
  void *matrix_outlet;
};

t_tavo_class *matrix_box_class;

void *matrix_box_new(symbol *s, long ac, atom *av) {
  auto *b = (matrix_box *)tavo_zek_obex_new(matrix_box_class, gensym("zek_matrix_wrapper"));
  if (!b) return nullptr;
  long plain = tavo_zek_attr_args_offset((short)ac, av);
  // The box's own name and the arguments before the first attribute go to the wrapper, which
  // interprets them; the attributes follow at the end, once the wrapper is attached.
  void *w = zek_object_new(gensym("zek_matrix_wrapper"), s, plain, av);
  if (!w) {
    freeobject(b);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, w);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  b->matrix_outlet = outlet_new(b, "zek_matrix");
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void matrix_box_free(matrix_box *b) {
  void *w = tavo_zek_obex_zekob_get(b);
  if (w) zek_object_free(w);
  tavo_zek_obex_free(b);
}

// Asks the wrapper each time and keeps no pointer in the box, so a matrix exchanged inside the
// wrapper is picked up.
matrix_rec *box_matrix(matrix_box *b) {
  void *w = tavo_zek_obex_zekob_get(b);
  return w ? tavo::as_matrix(zek_object_method(w, "getmatrix")) : nullptr;
}

void matrix_box_bang(matrix_box *b) {
  matrix_rec *m = box_matrix(b);
  symbol *name = nullptr;
  if (!m || zek_object_findregisteredbyptr(&name, m) != TAVO_ERR_NONE || !name) return;
  atom a;
  tavo_atom_setsym(&a, name);
  outlet_anything(b->matrix_outlet, s_zek_matrix(), 1, &a);
}

// zek_matrix <name>: becomes a copy of that matrix (its type, planes, size and cells), then sends itself.
void matrix_box_matrix(matrix_box *b, symbol *, long ac, atom *av) {
  matrix_rec *m = box_matrix(b);
  auto *from = (matrix_rec *)matrix_named(ac > 0 ? tavo_atom_getsym(av) : nullptr, "zek.matrix");
  // Being sent its own matrix ends here, without a copy and without output. This also breaks the
  // loop when the box's outlet leads back to its own inlet.
  if (!m || !from || from == m) return;
  if (!from->data) {
    console_error("zek.matrix: the matrix sent has no data");
    return;
  }
  input_copies copies; // a view of m itself is read before m is resized or written
  matrix_rec *into[1] = {m};
  // {&from, 1} treats the single pointer as an array of one, so from itself is redirected to the
  // copy if one is needed; the code below reads through from without caring which it is.
  if (!copies.keep_apart({&from, 1}, into, "zek.matrix")) return;
  if (!tavo::same_shape(from->info, m->info)) {
    t_zek_matrix_info want = from->info;
    want.flags = 0;
    if ((t_tavo_err)(intptr_t)zek_object_method(m, "setinfo", &want) != TAVO_ERR_NONE) return;
  }
  // Whole cells are moved as bytes, with no conversion, because after the resize both sides have
  // the same type and planes.
  long bytes = from->info.planecount * zek_matrix_type_size(from->info.type);
  tavo::for_each_index(from->info, [&](const long *index) {
    // memmove, because from may be a separate matrix object on exactly m's cells. keep_apart
    // leaves that case alone, and source and destination are then the same bytes.
    std::memmove(tavo::cell_ptr(m, index), tavo::cell_ptr(from, index), (size_t)bytes);
  });
  matrix_box_bang(b);
}

// getcell <coordinates>: the cell's planes out of the dump outlet.
void matrix_box_getcell(matrix_box *b, symbol *s, long ac, atom *av) {
  void *w = tavo_zek_obex_zekob_get(b);
  if (!w) return;
  atom rv;
  // Set beforehand so that a call that yields no answer can be told from one that does.
  rv.type = TAVO_NOTHING;
  object_method_typed(w, s, ac, av, &rv);
  std::vector<atom> planes;
  if (rv.type == TAVO_OBJ) {
    long n = 0;
    atom *v = nullptr;
    // The result may be an object that holds several atoms, one per plane, or a single plain atom;
    // both end up in planes. The atoms are copied into the vector before their buffer and the
    // object are freed.
    if (object_getvalueof(rv.value.as_obj, &n, &v) == TAVO_ERR_NONE && v) planes.assign(v, v + n);
    if (v) freebytes(v, sizeof(atom) * (size_t)n);
    freeobject(rv.value.as_obj);
  } else if (rv.type != TAVO_NOTHING) {
    planes.push_back(rv);
  }
  if (planes.empty()) return;
  // The message name received is used for the wrapper call and again as the selector here, so the
  // answer comes out labelled with the request.
  outlet_anything(tavo_zek_obex_dumpout_get(b), s, (short)planes.size(), planes.data());
}

void setup_matrix_box() {
  setup(&matrix_box_class, TAVO_METHOD(matrix_box_new), TAVO_METHOD(matrix_box_free), (short)sizeof(matrix_box),
        nullptr, TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(matrix_box, obex));
  tavo_zek_classex_standard_wrap(classex, zek_class_findbyname(gensym("zek_matrix_wrapper")), 0);
  addmess(TAVO_METHOD(matrix_box_matrix), "zek_matrix", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(matrix_box_getcell), "getcell", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(matrix_box_bang), "bang", 0);
}

// The operators' classes come with their boxes, as an external's would: the first
// newinstance of the box (or a zek.new of it) sets them up.
struct offer_at_load {
  offer_at_load() {
    // The indexes must follow the order of box_kinds, or a box would be paired with another
    // operator's setup. The lambdas capture nothing; they name the table row when they run, at the
    // first use of the box.
    tavo::offer_builtin("zek.submatrix", [] { setup_op_box(box_kinds[0], setup_submatrix_class); });
    tavo::offer_builtin("zek.noise", [] { setup_op_box(box_kinds[1], setup_noise_class); });
    tavo::offer_builtin("zek.op", [] { setup_op_box(box_kinds[2], setup_op_class); });
    tavo::offer_builtin("zek.matrix", setup_matrix_box);
  }
} offer_at_load_instance;

} // namespace
