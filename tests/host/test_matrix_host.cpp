// test_matrix_host.cpp: the host's matrices, views, matrix lists, operators and matrix boxes,
// through the host interface.
#include "support/host_matrices.h"
#include "support/random_runs.h"
#include "support/session.h"
#include "host/zek_matrix.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the matrix host through its message interface and compares the results with tables of
// expected cells, then with a small model of the arithmetic. The helpers build matrices and views,
// pass them to operators in input and output lists, and read them back either by message or
// straight from memory. The tests go from shapes and cells to views and their loss of data, then
// operators, then boxes that hand matrices on by registered name. The last test mixes these steps
// at random and predicts each operator call from snapshots taken before it. A view borrows its
// source's bytes, so many checks concern lifetime and overlap.
unsigned char *bytes_of(void *m) { return (unsigned char *)zek_object_method(m, "getdata"); }

// A view: no data of its own until an operator (or "data") gives it some.
void *new_view() {
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  // The flag marks the matrix as borrowing its data. Together with the zero sizes below it
  // replaces the defaults, which would describe an owned 1 x 1 matrix of four char planes.
  info.flags = ZEK_MATRIX_DATA_REFERENCE;
  info.dim[0] = info.dim[1] = 0;
  info.dimstride[0] = 0;
  return zek_object_new(gensym("zek_matrix"), &info);
}

// Whole numbers become long atoms and the rest float atoms, so {1, 0, 0.5} arrives as long, long,
// float. That lets one list of doubles carry both coordinates and plane values.
std::vector<atom> nums(std::vector<double> v) {
  std::vector<atom> out;
  for (double d : v) out.push_back(d == (long)d ? long_atom((t_tavo_long)d) : float_atom(d));
  return out;
}

// The list holds the coordinates first and then the plane values. Nothing is returned, so a
// refused call shows up in the console or in a later getcell.
void setcell(void *m, std::vector<double> v) {
  std::vector<atom> a = nums(v);
  zek_object_method(m, "setcell", gensym("setcell"), (long)a.size(), a.data());
}

// The planes of one cell, through "getcell".
std::vector<double> getcell(void *m, std::vector<double> at) {
  std::vector<atom> a = nums(at);
  atom rv;
  // Set beforehand, so a refused call that stores no result matches none of the branches below and
  // the helper returns an empty vector. Tests use that emptiness as the sign of a refusal.
  rv.type = TAVO_NOTHING;
  object_method_typed(m, gensym("getcell"), (long)a.size(), a.data(), &rv);
  std::vector<double> out;
  // Several planes come back wrapped in an object. The caller has to release both the atom array
  // that object_getvalueof hands out and the object itself, otherwise the counts of live objects
  // would drift.
  if (rv.type == TAVO_OBJ) {
    long n = 0;
    atom *v = nullptr;
    object_getvalueof(rv.value.as_obj, &n, &v);
    for (long i = 0; i < n; i++) out.push_back(v[i].type == TAVO_LONG ? v[i].value.as_long : v[i].value.as_float);
    if (v) freebytes(v, sizeof(atom) * (size_t)n);
    freeobject(rv.value.as_obj);
  } else if (rv.type == TAVO_LONG) {
    out.push_back(rv.value.as_long);
  } else if (rv.type == TAVO_FLOAT) {
    out.push_back(rv.value.as_float);
  }
  return out;
}

class Matrices : public SessionTest {};

TEST_F(Matrices, DescriptionsGivePackedCellsAndPaddedRows) {
  struct shape_case {
    const char *type;
    long planes;
    std::vector<long> dims;
    std::vector<long> strides; // of the dimensions given
    long size;
  };
  // Strides follow from the cell size: three float32 planes make 12 bytes, five cells make 60, and
  // the row is rounded up to the next multiple of 16, which is 64. Two rows then take 128 bytes.
  // In the last case a row of 4 bytes becomes 16, two rows make 32, and the third dimension
  // multiplies that by 3 to give 96.
  const std::vector<shape_case> cases = {
      {"char", 4, {2, 2}, {4, 16}, 32}, // an 8-byte row padded to 16
      {"char", 1, {3, 2}, {1, 16}, 32},
      {"long", 1, {4, 3}, {4, 16}, 48},      // already aligned
      {"float32", 3, {5, 2}, {12, 64}, 128}, // 60 bytes -> 64
      {"float64", 2, {3}, {16}, 48},         // one dimension: no padding
      {"char", 2, {2, 2, 3}, {2, 16, 32}, 96},
  };
  for (const shape_case &c : cases) {
    void *m = new_matrix(gensym(c.type), c.planes, c.dims);
    ASSERT_NE(m, nullptr) << c.type;
    t_zek_matrix_info info = info_of(m);
    EXPECT_EQ(info.type, gensym(c.type));
    EXPECT_EQ(info.planecount, c.planes);
    EXPECT_EQ(info.dimcount, (long)c.dims.size());
    for (size_t i = 0; i < c.dims.size(); i++) {
      EXPECT_EQ(info.dim[i], c.dims[i]) << c.type << " dim " << i;
      EXPECT_EQ(info.dimstride[i], c.strides[i]) << c.type << " stride " << i;
    }
    // Reads one entry beyond the dimensions in use, so code that loops over two dimensions also
    // works on a one-dimensional matrix.
    EXPECT_EQ(info.dim[c.dims.size()], 1) << "dimensions past dimcount read 1";
    EXPECT_EQ(info.size, c.size) << c.type;
    unsigned char *data = bytes_of(m);
    ASSERT_NE(data, nullptr);
    // Goes over info.size bytes, which includes the padding at the end of rows as well as the
    // cells.
    for (long i = 0; i < info.size; i++) ASSERT_EQ(data[i], 0) << "new data is cleared";
    zek_object_free(m);
  }
  t_zek_matrix_info d;
  zek_matrix_info_default(&d);
  EXPECT_EQ(d.type, gensym("char"));
  EXPECT_EQ(d.planecount, 4);
  EXPECT_EQ(d.dim[0], 1);
  EXPECT_EQ(d.dim[1], 1);
  EXPECT_EQ(d.flags, 0);
}

TEST_F(Matrices, BadShapesMakeNoMatrixAndLeaveAMatrixAsItWas) {
  // The plane count must lie from 1 to 32, and each dimension must be at least 1. The last two
  // shapes are about size: 4 planes at 100000 x 100000 need 40,000,000,000 bytes, beyond 32 bits,
  // and 256-byte cells at 2^20 cubed need 2^68 bytes, which would overflow even a 64-bit product.
  const std::vector<t_zek_matrix_info> bad = {
      shape(gensym("int16"), 1, {2, 2}),
      shape(gensym("char"), 0, {2, 2}),
      shape(gensym("char"), 33, {2, 2}),
      shape(gensym("char"), 1, {0, 2}),
      shape(gensym("char"), 1, {2, -1}),
      shape(gensym("char"), 4, {100000, 100000}),
      shape(gensym("float64"), 32, {1 << 20, 1 << 20, 1 << 20}),
  };
  void *m = new_matrix(gensym("char"), 1, {2, 2});
  // A marker in the first byte. If a refused setinfo reallocated or cleared the data, the 7 would
  // be gone at the end of the test.
  bytes_of(m)[0] = 7;
  for (const t_zek_matrix_info &info : bad) {
    s.clear_console();
    // The table is const while both calls take a pointer to a writable description, so each round
    // works on its own copy.
    t_zek_matrix_info copy = info;
    EXPECT_EQ(zek_object_new(gensym("zek_matrix"), &copy), nullptr);
    EXPECT_NE(err_of(zek_object_method(m, "setinfo", &copy)), TAVO_ERR_NONE);
    EXPECT_FALSE(s.errors().empty());
  }
  t_zek_matrix_info many = shape(gensym("char"), 1, {2});
  // Overwrites the count by hand, so the description claims 33 dimensions although one size was
  // given. It has to be refused on the count alone.
  many.dimcount = 33;
  EXPECT_NE(err_of(zek_object_method(m, "setinfo", &many)), TAVO_ERR_NONE);
  EXPECT_EQ(info_of(m).dim[0], 2);
  EXPECT_EQ(bytes_of(m)[0], 7);
  zek_object_free(m);
}

TEST_F(Matrices, CellsAreSetReadFilledAndClearedByType) {
  void *c = new_matrix(gensym("char"), 3, {2, 2});
  // setcell on char keeps the low eight bits: 300 - 256 = 44. This differs from zek.op, which
  // stops at 255.
  setcell(c, {1, 1, 300, 2, 255});
  EXPECT_EQ(getcell(c, {1, 1}), (std::vector<double>{44, 2, 255}));
  setcell(c, {1, 1, 9}); // missing planes keep theirs
  EXPECT_EQ(getcell(c, {1, 1}), (std::vector<double>{9, 2, 255}));
  t_zek_matrix_info info = info_of(c);
  // With three planes dimstride[0] is 3, and the 6-byte row is padded to 16, so cell (1, 1) begins
  // at byte 19.
  EXPECT_EQ(bytes_of(c)[info.dimstride[1] + info.dimstride[0]], 9) << "row 1 starts at the padded stride";
  std::vector<atom> all = nums({5});
  zek_object_method(c, "setall", gensym("setall"), 1L, all.data());
  EXPECT_EQ(getcell(c, {0, 0}), (std::vector<double>{5, 5, 5}));
  std::vector<atom> two = nums({1, 2});
  // Two values for three planes: planes 0 and 1 are written in all cells, and plane 2 keeps the 5
  // from the call before.
  zek_object_method(c, "setall", gensym("setall"), 2L, two.data());
  EXPECT_EQ(getcell(c, {1, 0}), (std::vector<double>{1, 2, 5}));
  zek_object_method(c, "clear");
  EXPECT_EQ(getcell(c, {1, 1}), (std::vector<double>{0, 0, 0}));
  zek_object_free(c);

  void *l = new_matrix(gensym("long"), 1, {3});
  setcell(l, {2, -70000});
  EXPECT_EQ(getcell(l, {2}), (std::vector<double>{-70000}));
  zek_object_free(l);
  void *f = new_matrix(gensym("float64"), 2, {2, 1});
  setcell(f, {1, 0, 0.5, -2.25});
  EXPECT_EQ(getcell(f, {1, 0}), (std::vector<double>{0.5, -2.25}));
  zek_object_free(f);

  void *m = new_matrix(gensym("char"), 1, {2, 2});
  // The bad coordinates are one past the width, a negative row, too few coordinates for two
  // dimensions, and a fraction. Each pair of calls must add exactly two console errors, one per
  // call.
  for (std::vector<double> at : std::vector<std::vector<double>>{{2, 0}, {0, -1}, {0}, {0.5, 0}}) {
    s.clear_console();
    EXPECT_TRUE(getcell(m, at).empty());
    setcell(m, at);
    EXPECT_EQ(s.errors().size(), 2u) << "getcell and setcell outside the matrix are refused";
  }
  zek_object_free(m);
}

TEST_F(Matrices, LockAnswersThePreviousStateAndRegisterKeepsATakenName) {
  void *m = new_matrix(gensym("char"), 1, {1});
  // The first call finds the new matrix unlocked and answers 0, and the second finds the lock just
  // taken and answers 1. A caller can therefore save the answer and pass it back to restore the
  // earlier state.
  EXPECT_EQ((long)(intptr_t)zek_object_method(m, "lock", 1L), 0);
  EXPECT_EQ((long)(intptr_t)zek_object_method(m, "lock", 0L), 1);
  EXPECT_NE(zek_object_method(m, "class_zek_matrix"), nullptr);
  EXPECT_EQ(zek_object_method(m, "getmatrix"), m);
  EXPECT_EQ(zek_object_method(m, "register", gensym("host_taken")), m);
  // Registering the same object again under its own name succeeds. The other matrix below gets
  // null for that name and the first owner stays registered.
  EXPECT_EQ(zek_object_method(m, "register", gensym("host_taken")), m);
  void *other = new_matrix(gensym("char"), 1, {1});
  s.clear_console();
  EXPECT_EQ(zek_object_method(other, "register", gensym("host_taken")), nullptr);
  EXPECT_FALSE(s.errors().empty());
  EXPECT_EQ(zek_object_findregistered(gensym("host_taken")), m);
  zek_object_free(other);
  zek_object_free(m);
  EXPECT_EQ(zek_object_findregistered(gensym("host_taken")), nullptr) << "the name goes with the matrix";
}

TEST_F(Matrices, AViewIsGivenOnlyDataInsideAMatrixWithRoomForIt) {
  void *m = new_matrix(gensym("char"), 1, {4, 4}); // rows 16 bytes apart
  void *v = new_view();
  // A 2 x 2 window with the source's strides, 1 byte per cell and 16 per row. From its start it
  // reaches 16 + 2 = 18 bytes, which is what has to fit in the source's 64.
  t_zek_matrix_info want = shape(gensym("char"), 1, {2, 2});
  want.flags = ZEK_MATRIX_DATA_REFERENCE;
  want.dimstride[0] = 1;
  want.dimstride[1] = 16;
  ASSERT_EQ(err_of(zek_object_method(v, "setinfo_ex", &want)), TAVO_ERR_NONE);
  unsigned char *data = bytes_of(m);
  struct data_case {
    unsigned char *p;
    bool ok;
  };
  unsigned char outside[64];
  // At offset 34 the window ends at 52 and fits, although two whole 16-byte rows from there would
  // end at 66. At offset 50 its second row would start at 66, past the end. Offset 64 is the end
  // itself, the local array belongs to no matrix, and null is accepted as a way to give up the
  // data.
  const std::vector<data_case> cases = {
      {data + 16 + 1, true},
      {data + 2 * 16 + 2, true},
      {data + 3 * 16 + 2, false},
      {data + 4 * 16, false},
      {outside, false},
      {nullptr, true},
  };
  for (const data_case &c : cases) {
    s.clear_console();
    EXPECT_EQ(err_of(zek_object_method(v, "data", c.p)) == TAVO_ERR_NONE, c.ok) << (c.p - data);
    // A refusal also drops the pointer the view had: the third case follows a success and still
    // expects null.
    EXPECT_EQ(bytes_of(v), c.ok ? c.p : nullptr);
  }
  s.clear_console();
  // Even its own address is refused, because a matrix that owns its storage does not take data
  // from outside.
  EXPECT_NE(err_of(zek_object_method(m, "data", data)), TAVO_ERR_NONE) << "a matrix with data of its own";
  EXPECT_FALSE(s.errors().empty());
  zek_object_free(v);
  zek_object_free(m);
}

TEST_F(Matrices, AViewLetsGoWhenItsSourceIsFreedResizedOrDropsItsData) {
  enum class loss { freed,
                    resized,
                    freedata,
                    reshaped_by_attr };
  // Each way of losing the data gets a fresh source, operator and views, so one loss cannot hide
  // another.
  for (loss l : {loss::freed, loss::resized, loss::freedata, loss::reshaped_by_attr}) {
    void *src = new_matrix(gensym("char"), 4, {4, 4});
    void *op = new_operator("zek.submatrix", "zek_submatrix");
    void *v = new_view();
    ASSERT_EQ(calc(op, {src}, {v}), TAVO_ERR_NONE);
    ASSERT_NE(bytes_of(v), nullptr);
    void *v2 = new_view(); // a view of the view refers to the same data
    ASSERT_EQ(calc(op, {v}, {v2}), TAVO_ERR_NONE);
    ASSERT_NE(bytes_of(v2), nullptr);
    if (l == loss::freed) {
      zek_object_free(src);
    } else if (l == loss::resized) {
      t_zek_matrix_info small = shape(gensym("char"), 4, {1, 1});
      zek_object_method(src, "setinfo", &small);
    } else if (l == loss::freedata) {
      zek_object_method(src, "freedata");
      EXPECT_EQ(bytes_of(src), nullptr);
    } else {
      // Changing the plane count through the attribute gives the source a new layout, so views
      // have to let go just as they do after setinfo.
      zek_attr_setlong(src, gensym("planecount"), 2);
    }
    // Both views must fall back to no data and size 0, including the one made from another view,
    // which shows that the loss reaches views at one remove. The calls on the empty view then have
    // to return without touching the old bytes.
    for (void *view : {v, v2}) {
      EXPECT_EQ(bytes_of(view), nullptr);
      EXPECT_EQ(info_of(view).dim[0], 0);
      s.clear_console();
      setcell(view, {0, 0, 1});
      EXPECT_TRUE(getcell(view, {0, 0}).empty());
      zek_object_method(view, "clear");
    }
    zek_object_free(v2);
    zek_object_free(v);
    zek_object_free(op);
    // The freed case has already released the source, and a second free would hit a dead object.
    if (l != loss::freed) zek_object_free(src);
  }
}

TEST_F(Matrices, ListsHoldTheirMembersWithoutOwningThem) {
  void *l = zek_object_new(gensym("zek_linklist"));
  void *a = new_matrix(gensym("char"), 1, {1});
  void *b = new_matrix(gensym("char"), 1, {1});
  EXPECT_EQ((long)(intptr_t)zek_object_method(l, "getsize"), 0);
  zek_object_method(l, "append", a);
  zek_object_method(l, "append", b);
  EXPECT_EQ((long)(intptr_t)zek_object_method(l, "getsize"), 2);
  EXPECT_EQ(zek_object_method(l, "getindex", 0L), a);
  EXPECT_EQ(zek_object_method(l, "getindex", 1L), b);
  // Indexes from 0 to size - 1 are valid. Both the size itself and -1 answer null.
  EXPECT_EQ(zek_object_method(l, "getindex", 2L), nullptr);
  EXPECT_EQ(zek_object_method(l, "getindex", -1L), nullptr);
  // Frees the list and leaves its members alive, so the code that made the matrices still has to
  // free them.
  zek_object_method(l, "chuck");
  EXPECT_FALSE(tavo_object_is_live(l));
  EXPECT_TRUE(tavo_object_is_live(a));
  EXPECT_TRUE(tavo_object_is_live(b));
  zek_object_free(a);
  zek_object_free(b);
}

TEST_F(Matrices, OperatorsCarryTheAdornment) {
  for (auto [box, cls] : std::vector<std::pair<const char *, const char *>>{
           {"zek.submatrix", "zek_submatrix"}, {"zek.noise", "zek_noise"}, {"zek.op", "zek_op"}}) {
    void *op = new_operator(box, cls);
    ASSERT_NE(op, nullptr) << cls;
    // The adornment sits on the class, not the instance, and is what marks a class as an operator.
    // The plain matrix class is checked below to have none.
    EXPECT_NE(zek_class_adornment_get(tavo_object_class(op), _zek_sym_zek_mop), nullptr) << cls;
    zek_object_free(op);
  }
  EXPECT_EQ(zek_class_adornment_get(zek_class_findbyname(gensym("zek_matrix")), _zek_sym_zek_mop), nullptr);
}

TEST_F(Matrices, SubmatrixViewsTheRegionAtItsOffsetClampedToTheInput) {
  void *src = new_matrix(gensym("long"), 2, {5, 4});
  // Plane 0 holds x * 10 + y, so each value names its own cell: column 3, row 2 reads 32. Plane 1
  // holds -x. A view that starts at the wrong place or uses a wrong stride shows up at once.
  for (long y = 0; y < 4; y++)
    for (long x = 0; x < 5; x++) setcell(src, {(double)x, (double)y, (double)(x * 10 + y), (double)-x});
  void *op = new_operator("zek.submatrix", "zek_submatrix");
  struct view_case {
    std::vector<t_tavo_long> offset, dim;
    std::vector<long> size;
  };
  // The size is the smaller of dim and what remains after the offset. Offset {3, 1} with dim {4,
  // 4} on a 5 x 4 input leaves 5 - 3 = 2 columns and 4 - 1 = 3 rows. An empty dim takes the rest,
  // and a negative offset counts as 0. In the last case a single offset value means row 0, not the
  // row left by the case before.
  const std::vector<view_case> cases = {
      {{1, 2}, {2, 2}, {2, 2}},
      {{3, 1}, {4, 4}, {2, 3}},
      {{0, 0}, {}, {5, 4}},
      {{4, 3}, {}, {1, 1}},
      {{-2, 1}, {1, 1}, {1, 1}},
      {{2}, {9, 1}, {3, 1}},
  };
  for (const view_case &c : cases) {
    zek_attr_setlong_array(op, gensym("offset"), (long)c.offset.size(), c.offset.data());
    zek_attr_setlong_array(op, gensym("dim"), (long)c.dim.size(), c.dim.data());
    void *v = new_view();
    ASSERT_EQ(calc(op, {src}, {v}), TAVO_ERR_NONE);
    t_zek_matrix_info in = info_of(src), info = info_of(v);
    EXPECT_EQ(info.type, gensym("long"));
    EXPECT_EQ(info.planecount, 2);
    EXPECT_EQ(info.flags & ZEK_MATRIX_DATA_REFERENCE, ZEK_MATRIX_DATA_REFERENCE);
    // The view steps through memory with the source's strides, not with strides packed for its own
    // smaller size.
    EXPECT_EQ(info.dimstride[0], in.dimstride[0]);
    EXPECT_EQ(info.dimstride[1], in.dimstride[1]);
    ASSERT_EQ(info.dim[0], c.size[0]);
    ASSERT_EQ(info.dim[1], c.size[1]);
    long ox = c.offset.size() > 0 && c.offset[0] > 0 ? c.offset[0] : 0;
    long oy = c.offset.size() > 1 ? c.offset[1] : 0;
    for (long y = 0; y < info.dim[1]; y++)
      for (long x = 0; x < info.dim[0]; x++)
        EXPECT_EQ(getcell(v, {(double)x, (double)y}),
                  (std::vector<double>{(double)((x + ox) * 10 + y + oy), (double)-(x + ox)}));
    t_tavo_long viewdim[2] = {};
    // viewdim reports the size after clamping, which can be smaller than the dim that was asked
    // for.
    EXPECT_EQ(zek_attr_getlong_array(op, gensym("viewdim"), 2, viewdim), 2);
    EXPECT_EQ(viewdim[0], c.size[0]);
    setcell(v, {0, 0, 1234, 5}); // writes land in the source
    EXPECT_EQ(getcell(src, {(double)ox, (double)oy}), (std::vector<double>{1234, 5}));
    // Puts the pattern back in the cell just overwritten, since the next case reads the same
    // source.
    setcell(src, {(double)ox, (double)oy, (double)(ox * 10 + oy), (double)-ox});
    zek_object_free(v);
  }
  // An offset past the input's edge gives an empty view.
  t_tavo_long far[2] = {5, 0};
  // dim is still {9, 1} from the last case, so the empty result comes from the offset alone:
  // column 5 is one past the last of five.
  zek_attr_setlong_array(op, gensym("offset"), 2, far);
  void *v = new_view();
  ASSERT_EQ(calc(op, {src}, {v}), TAVO_ERR_NONE);
  EXPECT_EQ(info_of(v).dim[0], 0);
  EXPECT_EQ(bytes_of(v), nullptr);
  zek_object_free(v);
  zek_object_free(op);
  zek_object_free(src);
}

TEST_F(Matrices, OperatorsRefuseWhatTheyCannotUseAndChangeNothing) {
  void *a = new_matrix(gensym("char"), 1, {2, 2});
  void *b = new_matrix(gensym("char"), 1, {3, 2});
  void *f = new_matrix(gensym("float32"), 1, {2, 2});
  void *out = new_matrix(gensym("char"), 1, {2, 2});
  void *empty = new_matrix(gensym("char"), 1, {2, 2});
  zek_object_method(empty, "freedata");
  // A marker in the shared output. After each refusal it must still read 77, which shows that
  // nothing was computed or reallocated before the check failed.
  bytes_of(out)[0] = 77;
  void *sub = new_operator("zek.submatrix", "zek_submatrix");
  void *noise = new_operator("zek.noise", "zek_noise");
  void *op = new_operator("zek.op", "zek_op");
  void *view = new_view();
  struct refusal {
    const char *what;
    void *op;
    std::vector<void *> ins, outs;
  };
  // The cases cover wrong counts, missing data, mismatched shapes and a list member that is no
  // matrix. Counts are refused even when each listed matrix would be usable on its own.
  const std::vector<refusal> cases = {
      {"submatrix without input", sub, {}, {view}},
      {"submatrix without output", sub, {a}, {}},
      {"submatrix into an owned matrix", sub, {a}, {out}},
      {"submatrix of a matrix without data", sub, {empty}, {view}},
      {"submatrix of itself", sub, {view}, {view}},
      {"noise without output", noise, {}, {}},
      {"noise into a matrix without data", noise, {}, {empty}},
      {"op without input", op, {}, {out}},
      {"op without output", op, {a}, {}},
      {"op with inputs of two sizes", op, {a, b}, {out}},
      {"op with inputs of two types", op, {a, f}, {out}},
      {"op of a matrix without data", op, {empty}, {out}},
      {"op with a list member that is no matrix", op, {a, op}, {out}},
      {"op with two outputs", op, {a}, {out, out}},
      {"op with three inputs", op, {a, a, a}, {out}},
      {"submatrix with two outputs", sub, {a}, {view, view}},
      {"noise with 33 outputs", noise, {}, std::vector<void *>(33, out)},
  };
  for (const refusal &c : cases) {
    s.clear_console();
    EXPECT_NE(calc(c.op, c.ins, c.outs), TAVO_ERR_NONE) << c.what;
    EXPECT_FALSE(s.errors().empty()) << c.what;
    EXPECT_EQ(bytes_of(out)[0], 77) << c.what;
    EXPECT_EQ(info_of(out).dim[0], 2) << c.what;
    EXPECT_EQ(bytes_of(view), nullptr) << c.what;
  }
  s.clear_console();
  EXPECT_NE(err_of(zek_object_method(op, "matrix_calc", a, out)), TAVO_ERR_NONE) << "not lists";
  EXPECT_FALSE(s.errors().empty());
  zek_attr_setsym(op, gensym("op"), gensym("pow"));
  // Cleared after the attribute is set, so the error checked below has to come from the
  // calculation with the unknown operation.
  s.clear_console();
  EXPECT_NE(calc(op, {a}, {out}), TAVO_ERR_NONE);
  EXPECT_FALSE(s.errors().empty());
  EXPECT_EQ(bytes_of(out)[0], 77);
  for (void *o : {view, op, noise, sub, empty, out, f, b, a}) zek_object_free(o);
}

TEST_F(Matrices, OpWorksCellByCellWithAValueOrASecondInput) {
  struct op_case {
    const char *op;
    const char *type;
    std::vector<double> a, b, val; // b empty: one input with val
    std::vector<double> want;
  };
  // Each type has its own limits. For char, 250 + 10 = 260 stops at 255 and 5 - 7 = -2 stops at 0.
  // For long, 7 / 2 gives 3 and 9 / 0 gives 0, while float32 keeps 1 / 4 as 0.25.
  const std::vector<op_case> cases = {
      {"+", "char", {10, 250}, {}, {10}, {20, 255}}, // char saturates
      {"-", "char", {10, 5}, {}, {7}, {3, 0}},
      {"*", "long", {3, -4}, {2, 5}, {}, {6, -20}},
      {"/", "long", {7, 9}, {2, 0}, {}, {3, 0}}, // no division by zero in integers
      {"/", "float32", {1, 3}, {}, {4}, {0.25, 0.75}},
      {"min", "float64", {1.5, -2}, {0, 0}, {}, {0, -2}},
      {"max", "char", {1, 200}, {100, 100}, {}, {100, 200}},
      {"abs", "float32", {-1.5, 2}, {}, {}, {1.5, 2}},
      {"+", "float32", {1, 1}, {}, {}, {1, 1}}, // no val: adds 0
  };
  void *op = new_operator("zek.op", "zek_op");
  for (const op_case &c : cases) {
    void *a = new_matrix(gensym(c.type), 1, {2, 1});
    void *b = new_matrix(gensym(c.type), 1, {2, 1});
    // Starts with a type, plane count and size that match no case, so a correct result shows the
    // operator reshaped its output before writing.
    void *out = new_matrix(gensym("char"), 3, {7}); // takes a's type, planes and size
    for (long x = 0; x < 2; x++) {
      setcell(a, {(double)x, 0, c.a[(size_t)x]});
      if (!c.b.empty()) setcell(b, {(double)x, 0, c.b[(size_t)x]});
    }
    zek_attr_setsym(op, gensym("op"), gensym(c.op));
    std::vector<float> val(c.val.begin(), c.val.end());
    // Set even when the list is empty, because the operator is reused: the final case would
    // otherwise add a value left from an earlier one instead of 0.
    zek_attr_setfloat_array(op, gensym("val"), (long)val.size(), val.data());
    std::vector<void *> ins = {a};
    if (!c.b.empty()) ins.push_back(b);
    ASSERT_EQ(calc(op, ins, {out}), TAVO_ERR_NONE) << c.op << " " << c.type;
    EXPECT_EQ(info_of(out).type, gensym(c.type));
    EXPECT_EQ(info_of(out).planecount, 1);
    EXPECT_EQ(info_of(out).dim[0], 2);
    for (long x = 0; x < 2; x++)
      EXPECT_EQ(getcell(out, {(double)x, 0}), (std::vector<double>{c.want[(size_t)x]})) << c.op << " " << c.type;
    for (void *o : {out, b, a}) zek_object_free(o);
  }
  // One value per plane; a plane past the values takes the last one.
  void *a = new_matrix(gensym("long"), 3, {1});
  void *out = new_matrix(gensym("long"), 3, {1});
  zek_attr_setsym(op, gensym("op"), gensym("+"));
  float val[2] = {1, 20};
  // Two values for three planes of zeros: plane 0 gets 1, plane 1 gets 20, and plane 2 reuses 20.
  zek_attr_setfloat_array(op, gensym("val"), 2, val);
  ASSERT_EQ(calc(op, {a}, {out}), TAVO_ERR_NONE);
  EXPECT_EQ(getcell(out, {0}), (std::vector<double>{1, 20, 20}));
  for (void *o : {out, a, op}) zek_object_free(o);
}

TEST_F(Matrices, NoiseFillsEachOutputInItsTypesRangeAndRepeatsForASeed) {
  void *noise = new_operator("zek.noise", "zek_noise");
  void *c = new_matrix(gensym("char"), 4, {16, 16});
  void *f = new_matrix(gensym("float32"), 2, {16, 16});
  // Setting the seed starts the sequence afresh. The outputs are then filled from that one
  // sequence, so a repeat has to use the same outputs in the same order.
  zek_attr_setlong(noise, gensym("seed"), 7);
  ASSERT_EQ(calc(noise, {}, {c, f}), TAVO_ERR_NONE);
  std::vector<double> first = getcell(c, {3, 5});
  // The limits start reversed, so the first value read replaces both.
  double lo = 1, hi = 0, distinct_chars = 0;
  std::vector<bool> seen(256);
  for (long y = 0; y < 16; y++) {
    for (long x = 0; x < 16; x++) {
      for (double v : getcell(f, {(double)x, (double)y})) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      for (double v : getcell(c, {(double)x, (double)y})) {
        if (!seen[(size_t)v]) distinct_chars++;
        seen[(size_t)v] = true;
      }
    }
  }
  EXPECT_GE(lo, 0);
  EXPECT_LT(hi, 1);
  EXPECT_GT(hi - lo, 0.9) << "floats spread over 0 to 1";
  // The char matrix holds 16 x 16 x 4 = 1024 bytes. Evenly spread bytes would be expected to hit
  // about 251 of the 256 values, so 200 leaves ample room for chance.
  EXPECT_GT(distinct_chars, 200) << "bytes spread over 0 to 255";
  ASSERT_EQ(calc(noise, {}, {c}), TAVO_ERR_NONE);
  EXPECT_NE(getcell(c, {3, 5}), first) << "the sequence goes on";
  // Writing the same number again still restarts the sequence, although the attribute's value does
  // not change.
  zek_attr_setlong(noise, gensym("seed"), 7);
  ASSERT_EQ(calc(noise, {}, {c, f}), TAVO_ERR_NONE);
  EXPECT_EQ(getcell(c, {3, 5}), first) << "the same seed, the same values";
  for (void *o : {f, c, noise}) zek_object_free(o);
}

TEST_F(Matrices, BoxesPassMatricesByName) {
  void *noise = s.make_box("zek.noise noisy 1 char 4 3 @seed 3");
  void *op = s.make_box("zek.op @op + @val 1");
  void *sub = s.make_box("zek.submatrix @offset 1 1 @dim 2 2");
  void *keep = s.make_box("zek.matrix kept 1 char 1 1");
  ASSERT_TRUE(noise && op && sub && keep);
  // One bang runs the whole chain: noise, add 1, cut out the 2 x 2 region at (1, 1), and copy it
  // into the named matrix, which then sends its own name.
  tavo::connect(noise, 0, op, 0);
  tavo::connect(op, 0, sub, 0);
  tavo::connect(sub, 0, keep, 0);
  s.send_bang(noise);
  void *noisy = zek_object_findregistered(gensym("noisy"));
  ASSERT_NE(noisy, nullptr);
  std::vector<outlet_message> out = s.messages(keep, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text(), "zek_matrix kept");
  void *kept = zek_object_method(zek_object_findregistered(gensym("kept")), "getmatrix");
  EXPECT_EQ(info_of(kept).dim[0], 2) << "a copy of the 2 x 2 view";
  for (long y = 0; y < 2; y++)
    for (long x = 0; x < 2; x++) {
      // Cell (x, y) of the copy comes from (x + 1, y + 1) of the noise. The add saturates, so 254
      // becomes 255 and 255 stays. This comparison must come before the next bang, which writes
      // new noise.
      double n = getcell(noisy, {(double)x + 1, (double)y + 1})[0];
      EXPECT_EQ(getcell(kept, {(double)x, (double)y})[0], n < 255 ? n + 1 : 255);
    }
  // Two inputs: the right inlet's matrix is the second.
  void *two = s.make_box("zek.op @op -");
  // The same matrix reaches both inlets, so subtraction gives 0 in a correct run. If the second
  // input were ignored, the cell would show the noise value itself.
  tavo::connect(noise, 0, two, 1);
  tavo::connect(noise, 0, two, 0);
  s.send_bang(noise);
  std::vector<outlet_message> diff = s.messages(two, 0);
  ASSERT_FALSE(diff.empty());
  // The message carries the name of the output matrix, and looking it up gives the matrix. The
  // newest message is the one that belongs to the last bang.
  void *zero = zek_object_findregistered(gensym(diff.back().symbol(0).c_str()));
  EXPECT_EQ(getcell(zero, {2, 2}), (std::vector<double>{0}));
  s.send(keep, "getcell 1 1");
  std::vector<outlet_message> dump = s.messages(keep, 1);
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(dump.back().selector, "getcell");
  s.clear_console();
  s.send(op, "zek_matrix nosuchmatrix");
  EXPECT_FALSE(s.errors().empty());
  // An unknown type in the box's arguments stops the box from being made at all.
  EXPECT_EQ(s.make_box("zek.noise 1 int8 2"), nullptr);
}

// zek.convert: a matrix sent by name comes out, under the box's own output name, in the type
// and planes its attributes give (its output's own where unset), of the input's size.
TEST_F(Matrices, ConvertBoxSendsTheMatrixInItsTypeAndPlanes) {
  struct convert_case {
    const char *what;
    const char *source;                     // a zek.matrix box, named src
    std::vector<std::vector<double>> cells; // setcell arguments: x y planes...
    const char *box;                        // the convert box
    const char *type;                       // of the output
    long planes;
    std::vector<std::vector<double>> want; // x y, then the planes expected
  };
  // Between char and float the scale is 255: 51 / 255 = 0.2 and 102 / 255 = 0.4 one way, 0.5 * 255
  // = 127.5 rounded to 128 the other, with -1 stopping at 0. Long to char is not scaled: 77 stays
  // 77, while -5 and 300 stop at 0 and 255.
  const std::vector<convert_case> cases = {
      {"char to float32 scales to 0..1; unset planes are the output's own 4",
       "zek.matrix src 3 char 2 1",
       {{0, 0, 0, 255, 51}, {1, 0, 102, 1, 254}},
       "zek.convert @type float32",
       "float32",
       4,
       {{0, 0, 0, 1, 0.2, 0}, {1, 0, 0.4, 1 / 255.0, 254 / 255.0, 0}}},
      {"float32 to one char plane rounds to nearest",
       "zek.matrix src 4 float32 2 1",
       {{0, 0, 0.5, 9, 9, 9}, {1, 0, -1, 0, 0, 0}},
       "zek.convert @type char @planecount 1",
       "char",
       1,
       {{0, 0, 128}, {1, 0, 0}}},
      {"unset type keeps the output's own; planes past the input's are 0",
       "zek.matrix src 1 char 1 2",
       {{0, 0, 7}, {0, 1, 200}},
       "zek.convert @planecount 3",
       "char",
       3,
       {{0, 0, 7, 0, 0}, {0, 1, 200, 0, 0}}},
      {"long to char saturates",
       "zek.matrix src 1 long 3 1",
       {{0, 0, -5}, {1, 0, 300}, {2, 0, 77}},
       "zek.convert @type char @planecount 1",
       "char",
       1,
       {{0, 0, 0}, {1, 0, 255}, {2, 0, 77}}},
  };
  for (const convert_case &c : cases) {
    SCOPED_TRACE(c.what);
    void *src = s.make_box(c.source);
    void *conv = s.make_box(c.box);
    ASSERT_TRUE(src && conv);
    void *in = zek_object_method(zek_object_findregistered(gensym("src")), "getmatrix");
    for (const std::vector<double> &cell : c.cells) setcell(in, cell);
    s.send(conv, "zek_matrix src");
    std::vector<outlet_message> out = s.messages(conv, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].selector, "zek_matrix");
    void *m = zek_object_findregistered(gensym(out[0].symbol(0).c_str()));
    ASSERT_NE(m, nullptr);
    t_zek_matrix_info got = info_of(m), from = info_of(in);
    EXPECT_EQ(std::string(got.type->name), c.type);
    EXPECT_EQ(got.planecount, c.planes);
    EXPECT_EQ(got.dim[0], from.dim[0]);
    EXPECT_EQ(got.dim[1], from.dim[1]);
    for (const std::vector<double> &w : c.want) {
      std::vector<double> cell = getcell(m, {w[0], w[1]});
      // The first two numbers of w are coordinates, so its planes start at index 2. The size must
      // match before the loop below indexes both lists together.
      ASSERT_EQ(cell.size(), w.size() - 2) << "cell " << w[0] << " " << w[1];
      // A tolerance is needed because float32 cannot hold values such as 1 / 255 exactly.
      for (size_t j = 0; j < cell.size(); j++) EXPECT_NEAR(cell[j], w[j + 2], 1e-6) << "cell " << w[0] << " " << w[1];
    }
    // Both boxes go before the next round, which makes a new matrix under the same name, and a
    // name still taken would be refused.
    s.free_box(conv);
    s.free_box(src);
  }
  // An attribute message changes the next conversion; a name that is no matrix, or a type
  // there is none of, is reported and sends nothing.
  void *src = s.make_box("zek.matrix src 2 char 1 1");
  void *conv = s.make_box("zek.convert");
  ASSERT_TRUE(src && conv);
  s.send(conv, "type float64");
  s.send(conv, "zek_matrix src");
  std::vector<outlet_message> out = s.messages(conv, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(info_of(zek_object_findregistered(gensym(out[0].symbol(0).c_str()))).type, _zek_sym_float64);
  for (const char *bad : {"zek_matrix nosuchmatrix", "type int8"}) {
    s.clear_messages(conv);
    s.clear_console();
    s.send(conv, bad);
    // A bad type may be reported when it is set or when it is used, so a valid matrix follows it.
    // Either way an error must appear and nothing may be sent.
    if (std::string(bad).rfind("type", 0) == 0) s.send(conv, "zek_matrix src");
    EXPECT_FALSE(s.errors().empty()) << bad;
    EXPECT_TRUE(s.messages(conv, 0).empty()) << bad;
  }
  s.free_box(conv);
  s.free_box(src);
}

// ---- random operator argument lists ---------------------------------------------------------
// A matrix as the script would see it: its shape, and its cells' planes, dimension 0 fastest.
struct seen_matrix {
  symbol *type = nullptr;
  long planes = 0, dims[2] = {0, 0};
  std::vector<double> values;
  bool has_data = false;
  bool view = false;
  const unsigned char *start = nullptr, *end = nullptr; // the bytes it covers
  // Compares type, planes and size but not the data or whether it is a view, since those do not
  // decide if two matrices can be combined.
  bool same_shape(const seen_matrix &o) const {
    return type == o.type && planes == o.planes && dims[0] == o.dims[0] && dims[1] == o.dims[1];
  }
};

// Reads memory through the strides instead of sending getcell, so it does not depend on the host's
// own cell access. Without data it returns early, leaving values empty and the byte range null.
seen_matrix see(void *m) {
  seen_matrix r;
  t_zek_matrix_info info = info_of(m);
  const unsigned char *p = bytes_of(m);
  r.type = info.type;
  r.planes = info.planecount;
  r.view = (info.flags & ZEK_MATRIX_DATA_REFERENCE) != 0;
  r.dims[0] = info.dim[0];
  // A one-dimensional matrix counts as having one row, so the loops below run once with y = 0 and
  // its second stride has no effect.
  r.dims[1] = info.dimcount > 1 ? info.dim[1] : 1;
  r.has_data = p != nullptr;
  if (!p) return r;
  r.start = p;
  r.end = p + info.size;
  long size = zek_matrix_type_size(info.type);
  for (long y = 0; y < r.dims[1]; y++)
    for (long x = 0; x < r.dims[0]; x++)
      for (long j = 0; j < r.planes; j++) {
        // Row, cell and plane offsets add up. In a char matrix with 2 planes, 3 wide, plane 1 of
        // cell (2, 1) lies at 16 + 4 + 1 = 21.
        const unsigned char *e = p + y * info.dimstride[1] + x * info.dimstride[0] + j * size;
        if (info.type == gensym("char")) {
          r.values.push_back(*e);
        } else if (info.type == gensym("long")) {
          t_tavo_long v;
          // Copying the bytes out avoids reading a typed value through a char pointer, and makes
          // no demand on alignment.
          std::memcpy(&v, e, sizeof v);
          r.values.push_back(v);
        } else if (info.type == gensym("float32")) {
          float v;
          std::memcpy(&v, e, sizeof v);
          r.values.push_back(v);
        } else {
          double v;
          std::memcpy(&v, e, sizeof v);
          r.values.push_back(v);
        }
      }
  return r;
}

// What a cell of type holds after v is stored in it: integers saturate, truncating.
double stored(symbol *type, double v) {
  // The limits are tested before truncation, so -0.5 gives 0, 254.9 gives 254 and 300 gives 255.
  if (type == gensym("char")) return v < 0 ? 0 : v > 255 ? 255
                                                         : std::trunc(v);
  if (type == gensym("long")) return v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0
                                                                                          : std::trunc(v);
  // Rounds to float precision, so an expected value worked out in double can be compared exactly
  // with what the cell holds.
  if (type == gensym("float32")) return (float)v;
  return v;
}

TEST_F(Matrices, RandomArgumentListsReadInputsAsTheCallFoundThem) {
  // ZEK_MATRIX_FUZZ_ROUNDS=100000 for a long run; ZEK_MATRIX_FUZZ_SEED to repeat one.
  random_runs runs("ZEK_MATRIX_FUZZ_ROUNDS", 400, "ZEK_MATRIX_FUZZ_SEED");
  auto pick = [&](long n) { return runs.pick(n); };
  void *sub = new_operator("zek.submatrix", "zek_submatrix");
  void *noise = new_operator("zek.noise", "zek_noise");
  void *op = new_operator("zek.op", "zek_op");
  // Counted after the operators are made and before the pool, so the check at the end has to run
  // between freeing the pool and freeing the operators.
  size_t live_before = s.live_objects();
  symbol *types[] = {gensym("char"), gensym("long"), gensym("float32"), gensym("float64")};
  // Few shapes, so that inputs and outputs often agree.
  auto random_shape = [&] { return shape(types[pick(10) ? 0 : pick(4)], 1 + (pick(4) == 0), {2 + pick(2), 1 + pick(3)}); };
  auto random_matrix = [&] {
    t_zek_matrix_info info = random_shape();
    void *m = zek_object_new(gensym("zek_matrix"), &info);
    // Noise makes the cells differ from each other, so reading a wrong cell is likely to change
    // the result.
    calc(noise, {}, {m});
    return m;
  };
  const int owned_count = 3, view_count = 3;
  // The order matters: indexes 0 to 2 hold matrices that own their data and 3 to 5 hold views. The
  // actions below choose a range of indexes by the kind they need.
  std::vector<void *> pool;
  for (int i = 0; i < owned_count; i++) pool.push_back(random_matrix());
  for (int i = 0; i < view_count; i++) pool.push_back(new_view());
  const char *kinds[] = {"+", "-", "min", "max"};
  long calls = 0, done = 0, shared = 0; // shared: calls with an input in the output's bytes
  for (long round = 0; round < runs.count; round++) {
    SCOPED_TRACE(runs.where(round));
    long action = pick(10);
    if (action == 0) { // a resize drops the matrix's views
      void *m = pool[(size_t)pick(owned_count)];
      t_zek_matrix_info want = random_shape();
      ASSERT_EQ(err_of(zek_object_method(m, "setinfo", &want)), TAVO_ERR_NONE);
      calc(noise, {}, {m});
    } else if (action == 1) { // a new matrix in an old one's place, its views dropped
      size_t i = (size_t)pick(owned_count);
      zek_object_free(pool[i]);
      pool[i] = random_matrix();
    } else if (action <= 3) { // a view of any matrix, a view's too
      t_tavo_long offset[2] = {(t_tavo_long)pick(2), (t_tavo_long)pick(2)}, dim[2] = {(t_tavo_long)pick(4), (t_tavo_long)pick(4)};
      zek_attr_setlong_array(sub, gensym("offset"), 2, offset);
      zek_attr_setlong_array(sub, gensym("dim"), 2, dim);
      // The result is ignored because a refusal is normal here: the chosen input may have no data,
      // or may be the same view as the output.
      calc(sub, {pool[(size_t)pick((long)pool.size())]}, {pool[(size_t)(owned_count + pick(view_count))]});
    } else {
      std::vector<void *> ins, outs;
      // Half the time a member that has the first input's shape, if there is one.
      auto member = [&] {
        std::vector<void *> like;
        // The operator itself can be in the input list as a member that is no matrix, and it must
        // not be passed to see.
        if (!ins.empty() && ins[0] != op && pick(2))
          for (void *m : pool)
            if (see(m).same_shape(see(ins[0]))) like.push_back(m);
        return like.empty() ? pool[(size_t)pick((long)pool.size())] : like[(size_t)pick((long)like.size())];
      };
      // Nine times in ten this gives one or two inputs, otherwise 0 or 3, which must be refused.
      // The output count below follows the same plan with 1, or else 0 or 2.
      long nin = pick(10) ? 1 + pick(2) : 3 * pick(2);
      for (long n = nin; n > 0; n--) ins.push_back(pick(20) ? member() : op);
      for (long n = pick(10) ? 1 : 2 * pick(2); n > 0; n--) outs.push_back(member());
      symbol *kind = gensym(kinds[pick(4)]);
      zek_attr_setsym(op, gensym("op"), kind);
      std::vector<float> val;
      for (long n = pick(3); n > 0; n--) val.push_back((float)(pick(7) - 3));
      zek_attr_setfloat_array(op, gensym("val"), (long)val.size(), val.data());
      // The snapshots must be taken before the call. The output may share bytes with an input, or
      // be resized while an input views it, and the expected cells come from the values as they
      // stood beforehand.
      std::vector<seen_matrix> before;
      bool can = !ins.empty() && ins.size() <= 2 && outs.size() == 1;
      for (void *m : ins) {
        can = can && m != op;
        // If a member is no matrix, can is already false, so the next line does not look at
        // before.back(), which may not exist.
        if (m != op) before.push_back(see(m));
        can = can && before.back().has_data;
      }
      seen_matrix out_before = outs.empty() ? seen_matrix{} : see(outs[0]);
      if (can && ins.size() == 2) can = before[0].same_shape(before[1]);
      // An output that owns its data may have another shape, since it can be resized. A view
      // cannot, so its shape must already match the input's.
      if (can) can = before[0].same_shape(out_before) || !out_before.view;
      s.clear_console();
      t_tavo_err err = calc(op, ins, outs);
      calls++;
      if (!can) {
        EXPECT_NE(err, TAVO_ERR_NONE);
        EXPECT_FALSE(s.errors().empty());
        if (!outs.empty()) {
          seen_matrix now = see(outs[0]);
          EXPECT_TRUE(now.same_shape(out_before) && now.values == out_before.values) << "a refused call wrote";
        }
        continue;
      }
      ASSERT_EQ(err, TAVO_ERR_NONE) << s.console_text();
      done++;
      // Two half-open byte ranges overlap when each starts before the other ends. Ranges 0 to 32
      // and 32 to 64 touch but do not overlap. The output's range is the one from before the call.
      for (const seen_matrix &m : before) shared += m.start < out_before.end && out_before.start < m.end;
      seen_matrix got = see(outs[0]);
      ASSERT_TRUE(got.same_shape(before[0]));
      std::vector<double> want;
      for (size_t i = 0; i < before[0].values.size(); i++) {
        // Planes run fastest in values, so the remainder gives the plane: with 2 planes, index 5
        // is plane 1 of the third cell.
        long plane = (long)(i % (size_t)before[0].planes);
        double a = before[0].values[i];
        double b = ins.size() > 1 ? before[1].values[i] : val.empty() ? 0
                                                                      : val[(size_t)std::min(plane, (long)val.size() - 1)];
        double r = kind == gensym("+") ? a + b : kind == gensym("-") ? a - b
                                             : kind == gensym("min") ? std::min(a, b)
                                                                     : std::max(a, b);
        // Worked out in double and then stored by the input's type, which the output takes over: a
        // char sum of 254 + 3 is expected as 255.
        want.push_back(stored(before[0].type, r));
      }
      EXPECT_EQ(got.values, want) << kind->name << " of " << ins.size() << " inputs";
    }
  }
  // Guards the test itself. If a change to the random choices made nearly all calls refusals, or
  // left inputs and outputs apart, the comparisons above would pass while checking little.
  EXPECT_GT(done, calls / 4) << "too few calls that can run: the fuzz checks little";
  EXPECT_GT(shared, done / 20) << "too few calls whose inputs share the output's data";
  // The owners come first in the pool, so any views still attached lose their data here and are
  // then freed empty.
  for (void *m : pool) zek_object_free(m);
  EXPECT_EQ(s.live_objects(), live_before);
  for (void *o : {op, noise, sub}) zek_object_free(o);
}

} // namespace
