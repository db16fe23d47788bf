// matrix_boxes.cpp: the boxes "zek.submatrix", "zek.noise", "zek.op", "zek.convert" and
// "zek.matrix" that carry matrices through a patch; their operators are in matrix_operators.cpp.
#include "core/host.h"
#include "video/matrix_internal.h"

#include <cstddef>
#include <cstring>
#include <vector>

using namespace tavo::detail;

namespace {

// Carries matrices between boxes by name: a zek_matrix message holds a registered matrix's name,
// which the receiving box looks up. An operator box pairs an operator with an output matrix of its
// own; op_box_matrix gathers the inputs, op_box_calc runs the operator over them, and send_output
// passes on the output's name. A zek.matrix box instead copies the incoming cells into the matrix
// behind its wrapper. Classes are set up through the offers registered at load, and that set-up
// has to come before a box is made, since it fills in the class pointers the constructors use.
symbol *s_zek_matrix() { return gensym("zek_matrix"); }

// ---- the boxes ---------------------------------------------------------------------
// An operator box: the operator, the matrix it calculates into, and for two-input
// operators the matrix named last into its right inlet.
struct op_box {
  t_tavo_object ob;
  // Its offset is handed to tavo_zek_classex_setup; the operator and the dump outlet are reached
  // through it.
  void *obex;
  void *matrix_outlet;
  void *output;  // a zek_matrix of the box's own
  // Kept as a name and looked up again at each calculation, so no pointer to a matrix that may
  // since have gone is held.
  symbol *right; // the second input's name, or NULL
  // Made just for kinds with two_inputs; op_box_free releases it.
  void *right_inlet;
  long inlet_store;
};

struct op_box_kind {
  const char *box;
  const char *zek_class;
  bool view_output;  // the output is a view (zek.submatrix)
  bool sized_output; // the output's shape comes from the box arguments (zek.noise)
  bool two_inputs;
  // NULL until setup_op_box has run for this kind; op_box_new and kind_of_box both skip a kind
  // without it.
  t_tavo_class *box_class;
};

// offer_at_load picks these rows by index, so a change of order here has to be made there too.
op_box_kind box_kinds[] = {
    {"zek.submatrix", "zek_submatrix", true, false, false, nullptr},
    {"zek.noise", "zek_noise", false, true, false, nullptr},
    {"zek.op", "zek_op", false, false, true, nullptr},
    {"zek.convert", "zek_convert", false, false, false, nullptr},
};

// Finds the kind from the object's class, so the box needs no field for it.
op_box_kind *kind_of_box(void *b) {
  for (op_box_kind &k : box_kinds)
    if (k.box_class && tavo_object_class(b) == k.box_class) return &k;
  return nullptr;
}

// Each part is tested before it is freed, so a box that op_box_new gave up on halfway can come
// through here. The obex goes last because the operator is fetched through it.
void op_box_free(op_box *b) {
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
  for (op_box_kind &c : box_kinds)
    if (s && s == gensym(c.box)) k = &c;
  if (!k || !k->box_class) return nullptr;
  // Counts the arguments ahead of the attributes; the ones after are left for tavo_zek_attr_args
  // below.
  long plain = tavo_zek_attr_args_offset((short)ac, av);
  t_zek_matrix_info info;
  symbol *name = nullptr;
  zek_matrix_info_default(&info);
  // Checked before anything is allocated, so bad arguments leave nothing to undo. Other kinds keep
  // the default description and a NULL name, which gives the output a unique one.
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
    // A view starts with no cells of its own: the reference flag and zero sizes describe an empty
    // window until the operator has run.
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
  // The 1 is the inlet number op_box_matrix tests for to recognise the second input.
  if (k->two_inputs) b->right_inlet = proxy_new(b, 1, &b->inlet_store);
  // Applied last, when the operator and the output are in place.
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

// Sends the name, not the cells, so receivers read the box's own output matrix. An output that
// can't be found in the registry sends nothing.
void send_output(op_box *b) {
  symbol *name = nullptr;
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
    // With n of 0 the loop doesn't run, so op_box_bang may pass NULL for inputs.
    for (long i = 0; i < n; i++) zek_object_method(ins, "append", inputs[i]);
    zek_object_method(outs, "append", b->output);
    t_tavo_err err = (t_tavo_err)(intptr_t)zek_object_method(x, "matrix_calc", ins, outs);
    zek_object_method(ins, "chuck");
    zek_object_method(outs, "chuck");
    // After a failed calculation nothing is sent, so later boxes don't run on a result that wasn't
    // made.
    if (err == TAVO_ERR_NONE) send_output(b);
    return;
  }
  // Reached when the operator or a list is missing; whichever list was made still has to go.
  if (ins) zek_object_method(ins, "chuck");
  if (outs) zek_object_method(outs, "chuck");
}

void *matrix_named(symbol *name, const char *what) {
  void *m = name ? zek_object_findregistered(name) : nullptr;
  // A name may belong to a wrapper, such as the one a zek.matrix box holds, so the matrix inside
  // is taken before the check.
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
  // Comes before the inlet is looked at, so a bad name in the right inlet is reported at once and
  // leaves the earlier one stored.
  if (!k || !matrix_named(name, k->box)) return;
  if (k->two_inputs && tavo_zek_obex_inletnumber_get(b) == 1) {
    b->right = name;
    return;
  }
  void *inputs[2] = {matrix_named(name, k->box), nullptr};
  long n = 1;
  if (k->two_inputs && b->right) {
    inputs[1] = matrix_named(b->right, k->box);
    // A second matrix that has gone since it was named stops the calculation; it doesn't fall back
    // to one input.
    if (!inputs[1]) return;
    n = 2;
  }
  op_box_calc(b, inputs, n);
}

void op_box_bang(op_box *b) {
  op_box_kind *k = kind_of_box(b);
  // A sized output needs no input matrix, so a bang calculates afresh; other kinds send the output
  // they already have.
  if (k && k->sized_output) op_box_calc(b, nullptr, 0);
  else send_output(b);
}

void setup_op_box(op_box_kind &k, void (*setup_zek)()) {
  // Has to come first: the wrap below looks the operator's class up by name.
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

// Asks the wrapper at each call and keeps no pointer to the matrix.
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
  // A matrix sent to itself has nothing to copy, and is not sent on either.
  if (!m || !from || from == m) return;
  if (!from->data) {
    console_error("zek.matrix: the matrix sent has no data");
    return;
  }
  tavo::input_copies copies; // a view of m itself is read before m is resized or written
  matrix_rec *into[1] = {m};
  // May point from at a private copy, which lives until copies goes out of scope at the end of the
  // method.
  if (!copies.keep_apart({&from, 1}, into, "zek.matrix")) return;
  if (!tavo::same_shape(from->info, m->info)) {
    t_zek_matrix_info want = from->info;
    // Clears the reference flag, so a view's description gives m data of its own.
    want.flags = 0;
    // The resize can't pull data from under from: an input sharing bytes with m was copied above,
    // unless it had exactly m's cells, and then the shapes agree and no resize happens.
    if ((t_tavo_err)(intptr_t)zek_object_method(m, "setinfo", &want) != TAVO_ERR_NONE) return;
  }
  long bytes = from->info.planecount * zek_matrix_type_size(from->info.type);
  tavo::for_each_index(from->info, [&](const long *index) {
    // memmove because from may be a view of exactly m's cells, so both pointers can be the same.
    std::memmove(tavo::cell_ptr(m, index), tavo::cell_ptr(from, index), (size_t)bytes);
  });
  matrix_box_bang(b);
}

// getcell <coordinates>: the cell's planes out of the dump outlet.
void matrix_box_getcell(matrix_box *b, symbol *s, long ac, atom *av) {
  void *w = tavo_zek_obex_zekob_get(b);
  if (!w) return;
  atom rv;
  // Preset so that a call that stores no result is seen as no result.
  rv.type = TAVO_NOTHING;
  object_method_typed(w, s, ac, av, &rv);
  std::vector<atom> planes;
  if (rv.type == TAVO_OBJ) {
    long n = 0;
    atom *v = nullptr;
    // The atoms are copied into planes before both the array and the object that gave it are
    // released.
    if (object_getvalueof(rv.value.as_obj, &n, &v) == TAVO_ERR_NONE && v) planes.assign(v, v + n);
    if (v) freebytes(v, sizeof(atom) * (size_t)n);
    freeobject(rv.value.as_obj);
  } else if (rv.type != TAVO_NOTHING) {
    planes.push_back(rv);
  }
  if (planes.empty()) return;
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
    tavo::offer_builtin("zek.submatrix", [] { setup_op_box(box_kinds[0], setup_submatrix_operator); });
    tavo::offer_builtin("zek.noise", [] { setup_op_box(box_kinds[1], setup_noise_operator); });
    tavo::offer_builtin("zek.op", [] { setup_op_box(box_kinds[2], setup_op_operator); });
    tavo::offer_builtin("zek.convert", [] { setup_op_box(box_kinds[3], setup_convert_operator); });
    tavo::offer_builtin("zek.matrix", setup_matrix_box);
  }
} offer_at_load_instance;

} // namespace
