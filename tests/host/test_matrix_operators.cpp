// test_matrix_operators.cpp: the host's matrix operators against a plain cell-by-cell reference,
// for every type, op, plane count and odd shape, through views and on any number of threads.
#include "support/host_matrices.h"
#include "support/session.h"
#include "host/zek_matrix.h"
#include "video/matrix_threads.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

char *data_of(void *m) { return (char *)zek_object_method(m, "getdata"); }

// A view of m from offset, of size dims, made by zek_submatrix.
void *view_of(void *m, std::vector<t_tavo_long> offset, std::vector<t_tavo_long> dims) {
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  info.flags = ZEK_MATRIX_DATA_REFERENCE;
  info.dim[0] = info.dim[1] = 0;
  info.dimstride[0] = 0;
  void *v = zek_object_new(gensym("zek_matrix"), &info);
  void *sub = new_operator("zek.submatrix", "zek_submatrix");
  zek_attr_setlong_array(sub, gensym("offset"), (long)offset.size(), offset.data());
  zek_attr_setlong_array(sub, gensym("dim"), (long)dims.size(), dims.data());
  EXPECT_EQ(calc(sub, {m}, {v}), TAVO_ERR_NONE);
  zek_object_free(sub);
  return v;
}

// ---- the reference: every element read as a double, the op applied, stored back -------------
double ref_read(const char *p, symbol *type) {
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

void ref_write(char *p, symbol *type, double v) {
  if (type == _zek_sym_char) {
    *p = (char)(unsigned char)(std::isnan(v) ? 0 : v < 0 ? 0
                                               : v > 255 ? 255
                                                         : (int)v);
  } else if (type == _zek_sym_long) {
    t_tavo_long n = std::isnan(v) ? 0 : v < -2147483648.0 ? INT32_MIN
                                    : v > 2147483647.0    ? INT32_MAX
                                                          : (t_tavo_long)v;
    std::memcpy(p, &n, sizeof n);
  } else if (type == _zek_sym_float32) {
    float f = (float)v;
    std::memcpy(p, &f, sizeof f);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

double ref_apply(const std::string &op, double a, double b, bool integral) {
  if (op == "+") return a + b;
  if (op == "-") return a - b;
  if (op == "*") return a * b;
  if (op == "/") return integral && b == 0 ? 0 : a / b;
  if (op == "min") return a < b ? a : b;
  if (op == "max") return a > b ? a : b;
  return std::fabs(a);
}

// The byte offset of every cell of info from its data, in index order (dimension 0 fastest).
std::vector<long> offsets(const t_zek_matrix_info &info) {
  std::vector<long> out;
  long i[ZEK_MATRIX_MAX_DIMS] = {};
  for (long d = 0; d < info.dimcount; d++)
    if (info.dim[d] <= 0) return out;
  for (;;) {
    long off = 0;
    for (long d = 0; d < info.dimcount; d++) off += i[d] * info.dimstride[d];
    out.push_back(off);
    long d = 0;
    while (d < info.dimcount && ++i[d] >= info.dim[d]) i[d++] = 0;
    if (d == info.dimcount) return out;
  }
}

// A matrix's description and data, to find cells without asking the matrix each time.
struct cells {
  t_zek_matrix_info info;
  char *data;
  explicit cells(void *m) : info(info_of(m)), data(data_of(m)) {}
  char *at(const std::vector<long> &index) const {
    char *p = data;
    for (size_t d = 0; d < index.size(); d++) p += index[d] * info.dimstride[d];
    return p;
  }
};

char *cell(void *m, const std::vector<long> &at) { return cells(m).at(at); }

// Values that find the edges: the ends of each type's range, zeros, fractions, NaN, infinities.
double edge_or_random(symbol *type, std::mt19937 &rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  int k = pick(rng);
  if (type == _zek_sym_char) {
    static const double edges[] = {0, 1, 254, 255, 128};
    return k < 5 ? edges[k] : (double)(rng() % 256);
  }
  if (type == _zek_sym_long) {
    static const double edges[] = {0, -1, 1, 2147483647.0, -2147483648.0};
    return k < 5 ? edges[k] : (double)(int32_t)(rng() % 2000001) - 1000000;
  }
  static const double edges[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 1e-40, 3.4e38, -1.5, 0.75};
  if (k < 4 || (k < 9 && rng() % 2)) return edges[rng() % 9];
  return std::uniform_real_distribution<double>(-300, 300)(rng);
}

void fill_random(void *m, std::mt19937 &rng) {
  cells c(m);
  long size = zek_matrix_type_size(c.info.type);
  for (long at : offsets(c.info))
    for (long j = 0; j < c.info.planecount; j++) ref_write(c.data + at + j * size, c.info.type, edge_or_random(c.info.type, rng));
}

// Raw bytes of every cell, in index order.
std::vector<unsigned char> cells_of(void *m) {
  cells c(m);
  long bytes = c.info.planecount * zek_matrix_type_size(c.info.type);
  std::vector<unsigned char> out;
  for (long at : offsets(c.info)) out.insert(out.end(), c.data + at, c.data + at + bytes);
  return out;
}

// What op gives for inputs a (and b, or val) by the reference, as the bytes of every cell.
std::vector<unsigned char> expected(const std::string &op, void *a, void *b, const std::vector<float> &val) {
  cells ca(a);
  const t_zek_matrix_info &info = ca.info;
  cells cb(b ? b : a);
  long size = zek_matrix_type_size(info.type);
  bool integral = info.type == _zek_sym_char || info.type == _zek_sym_long;
  std::vector<unsigned char> out;
  std::vector<char> r((size_t)size);
  std::vector<long> at_b = offsets(cb.info);
  std::vector<long> at_a = offsets(info);
  for (size_t c = 0; c < at_a.size(); c++) {
    for (long j = 0; j < info.planecount; j++) {
      double va = ref_read(ca.data + at_a[c] + j * size, info.type), vb;
      if (b) vb = ref_read(cb.data + at_b[c] + j * size, info.type);
      else if (val.empty()) vb = 0;
      else vb = val[(size_t)j < val.size() ? (size_t)j : val.size() - 1];
      ref_write(r.data(), info.type, ref_apply(op, va, vb, integral));
      out.insert(out.end(), r.begin(), r.end());
    }
  }
  return out;
}

// The same bytes, NaN as any NaN of the type.
bool same_cells(const std::vector<unsigned char> &got, const std::vector<unsigned char> &want, symbol *type,
                std::string *first_difference) {
  if (got.size() != want.size()) {
    *first_difference = "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    return false;
  }
  long size = zek_matrix_type_size(type);
  for (size_t i = 0; i < got.size(); i += (size_t)size) {
    if (std::memcmp(&got[i], &want[i], (size_t)size) == 0) continue;
    double g = ref_read((const char *)&got[i], type), w = ref_read((const char *)&want[i], type);
    if (std::isnan(g) && std::isnan(w)) continue;
    *first_difference = "element " + std::to_string(i / (size_t)size) + ": " + std::to_string(g) + " for " +
                        std::to_string(w);
    return false;
  }
  return true;
}

const char *const types[] = {"char", "long", "float32", "float64"};
const char *const ops[] = {"+", "-", "*", "/", "min", "max", "abs"};

// Sets the number of matrix threads for one scope.
struct threads_for_a_while {
  explicit threads_for_a_while(int n) : before(tavo::matrix_threads()) { tavo::set_matrix_threads(n); }
  ~threads_for_a_while() { tavo::set_matrix_threads(before); }
  int before;
};

class MatrixOperators : public SessionTest {};

TEST_F(MatrixOperators, OpGivesWhatTheReferenceGivesForEveryTypeOpAndValue) {
  struct value_case {
    const char *what;
    bool second_input;
    std::vector<float> val;
  };
  const std::vector<value_case> values = {
      {"two inputs", true, {}},
      {"whole values, one a plane", false, {5, -3, 300, 0}},
      {"fractions", false, {2.5f, -0.75f, 0.999999f}},
      {"far values", false, {1e30f, -1e30f, 65537}},
      {"NaN and infinity", false, {NAN, INFINITY, -INFINITY}},
      {"no value", false, {}},
  };
  const std::vector<std::vector<long>> shapes = {{7, 5}, {1, 1}, {13}, {5, 3, 2}};
  std::mt19937 rng(22);
  void *op = new_operator("zek.op", "zek_op");
  for (const char *type : types) {
    for (long planes : {1L, 3L, 4L}) {
      for (const std::vector<long> &dims : shapes) {
        void *a = new_matrix(gensym(type), planes, dims);
        void *b = new_matrix(gensym(type), planes, dims);
        void *out = new_matrix(gensym("char"), 1, {1});
        for (const char *o : ops) {
          for (const value_case &v : values) {
            fill_random(a, rng);
            fill_random(b, rng);
            zek_attr_setsym(op, gensym("op"), gensym(o));
            zek_attr_setfloat_array(op, gensym("val"), (long)v.val.size(), v.val.data());
            std::vector<void *> ins = {a};
            if (v.second_input) ins.push_back(b);
            std::string where = std::string(o) + " " + type + " " + std::to_string(planes) + " planes, " + v.what +
                                ", " + std::to_string(dims.size()) + " dims";
            ASSERT_EQ(calc(op, ins, {out}), TAVO_ERR_NONE) << where;
            std::string diff;
            EXPECT_TRUE(same_cells(cells_of(out), expected(o, a, v.second_input ? b : nullptr, v.val), gensym(type), &diff))
                << where << ": " << diff;
          }
        }
        for (void *m : {out, b, a}) zek_object_free(m);
      }
    }
  }
  zek_object_free(op);
}

// Views: an input view reads only its region, an output view writes only its cells, a
// view that overlaps the output elsewhere is read as it was before the call, and views whose
// cells are spread out or not aligned for their type take the general path to the same result.
TEST_F(MatrixOperators, ViewsReadAndWriteOnlyTheirCells) {
  std::mt19937 rng(5);
  void *op = new_operator("zek.op", "zek_op");
  for (const char *type : types) {
    for (const char *o : {"+", "*", "max"}) {
      zek_attr_setsym(op, gensym("op"), gensym(o));
      float val[2] = {3, 2.5f};
      zek_attr_setfloat_array(op, gensym("val"), 2, val);
      void *big = new_matrix(gensym(type), 3, {11, 9});
      void *target = new_matrix(gensym(type), 3, {11, 9});
      fill_random(big, rng);
      fill_random(target, rng);
      void *in = view_of(big, {1, 2}, {5, 3});
      void *out = view_of(target, {4, 1}, {5, 3});
      std::vector<unsigned char> want = expected(o, in, nullptr, {3, 2.5f});
      t_zek_matrix_info t = info_of(target);
      std::vector<unsigned char> before(data_of(target), data_of(target) + t.size);
      ASSERT_EQ(calc(op, {in}, {out}), TAVO_ERR_NONE) << o << " " << type;
      std::string diff;
      EXPECT_TRUE(same_cells(cells_of(out), want, gensym(type), &diff)) << o << " " << type << ": " << diff;
      // Every byte of the target outside the view (padding included) is as it was.
      long cellbytes = 3 * zek_matrix_type_size(gensym(type));
      std::vector<unsigned char> after(data_of(target), data_of(target) + t.size);
      for (long i = 0; i < t.size; i++) {
        long y = i / t.dimstride[1], x = i % t.dimstride[1] / cellbytes;
        bool inside = y >= 1 && y < 4 && x >= 4 && x < 9 && i % t.dimstride[1] < t.dim[0] * cellbytes;
        if (!inside) {
          ASSERT_EQ(after[(size_t)i], before[(size_t)i]) << o << " " << type << ": byte " << i;
        }
      }
      // A view shifted over its own output: read as the input was.
      void *shifted = view_of(big, {2, 2}, {5, 3});
      std::vector<unsigned char> from_before = expected(o, in, nullptr, {3, 2.5f});
      ASSERT_EQ(calc(op, {in}, {shifted}), TAVO_ERR_NONE);
      EXPECT_TRUE(same_cells(cells_of(shifted), from_before, gensym(type), &diff)) << o << " " << type << ": " << diff;
      for (void *m : {shifted, out, in, target, big}) zek_object_free(m);
    }
  }
  // Spread out and misaligned views made with setinfo_ex and data; the wide one takes more
  // than one pass of the general path's buffer a row.
  for (const char *type : {"char", "long", "float32", "float64"}) {
    long size = zek_matrix_type_size(gensym(type));
    struct layout_case {
      const char *what;
      long step0;  // bytes from one cell to the next
      long offset; // bytes into big
      long width, height;
    };
    for (const layout_case &c : std::vector<layout_case>{{"every other cell", 4 * size, 0, 7, 4},
                                                         {"misaligned", 2 * size, 1, 7, 4},
                                                         {"every other cell, wide", 4 * size, 0, 5000, 2}}) {
      void *big = new_matrix(gensym(type), 2, {2 * c.width + 2, c.height + 1});
      void *target = new_matrix(gensym(type), 2, {2 * c.width + 2, c.height + 1});
      fill_random(big, rng);
      t_zek_matrix_info b = info_of(big);
      t_zek_matrix_info vi = shape(gensym(type), 2, {c.width, c.height});
      vi.flags = ZEK_MATRIX_DATA_REFERENCE;
      vi.dimstride[0] = c.step0;
      vi.dimstride[1] = b.dimstride[1];
      void *a = zek_object_new(gensym("zek_matrix"), &vi);
      void *out = zek_object_new(gensym("zek_matrix"), &vi);
      ASSERT_TRUE(a && out);
      ASSERT_EQ(err_of(zek_object_method(a, "data", data_of(big) + c.offset)), TAVO_ERR_NONE) << c.what;
      ASSERT_EQ(err_of(zek_object_method(out, "data", data_of(target) + c.offset)), TAVO_ERR_NONE) << c.what;
      for (const char *o : ops) {
        zek_attr_setsym(op, gensym("op"), gensym(o));
        for (bool two : {true, false}) {
          float val[2] = {3, 2.5f};
          zek_attr_setfloat_array(op, gensym("val"), 2, val);
          std::vector<unsigned char> want = two ? expected(o, a, a, {}) : expected(o, a, nullptr, {3, 2.5f});
          ASSERT_EQ(two ? calc(op, {a, a}, {out}) : calc(op, {a}, {out}), TAVO_ERR_NONE) << c.what << " " << o;
          std::string diff;
          EXPECT_TRUE(same_cells(cells_of(out), want, gensym(type), &diff))
              << c.what << " " << o << " " << type << (two ? " two inputs: " : " with val: ") << diff;
        }
      }
      for (void *m : {out, a, target, big}) zek_object_free(m);
    }
  }
  zek_object_free(op);
}

// Matrices big enough to be split: the same cells on one thread and on several, both the
// reference's; in place too. A 1-D matrix (one long row, cut into parts) with a value per
// plane shows a part that starts at the wrong cell or the wrong plane of the value.
TEST_F(MatrixOperators, LargeMatricesGiveTheSameCellsOnAnyNumberOfThreads) {
  std::mt19937 rng(9);
  void *op = new_operator("zek.op", "zek_op");
  struct shape_case {
    std::vector<long> dims;
    std::vector<float> val;
  };
  const std::vector<shape_case> shapes = {{{161, 203}, {7}}, {{161 * 203}, {7, -3, 2.5f, 100}}};
  for (const shape_case &sc : shapes) {
    const std::vector<long> &dims = sc.dims;
    for (const char *type : types) {
      void *a = new_matrix(gensym(type), 4, dims);
      void *b = new_matrix(gensym(type), 4, dims);
      fill_random(a, rng);
      fill_random(b, rng);
      zek_attr_setsym(op, gensym("op"), gensym("+"));
      std::string what = std::string(type) + (dims.size() == 1 ? " 1-D" : " 2-D");
      std::vector<unsigned char> two = expected("+", a, b, {});
      for (int threads : {1, 3, 8}) {
        threads_for_a_while t(threads);
        void *out = new_matrix(gensym("char"), 1, {1});
        std::string diff;
        zek_attr_setfloat_array(op, gensym("val"), 0, nullptr);
        ASSERT_EQ(calc(op, {a, b}, {out}), TAVO_ERR_NONE);
        EXPECT_TRUE(same_cells(cells_of(out), two, gensym(type), &diff)) << what << " on " << threads << ": " << diff;
        {
          std::vector<float> val = sc.val;
          zek_attr_setfloat_array(op, gensym("val"), (long)val.size(), val.data());
          std::vector<unsigned char> one = expected("+", a, nullptr, val);
          ASSERT_EQ(calc(op, {a}, {out}), TAVO_ERR_NONE);
          EXPECT_TRUE(same_cells(cells_of(out), one, gensym(type), &diff))
              << what << " on " << threads << ", " << val.size() << " values: " << diff;
          std::vector<unsigned char> twice = expected("+", out, nullptr, val);
          ASSERT_EQ(calc(op, {out}, {out}), TAVO_ERR_NONE) << "in place";
          EXPECT_TRUE(same_cells(cells_of(out), twice, gensym(type), &diff)) << what << " in place: " << diff;
        }
        zek_object_free(out);
      }
      for (void *m : {b, a}) zek_object_free(m);
    }
  }
  zek_object_free(op);
}

// The same seed gives the same cells on any number of threads and into a view as into a
// matrix of the view's shape; values stay in each type's range.
TEST_F(MatrixOperators, NoiseOfASeedIsTheSameWhateverTheThreadsOrTheLayout) {
  void *noise = new_operator("zek.noise", "zek_noise");
  for (const char *type : types) {
    std::vector<unsigned char> first;
    for (int threads : {1, 8}) {
      threads_for_a_while t(threads);
      void *m = new_matrix(gensym(type), 3, {601, 301});
      zek_attr_setlong(noise, gensym("seed"), 42);
      ASSERT_EQ(calc(noise, {}, {m}), TAVO_ERR_NONE);
      std::vector<unsigned char> got = cells_of(m);
      if (first.empty()) first = got;
      else EXPECT_TRUE(got == first) << type << " on " << threads << " threads";
      t_zek_matrix_info info = info_of(m);
      double lo = INFINITY, hi = -INFINITY;
      for (size_t i = 0; i < got.size(); i += (size_t)zek_matrix_type_size(info.type)) {
        double v = ref_read((const char *)&got[i], info.type);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      double top = info.type == _zek_sym_char ? 255 : info.type == _zek_sym_long ? 2147483647.0
                                                                                 : 1;
      EXPECT_GE(lo, 0) << type;
      if (info.type == _zek_sym_char || info.type == _zek_sym_long) EXPECT_LE(hi, top) << type;
      else EXPECT_LT(hi, top) << type;
      EXPECT_GT(hi - lo, top * 0.9) << type << ": values spread over the range";
      zek_object_free(m);
    }
    // Into a 5 x 3 view of a larger matrix, and into a 5 x 3 matrix.
    void *big = new_matrix(gensym(type), 3, {9, 7});
    void *view = view_of(big, {3, 2}, {5, 3});
    void *small = new_matrix(gensym(type), 3, {5, 3});
    zek_attr_setlong(noise, gensym("seed"), 9);
    ASSERT_EQ(calc(noise, {}, {view}), TAVO_ERR_NONE);
    zek_attr_setlong(noise, gensym("seed"), 9);
    ASSERT_EQ(calc(noise, {}, {small}), TAVO_ERR_NONE);
    EXPECT_TRUE(cells_of(view) == cells_of(small)) << type;
    EXPECT_EQ(ref_read(cell(big, {0, 0}), gensym(type)), 0) << type << ": outside the view stays";
    for (void *m : {small, view, big}) zek_object_free(m);
  }
  zek_object_free(noise);
}

// The values are the documented stream: element i of the output (cells in index order, planes
// inside) is part i % k of word i / k, w(j) = mix(seed + (j + 1) * golden), k elements a word.
// Rows of 37 x 3 elements start at every offset within a word, a second output continues the
// stream at the word after the first's last, and a third, 1-D, is cut into parts along its row.
TEST_F(MatrixOperators, NoiseIsTheDocumentedStream) {
  auto word = [](uint64_t base, uint64_t j) {
    uint64_t z = base + (j + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  void *noise = new_operator("zek.noise", "zek_noise");
  for (const char *type : types) {
    symbol *t = gensym(type);
    uint64_t k = t == _zek_sym_char ? 8 : t == _zek_sym_float64 ? 1
                                                                : 2;
    auto want = [&](uint64_t i) -> double {
      uint64_t w = word(5, i / k), p = i % k;
      if (t == _zek_sym_char) return (double)((w >> (8 * p)) & 0xFF);
      if (t == _zek_sym_long) return (double)((p ? (uint32_t)w : (uint32_t)(w >> 32)) >> 1);
      if (t == _zek_sym_float32) return (double)(p ? (w >> 8) & 0xFFFFFF : w >> 40) / 16777216.0;
      return (double)(w >> 11) / 9007199254740992.0;
    };
    for (int threads : {1, 8}) {
      threads_for_a_while th(threads);
      void *first = new_matrix(t, 3, {37, 300}), *second = new_matrix(t, 3, {37, 2});
      void *third = new_matrix(t, 3, {200001 / (long)zek_matrix_type_size(t)}); // 600 KB: cut in parts
      zek_attr_setlong(noise, gensym("seed"), 5);
      ASSERT_EQ(calc(noise, {}, {first, second, third}), TAVO_ERR_NONE);
      uint64_t i = 0;
      long wrong = 0;
      for (void *m : {first, second, third}) {
        i = (i + k - 1) / k * k;
        std::vector<unsigned char> got = cells_of(m);
        size_t size = (size_t)zek_matrix_type_size(t);
        for (size_t b = 0; b < got.size(); b += size, i++)
          if (ref_read((const char *)&got[b], t) != want(i) && wrong++ < 3)
            ADD_FAILURE() << type << " on " << threads << " threads: element " << i << " is "
                          << ref_read((const char *)&got[b], t) << ", not " << want(i);
      }
      EXPECT_EQ(wrong, 0) << type;
      for (void *m : {third, second, first}) zek_object_free(m);
    }
  }
  zek_object_free(noise);
}

TEST_F(MatrixOperators, ConvertChangesTypeAndPlanes) {
  struct convert_case {
    const char *what;
    const char *from;
    long pin;
    std::vector<double> in; // every cell's planes
    const char *type;       // the type attribute ("": unset)
    long planes;            // the planecount attribute (0: unset)
    const char *out_type;   // the output as it is made
    long out_planes;
    std::vector<double> want;
  };
  const std::vector<convert_case> cases = {
      {"char to float32 scales to 0..1", "char", 3, {0, 255, 51}, "float32", 0, "char", 3, {0, 1, 0.2}},
      {"float32 to char rounds and clamps", "float32", 4, {0.5, -1, 2, NAN}, "char", 0, "float32", 4, {128, 0, 255, 0}},
      {"float64 to char rounds", "float64", 2, {0.2, 0.998}, "char", 0, "char", 2, {51, 254}},
      {"char to float64 and back", "char", 1, {77}, "float64", 0, "char", 1, {77 / 255.0}},
      {"long to char saturates", "long", 3, {-5, 300, 77}, "char", 0, "long", 3, {0, 255, 77}},
      {"char to long keeps the value", "char", 1, {200}, "long", 0, "char", 1, {200}},
      {"float32 to long truncates and saturates", "float32", 3, {-2.75, 3e9, NAN}, "long", 0, "char", 3, {-2, 2147483647, 0}},
      {"long to float64 keeps the value", "long", 1, {-7}, "float64", 0, "char", 1, {-7}},
      {"fewer planes keep the first ones", "char", 4, {1, 2, 3, 4}, "", 2, "char", 4, {1, 2}},
      {"more planes are 0", "float32", 1, {0.5}, "", 3, "float32", 1, {0.5, 0, 0}},
      {"unset attributes keep the output's type and planes", "char", 1, {255}, "", 0, "float32", 2, {1, 0}},
  };
  void *convert = new_operator("zek.convert", "zek_convert");
  ASSERT_NE(convert, nullptr);
  for (const convert_case &c : cases) {
    void *in = new_matrix(gensym(c.from), c.pin, {3, 2});
    std::vector<atom> values;
    for (double v : c.in) values.push_back(float_atom(v));
    if (std::string(c.from) == "long" || std::string(c.from) == "char") {
      values.clear();
      for (double v : c.in) values.push_back(long_atom((t_tavo_long)v));
    }
    zek_object_method(in, "setall", gensym("setall"), (long)values.size(), values.data());
    void *out = new_matrix(gensym(c.out_type), c.out_planes, {1});
    zek_attr_setsym(convert, gensym("type"), gensym(c.type));
    zek_attr_setlong(convert, gensym("planecount"), c.planes);
    ASSERT_EQ(calc(convert, {in}, {out}), TAVO_ERR_NONE) << c.what;
    t_zek_matrix_info o = info_of(out);
    EXPECT_EQ(o.planecount, (long)c.want.size()) << c.what;
    EXPECT_EQ(o.dim[0], 3) << c.what;
    EXPECT_EQ(o.dim[1], 2) << c.what;
    bool floats = o.type == _zek_sym_float32 || o.type == _zek_sym_float64;
    long size = zek_matrix_type_size(o.type);
    char *data = data_of(out);
    for (long at : offsets(o))
      for (size_t j = 0; j < c.want.size() && (long)j < o.planecount; j++) {
        double got = ref_read(data + at + (long)j * size, o.type);
        if (floats) EXPECT_NEAR(got, c.want[j], 1e-7) << c.what << " plane " << j;
        else EXPECT_EQ(got, c.want[j]) << c.what << " plane " << j;
      }
    for (void *m : {out, in}) zek_object_free(m);
  }
  // What it cannot do it refuses, leaving the output as it was.
  void *in = new_matrix(gensym("char"), 4, {3, 2});
  void *out = new_matrix(gensym("char"), 4, {3, 2});
  void *view = view_of(out, {0, 0}, {2, 2});
  zek_attr_setsym(convert, gensym("type"), gensym("int8"));
  zek_attr_setlong(convert, gensym("planecount"), 0);
  s.clear_console();
  EXPECT_NE(calc(convert, {in}, {out}), TAVO_ERR_NONE);
  EXPECT_FALSE(s.errors().empty());
  EXPECT_EQ(info_of(out).type, _zek_sym_char);
  zek_attr_setsym(convert, gensym("type"), gensym("float32"));
  EXPECT_NE(calc(convert, {in}, {view}), TAVO_ERR_NONE) << "a view of another size and type";
  EXPECT_NE(calc(convert, {}, {out}), TAVO_ERR_NONE) << "no input";
  for (void *m : {view, out, in, convert}) zek_object_free(m);
}

// Calls that follow each other closely, of two sizes (so two piece counts) in turn, on pools
// of several sizes: an in-place + 1 shows a row done twice or missed in any call, and a late
// worker that ran a piece of a call it was not part of.
TEST_F(MatrixOperators, CallsInARowEachDoEveryRowOnce) {
  void *op = new_operator("zek.op", "zek_op");
  zek_attr_setsym(op, gensym("op"), gensym("+"));
  float one[1] = {1};
  zek_attr_setfloat_array(op, gensym("val"), 1, one);
  for (int threads : {2, 3, 8}) {
    threads_for_a_while t(threads);
    void *big = new_matrix(_zek_sym_long, 1, {256, 1024}), *small = new_matrix(_zek_sym_long, 1, {64, 2048});
    const int calls = 100;
    for (int k = 0; k < calls; k++) {
      ASSERT_EQ(calc(op, {big}, {big}), TAVO_ERR_NONE);
      ASSERT_EQ(calc(op, {small}, {small}), TAVO_ERR_NONE);
    }
    for (void *m : {big, small}) {
      std::vector<unsigned char> got = cells_of(m);
      long wrong = 0;
      for (size_t b = 0; b < got.size(); b += sizeof(t_tavo_long))
        if (ref_read((const char *)&got[b], _zek_sym_long) != calls) wrong++;
      EXPECT_EQ(wrong, 0) << threads << " threads: cells not added to exactly " << calls << " times";
    }
    for (void *m : {small, big}) zek_object_free(m);
  }
  zek_object_free(op);
}

TEST_F(MatrixOperators, ThreadSettingFallsBackToTheDefault) {
  threads_for_a_while t(3);
  EXPECT_EQ(tavo::matrix_threads(), 3);
  tavo::set_matrix_threads(0);
  EXPECT_GE(tavo::matrix_threads(), 1);
  EXPECT_LE(tavo::matrix_threads(), 8);
  tavo::set_matrix_threads(-4);
  EXPECT_GE(tavo::matrix_threads(), 1);
}

} // namespace
