// test_host_objects.cpp: the zektor object layer: classes, objects, attributes and their flags,
// attribute objects, the registry, the patcher wrapper and the GL drawables' data.
#include "support/session.h"
#include "host/zeklib.h"
#include "video/ob3d_registry.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Takes its argument by value, so a packed field is copied out before the test macros see it. The
// EXPECT macros bind references to their operands, and a field of a record packed to 2 bytes may
// not be aligned well enough for its type to be bound that way.
template <class T> T value_of(T v) { return v; }

// ---- a record with one field per attribute type, packed like every host record ----

#pragma pack(push, 2)
struct thing {
  // Header of the host object. It comes first so that a pointer to the record is also a pointer to
  // the object.
  t_tavo_object ob;
  // The two guards bracket the attribute storage, one before the first field and one after the
  // last. The fixture fills them with 0x5a and checks them at the end, so a write at a wrong
  // offset or past the last field shows up even when the test body misses it.
  char guard0;
  t_tavo_long l;
  unsigned char c;
  float f32;
  double f64;
  symbol *sym;
  // Each array attribute has its own count field just before its data. The count is how many
  // elements are in use, the array bound is how many fit, and the following array's count is the
  // first thing an overrun would hit.
  t_tavo_long arr_count;
  float arr[4];
  t_tavo_long larr_count;
  t_tavo_long larr[3];
  t_tavo_long carr_count;
  unsigned char carr[5];
  t_tavo_long sarr_count;
  symbol *sarr[2];
  t_tavo_long darr_count;
  double darr[3];
  t_tavo_long custom_store;
  t_tavo_long ro;
  t_tavo_long hidden;
  t_tavo_long lazy;
  // Counts runs of custom_get. It is not exposed as an attribute.
  int getter_calls;
  char guard1[8];
};
#pragma pack(pop)

// The accessor protocol: fill the caller's atoms, or allocate when there are none.
t_tavo_err custom_get(thing *x, t_tavo_object *, long *ac, atom **av) {
  x->getter_calls++;
  if (*ac == 0 || !*av) {
    *ac = 1;
    *av = (atom *)zek_getbytes(sizeof(atom));
    if (!*av) {
      *ac = 0;
      return TAVO_ERR_NO_MEMORY;
    }
  }
  // The getter multiplies by 10 and the setter adds 1, so a value that went through both differs
  // from one written straight to the field: setting 4 stores 5 and reads back as 50.
  tavo_atom_setlong(*av, x->custom_store * 10);
  return TAVO_ERR_NONE;
}

t_tavo_err custom_set(thing *x, t_tavo_object *, long ac, atom *av) {
  // An empty argument list leaves the stored value as it was and still reports success.
  if (ac > 0) x->custom_store = tavo_atom_getlong(av) + 1;
  return TAVO_ERR_NONE;
}

symbol *sym(const char *s) { return gensym(s); }

// Builds an attribute object for a single field at a byte offset. Leaving both accessors null
// means that reads and writes go straight to that field; passing them routes access through the
// functions instead. The offset is cast to long, as the constructor takes its arguments as plain
// words.
t_tavo_object *offset_attr(const char *name, symbol *type, long flags, size_t offset, tavo_fn get = nullptr,
                           tavo_fn set = nullptr) {
  return (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, sym(name), type, flags, get, set, (long)offset);
}

// Builds an attribute for an array field. It takes two offsets, one for the count field and one
// for the data, and `size` is the capacity, not the number of elements in use. Flags are 0 and
// there are no custom accessors.
t_tavo_object *array_attr(const char *name, symbol *type, long size, size_t count_offset, size_t offset) {
  return (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, sym(name), type, size, 0L, (tavo_fn) nullptr,
                                         (tavo_fn) nullptr, (long)count_offset, (long)offset);
}

// Finds the class by name, so the class must have been registered under "thing" before an instance
// is made. thing_class() sees to that.
void *thing_new() { return zek_object_alloc(zek_class_findbyname(sym("thing"))); }

// The one ordinary method of the class. The method list test counts on exactly one method besides
// the attribute messages, so adding another here means changing that count.
void *thing_call(thing *x, symbol *, long ac, atom *av) {
  x->l = ac > 0 ? tavo_atom_getlong(av) : -1;
  return nullptr;
}

// Builds and registers the class on the first call and returns the same one afterwards, so tests
// in one process share it. The attributes go in before the class is registered.
t_tavo_class *thing_class() {
  static t_tavo_class *c = nullptr;
  if (c) return c;
  c = zek_class_new("thing", TAVO_METHOD(thing_new), nullptr, sizeof(thing), 0);
  zek_class_addmethod(c, TAVO_METHOD(thing_call), "call", TAVO_VARARGS, 0);
  // The order of these calls is part of what the tests check: attribute names are listed in the
  // order they were added, with "l" first and "lazy" last, 14 in total. A new attribute changes
  // that count and the expected number of attribute messages.
  zek_class_addattr(c, offset_attr("l", _zek_sym_long, 0, offsetof(thing, l)));
  zek_class_addattr(c, offset_attr("c", _zek_sym_char, 0, offsetof(thing, c)));
  zek_class_addattr(c, offset_attr("f32", _zek_sym_float32, 0, offsetof(thing, f32)));
  zek_class_addattr(c, offset_attr("f64", _zek_sym_float64, 0, offsetof(thing, f64)));
  zek_class_addattr(c, offset_attr("sym", _zek_sym_symbol, 0, offsetof(thing, sym)));
  zek_class_addattr(c, array_attr("arr", _zek_sym_float32, 4, offsetof(thing, arr_count), offsetof(thing, arr)));
  zek_class_addattr(c, array_attr("larr", _zek_sym_long, 3, offsetof(thing, larr_count), offsetof(thing, larr)));
  zek_class_addattr(c, array_attr("carr", _zek_sym_char, 5, offsetof(thing, carr_count), offsetof(thing, carr)));
  zek_class_addattr(c, array_attr("sarr", _zek_sym_symbol, 2, offsetof(thing, sarr_count), offsetof(thing, sarr)));
  zek_class_addattr(c, array_attr("darr", _zek_sym_float64, 3, offsetof(thing, darr_count), offsetof(thing, darr)));
  zek_class_addattr(c, offset_attr("custom", _zek_sym_long, 0, offsetof(thing, custom_store),
                                   TAVO_METHOD(custom_get), TAVO_METHOD(custom_set)));
  // The flag values of the next three attributes drive the access tests. "ro" refuses to be set
  // even from code, "hidden" is closed to the patch but open to code, and "lazy" can be set and
  // read by both.
  zek_class_addattr(c, offset_attr("ro", _zek_sym_long, 0x08040002, offsetof(thing, ro)));
  zek_class_addattr(c, offset_attr("hidden", _zek_sym_long, 0x00000300, offsetof(thing, hidden)));
  zek_class_addattr(c, offset_attr("lazy", _zek_sym_long, 0x08040000, offsetof(thing, lazy)));
  zek_class_register(c);
  return c;
}

class Objects : public SessionTest {
protected:
  void SetUp() override {
    // The class has to exist before the next line creates an object by its name.
    thing_class();
    x = (thing *)zek_object_new(sym("thing"));
    ASSERT_NE(x, nullptr);
    // The guards are filled after construction, because the object comes from the host's allocator
    // and nothing in the constructor sets them.
    std::memset(x->guard1, 0x5a, sizeof x->guard1);
    x->guard0 = 0x5a;
  }
  void TearDown() override {
    // Checked before the object is freed, while its memory may still be read.
    EXPECT_EQ(x->guard0, 0x5a);
    for (char g : x->guard1) EXPECT_EQ(g, 0x5a);
    zek_object_free(x);
  }
  thing *x = nullptr;
};

TEST_F(Objects, OffsetAttributesReadAndWriteTheirPackedFieldsOnly) {
  EXPECT_EQ(zek_attr_setlong(x, sym("l"), -123456), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->l), -123456);
  EXPECT_EQ(zek_attr_getlong(x, sym("l")), -123456);

  // 300 is 256 + 44, so 44 is what remains in one byte.
  EXPECT_EQ(zek_attr_setlong(x, sym("c"), 300), TAVO_ERR_NONE); // a char keeps the low 8 bits
  EXPECT_EQ(x->c, 44);
  EXPECT_EQ(zek_attr_getlong(x, sym("c")), 44);

  EXPECT_EQ(zek_attr_setfloat(x, sym("f32"), 2.5f), TAVO_ERR_NONE);
  EXPECT_FLOAT_EQ(value_of(x->f32), 2.5f);
  EXPECT_FLOAT_EQ(zek_attr_getfloat(x, sym("f32")), 2.5f);

  // -0.125 and 2.5 have exact binary forms, so going through a float loses nothing and the double
  // can be compared with the plain literal.
  EXPECT_EQ(zek_attr_setfloat(x, sym("f64"), -0.125f), TAVO_ERR_NONE);
  EXPECT_DOUBLE_EQ(value_of(x->f64), -0.125);
  EXPECT_FLOAT_EQ(zek_attr_getfloat(x, sym("f64")), -0.125f);

  EXPECT_EQ(zek_attr_setsym(x, sym("sym"), sym("hello")), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->sym), sym("hello"));
  EXPECT_EQ(zek_attr_getsym(x, sym("sym")), sym("hello"));

  // Cross-type access converts like atoms do.
  EXPECT_EQ(zek_attr_getlong(x, sym("f32")), 2);
  // -123456 fits in the 24 bits of a float's significand, so the conversion is exact. In the other
  // direction, the line above drops the fraction and turns 2.5 into 2.
  EXPECT_FLOAT_EQ(zek_attr_getfloat(x, sym("l")), -123456.0f);

  // An attribute the object does not have.
  EXPECT_NE(zek_attr_setlong(x, sym("nosuch"), 1), TAVO_ERR_NONE);
  // Reading a missing attribute gives 0, which looks the same as a stored 0. Neither this nor the
  // failed set writes to the console, as the empty error list below confirms.
  EXPECT_EQ(zek_attr_getlong(x, sym("nosuch")), 0);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Objects, ArrayAttributesKeepTheirCountAndNeverPassTheirSize) {
  const float six[] = {1, 2, 3, 4, 5, 6};
  // Offering six values to a field that holds four is not an error: the first four are stored and
  // the rest are dropped.
  EXPECT_EQ(zek_attr_setfloat_array(x, sym("arr"), 6, six), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->arr_count), 4);
  EXPECT_EQ(value_of(x->larr_count), 0); // the next field is untouched
  float got[8] = {};
  // The return value is the number of elements copied, the smaller of the stored count and the
  // caller's room. Here four are stored and eight fit, so got[4] keeps its initial 0; two lines
  // on, room for two gives 2.
  EXPECT_EQ(zek_attr_getfloat_array(x, sym("arr"), 8, got), 4);
  EXPECT_FLOAT_EQ(got[3], 4.0f);
  EXPECT_EQ(got[4], 0.0f);
  EXPECT_EQ(zek_attr_getfloat_array(x, sym("arr"), 2, got), 2);
  // Passes the last two values, 5 and 6. The count must shrink from 4 to 2, or the old third and
  // fourth elements would still be read back.
  EXPECT_EQ(zek_attr_setfloat_array(x, sym("arr"), 2, six + 4), TAVO_ERR_NONE);
  EXPECT_EQ(zek_attr_getfloat_array(x, sym("arr"), 8, got), 2);
  EXPECT_FLOAT_EQ(got[1], 6.0f);

  // 2147483647 is the largest signed 32-bit value. A float could not hold it exactly, so the test
  // would fail if long arrays were converted through one.
  const t_tavo_long longs[] = {-1, 2147483647, 7};
  EXPECT_EQ(zek_attr_setlong_array(x, sym("larr"), 3, longs), TAVO_ERR_NONE);
  t_tavo_long lgot[3];
  EXPECT_EQ(zek_attr_getlong_array(x, sym("larr"), 3, lgot), 3);
  EXPECT_EQ(lgot[1], 2147483647);

  // 128 and 255 would come back negative if the bytes were treated as signed on the way.
  const unsigned char bytes[] = {0, 128, 255};
  EXPECT_EQ(zek_attr_setchar_array(x, sym("carr"), 3, bytes), TAVO_ERR_NONE);
  unsigned char cgot[5];
  EXPECT_EQ(zek_attr_getchar_array(x, sym("carr"), 5, cgot), 3);
  EXPECT_EQ(cgot[2], 255);

  // Three symbols go into a field for two, so "a" and "b" stay and "c" is dropped.
  symbol *syms[] = {sym("a"), sym("b"), sym("c")};
  EXPECT_EQ(zek_attr_setsym_array(x, sym("sarr"), 3, syms), TAVO_ERR_NONE);
  symbol *sgot[4] = {};
  EXPECT_EQ(zek_attr_getsym_array(x, sym("sarr"), 4, sgot), 2);
  EXPECT_EQ(sgot[1], sym("b"));

  // float64 fields keep doubles whole when written as doubles.
  const double doubles[] = {1.0000000001, -3.25};
  EXPECT_EQ(zek_attr_setdouble_array(x, sym("darr"), 2, doubles), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->darr_count), 2);
  double d0;
  // Copies the bytes because the packed record may leave the double misaligned, and reading it
  // through a double pointer would then be undefined.
  std::memcpy(&d0, (char *)x + offsetof(thing, darr), sizeof d0);
  EXPECT_EQ(d0, 1.0000000001);

  // An empty array sets the count to 0.
  EXPECT_EQ(zek_attr_setfloat_array(x, sym("arr"), 0, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(zek_attr_getfloat_array(x, sym("arr"), 8, got), 0);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Objects, CustomAccessorsFollowTheProtocol) {
  EXPECT_EQ(zek_attr_setlong(x, sym("custom"), 4), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->custom_store), 5);
  EXPECT_EQ(zek_attr_getlong(x, sym("custom")), 50);

  // Through the attribute object's "get": into the caller's buffer, or into a new one.
  t_tavo_object *attr = zek_object_attr_get(x, sym("custom"));
  ASSERT_NE(attr, nullptr);
  atom buf[32];
  long ac = 32;
  atom *av = buf;
  // With a buffer passed in, the getter must write there and leave the pointer alone, which the
  // check on `av` confirms.
  EXPECT_EQ((intptr_t)zek_object_method(attr, "get", x, &ac, &av), TAVO_ERR_NONE);
  EXPECT_EQ(av, buf);
  EXPECT_EQ(tavo_atom_getlong(&buf[0]), 50);
  // A count of 0 and a null pointer ask the getter to allocate. It sets both, and the caller then
  // owns the atoms and must free them with the same byte size, here one atom.
  ac = 0;
  av = nullptr;
  EXPECT_EQ((intptr_t)zek_object_method(attr, "get", x, &ac, &av), TAVO_ERR_NONE);
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(ac, 1);
  zek_freebytes(av, (size_t)ac * sizeof(atom));
}

TEST_F(Objects, FlagsDecideWhoMaySetAndGet) {
  // Written straight to the field, since the attribute itself refuses to be set. That gives the
  // later checks a value other than 0 to find unchanged.
  x->ro = 3;
  EXPECT_NE(zek_attr_setlong(x, sym("ro"), 9), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->ro), 3);
  EXPECT_EQ(zek_attr_getlong(x, sym("ro")), 3);
  // Hidden from the patch, still set and read by code.
  EXPECT_EQ(zek_attr_setlong(x, sym("hidden"), 2), TAVO_ERR_NONE);
  EXPECT_EQ(zek_attr_getlong(x, sym("hidden")), 2);
  // Low-priority flags defer only patch messages; code sets at once.
  EXPECT_EQ(zek_attr_setlong(x, sym("lazy"), 8), TAVO_ERR_NONE);
  EXPECT_EQ(value_of(x->lazy), 8);
  struct row {
    const char *name;
    int can_set, can_get;
  } rows[] = {{"l", 1, 1}, {"ro", 0, 1}, {"hidden", 0, 0}, {"lazy", 1, 1}, {"custom", 1, 1}, {"nosuch", 0, 0}};
  for (const row &r : rows) {
    EXPECT_EQ(zek_object_attr_usercanset(x, sym(r.name)), r.can_set) << r.name;
    EXPECT_EQ(zek_object_attr_usercanget(x, sym(r.name)), r.can_get) << r.name;
    t_tavo_object *attr = zek_object_attr_get(x, sym(r.name));
    // "nosuch" has no attribute object to ask. For the other rows, the object's own answer must
    // match that of the lookup by name.
    if (!attr) continue;
    EXPECT_EQ((intptr_t)zek_object_method(attr, "usercanset", x), r.can_set) << r.name;
    EXPECT_EQ((intptr_t)zek_object_method(attr, "usercanget", x), r.can_get) << r.name;
  }
}

TEST_F(Objects, AttributeObjectsDescribeThemselves) {
  struct row {
    const char *name;
    const char *classname;
    const char *type;
    // Size is the capacity, 1 for a single field. The arrays of a new object report 4, 5 and 3
    // here although no element has been stored yet.
    intptr_t size;
  } rows[] = {{"l", "zek_attr_offset", "long", 1}, {"c", "zek_attr_offset", "char", 1}, {"sym", "zek_attr_offset", "symbol", 1}, {"arr", "zek_attr_offset_array", "float32", 4}, {"carr", "zek_attr_offset_array", "char", 5}, {"darr", "zek_attr_offset_array", "float64", 3}};
  for (const row &r : rows) {
    t_tavo_object *attr = zek_object_attr_get(x, sym(r.name));
    ASSERT_NE(attr, nullptr) << r.name;
    EXPECT_EQ(zek_object_classname(attr), sym(r.classname)) << r.name;
    EXPECT_EQ(zek_object_method(attr, "gettype"), sym(r.type)) << r.name;
    EXPECT_EQ((intptr_t)zek_object_method(attr, "getsize"), r.size) << r.name;
    EXPECT_EQ(zek_object_method(attr, "getname"), sym(r.name)) << r.name;
  }
  long n = 0;
  symbol **names = nullptr;
  // The names come back in a newly allocated array that the caller frees, using the returned count
  // to work out its size.
  ASSERT_EQ(object_attr_getnames(x, &n, &names), TAVO_ERR_NONE);
  ASSERT_EQ(n, 14);
  EXPECT_EQ(names[0], sym("l"));
  EXPECT_EQ(names[13], sym("lazy"));
  // The class's attribute table has the same keys, in the same order.
  long k = 0;
  symbol **keys = nullptr;
  ASSERT_EQ(hashtab_getkeys(tavo_class_attr_table(tavo_object_class(x)), &k, &keys), TAVO_ERR_NONE);
  ASSERT_EQ(k, n);
  for (long i = 0; i < n; i++) EXPECT_EQ(keys[i], names[i]) << i;
  freebytes(keys, (size_t)k * sizeof(symbol *));
  freebytes(names, (size_t)n * sizeof(symbol *));
  EXPECT_EQ(tavo_class_attr_table(nullptr), nullptr);
  // A null table must also reset both outputs. They still hold the old count and the pointer freed
  // above, so a caller that ignored the error would otherwise use memory it has given up.
  EXPECT_EQ(hashtab_getkeys(nullptr, &k, &keys), TAVO_ERR_INVALID_PTR);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(keys, nullptr);
  // Attribute messages count as attribute accessors, methods do not.
  EXPECT_TRUE(tavo_zek_method_is_attr(x, sym("l")));
  EXPECT_TRUE(tavo_zek_method_is_attr(x, sym("getl")));
  EXPECT_FALSE(tavo_zek_method_is_attr(x, sym("call")));
  // "get" starts like a getter message, but no attribute name follows it, so it must not be taken
  // for one.
  EXPECT_FALSE(tavo_zek_method_is_attr(x, sym("get")));
}

TEST_F(Objects, TheMethodListHoldsMethodsAndAttributeMessagesAndEndsWithNull) {
  int methods = 0, attrs = 0;
  // The list has no separate length; the entry with a null name ends it, so the loop must stop
  // there.
  for (t_tavo_method *m = tavo_class_methods(tavo_object_class(x)); m->name; m++) {
    if (tavo_zek_method_is_attr(x, m->name)) attrs++;
    else methods++;
  }
  EXPECT_EQ(methods, 1);    // call
  // 14 attributes with two messages apiece make 28. Attributes the patch may not use are in the
  // list as well; what is refused is decided when a message arrives.
  EXPECT_EQ(attrs, 2 * 14); // name and getname of each
  // Typed calls reach attribute messages too.
  atom a = long_atom(77), rv;
  // The setter gives no result, so the result atom may be null here. The getter call after it does
  // need one.
  EXPECT_EQ(object_method_typed(x, sym("l"), 1, &a, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(object_method_typed(x, sym("getl"), 0, nullptr, &rv), TAVO_ERR_NONE);
  EXPECT_EQ(tavo_atom_getlong(&rv), 77);
}

TEST(Attributes, GenericAttributesUseTheirAccessorsOnly) {
  Session s;
  struct holder {
    t_tavo_object ob;
    t_tavo_long v;
  };
  static t_tavo_class *c = nullptr;
  if (!c) {
    c = class_new("holder", nullptr, nullptr, sizeof(holder), nullptr, 0);
    // The unary plus turns the lambda into a plain function pointer, which the method cast needs.
    // That works because the lambda captures nothing.
    auto get = +[](holder *h, t_tavo_object *, long *ac, atom **av) -> t_tavo_err {
      // This getter gives three values, so a buffer with room for fewer than three is not used and
      // a new one is allocated. The count is then set to 3 in both cases, so that a larger buffer
      // does not report more atoms than were written.
      if (*ac < 3 || !*av) {
        *ac = 3;
        *av = (atom *)getbytes(3 * sizeof(atom));
      }
      *ac = 3;
      for (int i = 0; i < 3; i++) tavo_atom_setfloat(*av + i, (double)h->v + i);
      return TAVO_ERR_NONE;
    };
    auto set = +[](holder *h, t_tavo_object *, long ac, atom *av) -> t_tavo_err {
      if (ac) h->v = tavo_atom_getlong(av);
      return TAVO_ERR_NONE;
    };
    class_addattr(c, attribute_new("triple", _zek_sym_float32, 0, TAVO_METHOD(get), TAVO_METHOD(set)));
    // Without a setter the attribute is read-only although its flags are 0: the patch may not set
    // it and code gets an error.
    class_addattr(c, attribute_new("readonly", _zek_sym_long, 0, TAVO_METHOD(get), nullptr));
    class_register(gensym(TAVO_NS_ZEKTOR), c);
  }
  auto *h = (holder *)object_alloc(c);
  t_tavo_object *attr = tavo_object_attr_get(h, sym("triple"));
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(object_classname(attr), sym("attribute"));
  EXPECT_EQ(zek_attr_setlong(h, sym("triple"), 10), TAVO_ERR_NONE);
  float got[3];
  EXPECT_EQ(zek_attr_getfloat_array(h, sym("triple"), 3, got), 3);
  // The setter stores 10 and the getter gives 10, 11 and 12.
  EXPECT_FLOAT_EQ(got[2], 12.0f);
  EXPECT_EQ(zek_object_attr_usercanset(h, sym("readonly")), 0);
  EXPECT_NE(zek_attr_setlong(h, sym("readonly"), 1), TAVO_ERR_NONE);
  freeobject(h);
}

TEST(Attributes, BadAttributeObjectsAreRefused) {
  Session s;
  struct small {
    t_tavo_object ob;
    t_tavo_long v;
  };
  t_tavo_class *c = zek_class_new("small_thing", nullptr, nullptr, sizeof(small), 0);
  // A field past the end of the record, and a name that is not a symbol.
  zek_class_addattr(c, offset_attr("beyond", _zek_sym_long, 0, sizeof(small)));
  EXPECT_EQ(zek_object_new(_zek_sym_zek_attr_offset, "not a symbol", _zek_sym_long, 0L, nullptr, nullptr, 16L),
            nullptr);
  void *not_an_attribute = getbytes(64);
  EXPECT_NE(class_addattr(c, (t_tavo_object *)not_an_attribute), TAVO_ERR_NONE);
  zek_class_register(c);
  void *o = zek_object_alloc(c);
  EXPECT_NE(zek_attr_setlong(o, sym("beyond"), 1), TAVO_ERR_NONE); // ASan would see a write past the record
  EXPECT_EQ(zek_attr_getlong(o, sym("beyond")), 0);
  EXPECT_EQ(s.errors().size(), 4u) << s.console_text();
  zek_object_free(o);
  freebytes(not_an_attribute, 64); // refused, so still ours
}

// ---- objects and constructors ------------------------------------------------------

struct pair_rec {
  // One record serves both constructor styles: pair_new fills `a` and `b`, varargs_new fills `ac`
  // and `av`. A test should read the pair that belongs to the class it created.
  t_tavo_object ob;
  void *a;
  void *b;
  long ac;
  atom av[4];
};

// Global because pair_new needs it to allocate. It must be set before the first "word_pair" is
// created.
t_tavo_class *pair_class;

void *pair_new(void *a, void *b) {
  auto *p = (pair_rec *)zek_object_alloc(pair_class);
  p->a = a;
  p->b = b;
  return p;
}

void *varargs_new(symbol *, long ac, atom *av) {
  auto *p = (pair_rec *)zek_object_alloc(zek_class_findbyname(sym("varargs_pair")));
  p->ac = ac;
  // Stores the full argument count but copies at most four atoms, the capacity of `av`. After a
  // call with more than four, `ac` is larger than the number of atoms that can be read.
  for (long i = 0; i < ac && i < 4; i++) p->av[i] = av[i];
  return p;
}

TEST(ZekObjects, ConstructorsGetTheirArgumentsAsWordsOrAsAtoms) {
  Session s;
  if (!pair_class) {
    pair_class = zek_class_new("word_pair", TAVO_METHOD(pair_new), nullptr, sizeof(pair_rec), 0);
    zek_class_register(pair_class);
    zek_class_register(zek_class_new("varargs_pair", TAVO_METHOD(varargs_new), nullptr, sizeof(pair_rec), TAVO_VARARGS, 0));
  }
  auto *p = (pair_rec *)zek_object_new(sym("word_pair"), sym("ctx"), -2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->a, sym("ctx"));
  // The negative number has to arrive sign-extended. On a 64-bit host, -2 widened as an unsigned
  // 32-bit value would come out as 4294967294.
  EXPECT_EQ((intptr_t)p->b, -2);
  EXPECT_EQ(zek_object_classname(p), sym("word_pair"));

  // The same kind of call, but this class asks for atoms, so the host has to work out a type for
  // each bare word: a symbol, a number and an object.
  auto *g = (pair_rec *)zek_object_new(sym("varargs_pair"), sym("ctx"), 5, p);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->ac, 3);
  EXPECT_EQ(g->av[0].type, TAVO_SYM);
  EXPECT_EQ(value_of(g->av[0].value.as_sym), sym("ctx"));
  EXPECT_EQ(g->av[1].type, TAVO_LONG);
  EXPECT_EQ(value_of(g->av[1].value.as_long), 5);
  EXPECT_EQ(g->av[2].type, TAVO_OBJ);
  EXPECT_EQ(value_of(g->av[2].value.as_obj), &p->ob);

  EXPECT_EQ(zek_object_new(sym("no_such_class")), nullptr);
  EXPECT_EQ(zek_object_free(g), TAVO_ERR_NONE);
  EXPECT_EQ(zek_object_free(p), TAVO_ERR_NONE);
  // From here on `p` is a freed pointer, used on purpose. The calls must recognise that and return
  // an error or null without touching the old record.
  EXPECT_EQ(zek_object_free(p), TAVO_ERR_INVALID_PTR);
  EXPECT_EQ(zek_object_method(p, "anything"), nullptr);
  EXPECT_EQ(zek_object_classname(p), nullptr);
  EXPECT_EQ(zek_attr_setlong(p, sym("x"), 1), TAVO_ERR_INVALID_PTR);
  EXPECT_EQ(s.errors().size(), 4u) << s.console_text();
}

TEST(ZekObjects, UniqueSymbolsAreNeverSymbolsInUse) {
  symbol *a = zek_symbol_unique();
  symbol *b = zek_symbol_unique();
  EXPECT_NE(a, b);
  ASSERT_EQ(a->name[0], 'u');
  // Take the next name before the host does: it must skip it.
  long n = std::atol(b->name + 1);
  symbol *taken = gensym(std::string("u").append(std::to_string(n + 1)).c_str());
  symbol *c = zek_symbol_unique();
  EXPECT_NE(c, taken);
  EXPECT_NE(c, b);
}

TEST(ZekObjects, PredefinedSymbolsAreTheInternedOnes) {
  // Symbols are interned, so equal names give the same pointer and comparing pointers is enough.
  EXPECT_EQ(_zek_sym_nothing, gensym("nothing"));
  EXPECT_EQ(_zek_sym_list, gensym("list"));
  EXPECT_EQ(_zek_sym_float64, gensym("float64"));
  EXPECT_EQ(_zek_sym_zek_attr_offset_array, gensym("zek_attr_offset_array"));
  EXPECT_EQ(_zek_sym_modified, gensym("modified"));
  atom av[2] = {long_atom(1), sym_atom("two")};
  symbol *out = nullptr;
  // Fails because the first atom holds a number. The last call fails for another reason: index 2
  // is past the end of a list of two.
  EXPECT_NE(zek_atom_arg_getsym(&out, 0, 2, av), TAVO_ERR_NONE);
  EXPECT_EQ(zek_atom_arg_getsym(&out, 1, 2, av), TAVO_ERR_NONE);
  EXPECT_EQ(out, gensym("two"));
  EXPECT_NE(zek_atom_arg_getsym(&out, 2, 2, av), TAVO_ERR_NONE);
}

// ---- the registry -------------------------------------------------------------

struct client {
  t_tavo_object ob;
  // Borrowed from the test, not owned. Allocation does not set it, so it must be assigned before
  // the object is attached to anything, because the notify method follows it without a check.
  std::vector<std::string> *seen;
};

void *client_notify(client *c, symbol *name, symbol *msg, void *sender, void *data) {
  // Writes the event as one line of text, such as "cam moved sender 7". The data pointer is
  // printed as a number and not followed, so tests can pass small integers.
  c->seen->push_back(std::string(name->name) + " " + msg->name + " " + (sender ? "sender" : "none") + " " +
                     std::to_string((intptr_t)data));
  return nullptr;
}

t_tavo_class *client_class() {
  // The static initialiser runs once, so later calls return the class that is already registered.
  static t_tavo_class *c = [] {
    t_tavo_class *k = zek_class_new("client", nullptr, nullptr, sizeof(client), 0);
    zek_class_addmethod(k, TAVO_METHOD(client_notify), "notify", TAVO_PRIVATE, 0);
    zek_class_register(k);
    return k;
  }();
  return c;
}

TEST(Registry, RegisterFindAttachNotifyDetach) {
  Session s;
  std::vector<std::string> seen;
  auto *subject = (client *)zek_object_alloc(client_class());
  auto *other = (client *)zek_object_alloc(client_class());
  auto *c1 = (client *)zek_object_alloc(client_class());
  auto *c2 = (client *)zek_object_alloc(client_class());
  // Both clients write to the same list, so one notification heard by both adds two equal lines
  // and the order of delivery does not matter.
  c1->seen = c2->seen = &seen;

  // Attaching before the name exists is allowed and gives nothing yet.
  EXPECT_EQ(zek_object_attach(sym("cam"), c1), nullptr);
  EXPECT_EQ(zek_object_register(subject, sym("cam")), subject);
  EXPECT_EQ(zek_object_register(subject, sym("cam")), subject); // again: same answer
  EXPECT_EQ(zek_object_register(other, sym("cam")), nullptr);   // taken
  EXPECT_EQ(zek_object_findregistered(sym("cam")), subject);
  EXPECT_EQ(zek_object_findregistered(sym("none_here")), nullptr);
  symbol *name = nullptr;
  EXPECT_EQ(zek_object_findregisteredbyptr(&name, subject), TAVO_ERR_NONE);
  EXPECT_EQ(name, sym("cam"));
  EXPECT_NE(zek_object_findregisteredbyptr(&name, other), TAVO_ERR_NONE);
  EXPECT_EQ(zek_object_attach(sym("cam"), c2), subject);

  // Two lines are expected: c1, which attached before the name existed, must be linked by the
  // later registration just as c2 was by attaching afterwards.
  EXPECT_EQ(zek_object_notify(subject, sym("moved"), (void *)7), TAVO_ERR_NONE);
  EXPECT_EQ(seen, (std::vector<std::string>{"cam moved sender 7", "cam moved sender 7"}));
  EXPECT_EQ(zek_object_detach(sym("cam"), c1), TAVO_ERR_NONE);
  EXPECT_NE(zek_object_detach(sym("cam"), c1), TAVO_ERR_NONE);
  seen.clear();
  zek_object_notify(subject, sym("again"), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"cam again sender 0"}));
  // An unregistered object notifies nobody.
  EXPECT_NE(zek_object_notify(other, sym("x"), nullptr), TAVO_ERR_NONE);

  // A freed client is forgotten; a freed subject gives up its name.
  zek_object_free(c2);
  seen.clear();
  zek_object_notify(subject, sym("after"), nullptr);
  // c1 was detached earlier and c2 has been freed, so nobody is left to hear this.
  EXPECT_TRUE(seen.empty());
  zek_object_free(subject);
  EXPECT_EQ(zek_object_findregistered(sym("cam")), nullptr);
  EXPECT_EQ(zek_object_register(other, sym("cam")), other);
  EXPECT_EQ(zek_object_unregister(other), TAVO_ERR_NONE);
  EXPECT_NE(zek_object_unregister(other), TAVO_ERR_NONE);
  EXPECT_EQ(zek_object_findregistered(sym("cam")), nullptr);
  zek_object_free(other);
  zek_object_free(c1);
  // The failed detach, notify and unregister calls above report through their return codes and add
  // nothing to the console.
  EXPECT_EQ(s.errors().size(), 1u) << s.console_text(); // the taken name
}

// The host listener hands notifications to a callback as atoms.
struct heard {
  std::vector<std::string> events;
};

void *on_heard(heard *h, symbol *subject, symbol *event, long ac, atom *av) {
  std::vector<atom> atoms(av, av + ac);
  std::string text = std::string(subject->name) + " " + event->name;
  // Objects are written as "<obj>" because their addresses differ from run to run and could not be
  // compared with fixed text.
  for (const atom &a : atoms) text.append(" ").append(a.type == TAVO_OBJ ? std::string("<obj>") : tavo::atom_to_text(a));
  h->events.push_back(text);
  return nullptr;
}

TEST(Registry, HostListenersPassNotificationsAndAttributeChangesOn) {
  Session s;
  thing_class();
  heard h;
  void *listener = zek_object_new(sym("zek_listener"), nullptr, nullptr);
  ASSERT_NE(listener, nullptr);
  // The callback gets a pointer to a local variable, so the listener must be detached or freed
  // before `h` goes out of scope. The test frees it further down.
  zek_object_method(listener, "setcbdata", &h);
  zek_object_method(listener, "setcallback", TAVO_METHOD(on_heard));
  ASSERT_EQ(zek_attr_setsym(listener, sym("subjectname"), sym("subject")), TAVO_ERR_NONE);
  EXPECT_EQ(zek_attr_getsym(listener, sym("subjectname")), sym("subject"));

  auto *x = (thing *)zek_object_new(sym("thing"));
  zek_attr_setlong(x, sym("l"), 1); // not registered yet: nobody hears it
  ASSERT_EQ(zek_object_register(x, sym("subject")), x);
  atom av[3] = {long_atom(1), float_atom(2.5), sym_atom("three")};
  atom with_obj[3] = {long_atom(1), long_atom(0), long_atom(3)};
  // Replaces the placeholder number in the middle with the object itself.
  atom_setobj(&with_obj[1], x);
  zek_object_notify_atoms(x, sym("event"), 3, av);
  zek_object_notify_atoms(x, sym("objects"), 3, with_obj);
  const float pos[] = {4, 5};
  // Setting an attribute on a registered object sends a notification without being asked:
  // "modified", then the attribute's name and its new values.
  zek_attr_setfloat_array(x, sym("arr"), 2, pos);
  zek_object_notify(x, sym("plain"), (void *)0x1234); // an unknown pointer is never read
  EXPECT_EQ(h.events, (std::vector<std::string>{"subject event 1 2.5 three", "subject objects 1 <obj> 3",
                                                "subject modified arr 4 5", "subject plain"}));
  // Listening elsewhere, then freed: nothing more arrives and nothing dangles.
  zek_attr_setsym(listener, sym("subjectname"), sym("elsewhere"));
  zek_attr_setlong(x, sym("l"), 2);
  // Still four events. The object has kept its name, but the listener now follows another one and
  // must not hear the change.
  EXPECT_EQ(h.events.size(), 4u);
  zek_attr_setsym(listener, sym("subjectname"), sym("subject"));
  zek_object_free(listener);
  zek_attr_setlong(x, sym("l"), 3);
  EXPECT_EQ(h.events.size(), 4u);
  zek_object_free(x);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// ---- the patcher wrapper ----------------------------------------------------------

struct inner {
  t_tavo_object ob;
  t_tavo_long l, lazy, ro, hidden;
  // A pointer and not a vector, because the host allocates the record by size alone and runs no
  // C++ constructors. inner_new creates the list and inner_free deletes it.
  std::vector<std::string> *calls;
};

void *inner_new() {
  auto *x = (inner *)zek_object_alloc(zek_class_findbyname(sym("inner")));
  x->calls = new std::vector<std::string>;
  return x;
}
void inner_free(inner *x) { delete x->calls; }

void *inner_record(inner *x, symbol *s, long ac, atom *av) {
  // Records the message name as well as its arguments, because "call", "later" and "secret" share
  // this function. The space is added only when there are arguments, so a bare message leaves no
  // trailing blank.
  x->calls->push_back(std::string(s->name) + (ac ? " " : "") + tavo::atoms_to_text(std::vector<atom>(av, av + ac)));
  return nullptr;
}

// Returns its answer through `rv`. The wrapper then sends it out of the dump outlet after the
// message name, so "sum 2 3" gives "sum 5".
t_tavo_err inner_sum(inner *, symbol *, long ac, atom *av, atom *rv) {
  t_tavo_long sum = 0;
  for (long i = 0; i < ac; i++) sum += tavo_atom_getlong(&av[i]);
  tavo_atom_setlong(rv, sum);
  return TAVO_ERR_NONE;
}

struct outer {
  t_tavo_object ob;
  // Holds the wrapper's data for this box. Its offset is given to the class setup below, so the
  // wrapper finds it by position.
  void *obex;
  void *out;
};

t_tavo_class *outer_class;

void *outer_new(symbol *, long ac, atom *av) {
  // The order matters here. The wrapped object must be in place before the box arguments are read,
  // because they set its attributes. The dump outlet is made before the general one, since the
  // outlet made last ends up leftmost, at index 0.
  auto *b = (outer *)tavo_zek_obex_new(outer_class, sym("inner"));
  if (!b) return nullptr;
  void *z = zek_object_new(sym("inner"));
  tavo_zek_obex_zekob_set(b, z);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  tavo_zek_attr_args(b, (short)ac, av);
  b->out = outlet_new(b, nullptr);
  return b;
}

void outer_free(outer *b) {
  // The wrapped object is looked up through the wrapper's data, so it has to be freed before that
  // data is released.
  zek_object_free(tavo_zek_obex_zekob_get(b));
  tavo_zek_obex_free(b);
}

// The box's own handler for integers. It sends the number to the general outlet, which lets a test
// tell it apart from replies on the dump outlet.
void *outer_int(outer *b, long n) {
  tavo_outlet_int(b->out, (t_tavo_long)n);
  return nullptr;
}

void wrapped_setup() {
  // Classes stay registered for the whole process, so this must run once, not once per test.
  static bool done = false;
  if (done) return;
  done = true;
  t_tavo_class *c = zek_class_new("inner", TAVO_METHOD(inner_new), TAVO_METHOD(inner_free), sizeof(inner), 0);
  // The four methods cover the cases the wrapper treats differently: called at once, called with a
  // result to pass on, put off until the queue runs, and not reachable from the patch.
  zek_class_addmethod(c, TAVO_METHOD(inner_record), "call", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(inner_sum), "sum", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(c, TAVO_METHOD(inner_record), "later", TAVO_VARARGS_DEFERRED, 0);
  zek_class_addmethod(c, TAVO_METHOD(inner_record), "secret", TAVO_PRIVATE, 0);
  zek_class_addattr(c, offset_attr("l", _zek_sym_long, 0, offsetof(inner, l)));
  zek_class_addattr(c, offset_attr("lazy", _zek_sym_long, 0x08040000, offsetof(inner, lazy)));
  zek_class_addattr(c, offset_attr("ro", _zek_sym_long, 0x08040002, offsetof(inner, ro)));
  zek_class_addattr(c, offset_attr("hidden", _zek_sym_long, 0x300, offsetof(inner, hidden)));
  zek_class_register(c);
  tavo::register_builtin("zek.outer", [] {
    // This has to come first: the calls after it are not given the class and so depend on it
    // having been set up. The lookup of "inner" works because that class was registered before
    // this builtin.
    setup(&outer_class, TAVO_METHOD(outer_new), TAVO_METHOD(outer_free), (short)sizeof(outer), nullptr, TAVO_VARARGS,
          0);
    void *ex = tavo_zek_classex_setup((long)offsetof(outer, obex));
    tavo_zek_classex_standard_wrap(ex, zek_class_findbyname(sym("inner")), 0);
    addint(TAVO_METHOD(outer_int));
  });
}

class Wrapper : public SessionTest {
protected:
  void SetUp() override { wrapped_setup(); }
  // Gets the wrapped object out of a box. The box owns it, so the pointer is no use once the box
  // has been freed.
  inner *zek(void *box) { return (inner *)tavo_zek_obex_zekob_get(box); }
};

TEST_F(Wrapper, PublicMethodsAndAttributesBecomeBoxMessages) {
  void *b = s.make_box("zek.outer");
  ASSERT_NE(b, nullptr);
  inner *z = zek(b);
  ASSERT_NE(z, nullptr);
  void *obex;
  std::memcpy(&obex, (char *)b + offsetof(outer, obex), sizeof obex);
  EXPECT_NE(obex, nullptr);
  ASSERT_EQ(tavo::outlet_count(b), 2); // the general outlet, then the dump outlet
  EXPECT_EQ(tavo::outlet_at(b, 1), tavo_zek_obex_dumpout_get(b));

  s.send(b, "call foo 1 2.5");
  EXPECT_EQ(*z->calls, std::vector<std::string>{"call foo 1 2.5"});
  s.send(b, "sum 2 3");
  // Setting gives no reply. The "l 7" seen later on the dump outlet answers "getl", which is why
  // two dump messages are expected and not three.
  s.send(b, "l 7");
  EXPECT_EQ(value_of(z->l), 7);
  s.send(b, "getl");
  s.send_int(b, 4); // the box's own method still wins
  auto dump = s.messages(b, 1);
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(dump[0].text(), "sum 5");
  EXPECT_EQ(dump[1].text(), "l 7");
  EXPECT_EQ(s.messages(b, 0).at(0).text(), "int 4");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Wrapper, LowPriorityMethodsAndSettersRunAfterTheMessageReturns) {
  void *b = s.make_box("zek.outer");
  inner *z = zek(b);
  s.send(b, "later 1");
  s.send(b, "lazy 3");
  s.send(b, "getlazy");
  EXPECT_TRUE(z->calls->empty());
  EXPECT_EQ(value_of(z->lazy), 0);
  EXPECT_TRUE(s.messages(b, 1).empty());
  // Runs what was queued, in the order it was sent: "getlazy" came after "lazy 3" and so must
  // answer 3, not the old 0.
  s.run_pending(0);
  EXPECT_EQ(*z->calls, std::vector<std::string>{"later 1"});
  EXPECT_EQ(value_of(z->lazy), 3);
  ASSERT_EQ(s.messages(b, 1).size(), 1u);
  EXPECT_EQ(s.messages(b, 1)[0].text(), "lazy 3");
  // Work for a box freed meanwhile is dropped.
  s.send(b, "later 2");
  s.free_box(b);
  // Returns how many pieces of work ran. Freeing the box has removed its queued message, so there
  // are none.
  EXPECT_EQ(s.run_pending(0), 0);
}

TEST_F(Wrapper, HiddenReadOnlyAndPrivateMembersAreRefusedWithAConsoleError) {
  void *b = s.make_box("zek.outer");
  inner *z = zek(b);
  const char *refused[] = {"ro 1", "hidden 1", "gethidden", "secret"};
  for (const char *m : refused) s.send(b, m);
  EXPECT_EQ(value_of(z->ro), 0);
  EXPECT_EQ(value_of(z->hidden), 0);
  EXPECT_TRUE(z->calls->empty());
  ASSERT_EQ(s.errors().size(), 4u) << s.console_text();
  EXPECT_EQ(s.errors()[0], "zek.outer: attribute ro cannot be set from the patch");
  EXPECT_EQ(s.errors()[2], "zek.outer: attribute hidden cannot be read from the patch");
  // A private method is reported as an unknown message, not as a forbidden one, unlike the
  // attributes above.
  EXPECT_EQ(s.errors()[3], "zek.outer: doesn't understand \"secret\"");
  s.send(b, "getro"); // read-only is still readable, on the deferred queue (its flags say so)
  EXPECT_TRUE(s.messages(b, 1).empty());
  s.run_pending(0);
  EXPECT_EQ(s.messages(b, 1).at(0).text(), "ro 0");
}

TEST_F(Wrapper, BoxArgumentsSetAttributesButNotReadOnlyOnes) {
  EXPECT_EQ(tavo_zek_attr_args_offset(0, nullptr), 0);
  auto args = tavo::parse_atoms("ctx 2 @l 5 @hidden 2");
  // Gives the index of the first argument that starts with "@", which is also the number of
  // ordinary arguments before it: here "ctx" and 2. With no arguments the result is 0.
  EXPECT_EQ(tavo_zek_attr_args_offset((short)args.size(), args.data()), 2);
  void *b = s.make_box("zek.outer ctx @l 5 @hidden 2 @lazy 6 @ro 9 @nosuch 1");
  ASSERT_NE(b, nullptr);
  inner *z = zek(b);
  EXPECT_EQ(value_of(z->l), 5);
  EXPECT_EQ(value_of(z->hidden), 2); // hidden from messages, but box arguments may set it
  EXPECT_EQ(value_of(z->lazy), 6);   // set at once, not deferred
  // Box arguments get past "hidden" but not past read-only, so the 9 is refused with an error and
  // the field stays 0. A bad argument does not stop the box from being made.
  EXPECT_EQ(value_of(z->ro), 0);
  ASSERT_EQ(s.errors().size(), 2u) << s.console_text();
  EXPECT_EQ(s.errors()[0], "zek.outer: attribute ro is read-only");
  EXPECT_EQ(s.errors()[1], "zek.outer: no attribute nosuch");
}

// ---- GL drawables ----------------------------------------------------------------------

struct drawable {
  t_tavo_object ob;
  char pad;
  void *ob3d; // at an odd-of-8 offset, as packed records put it
  int draws;
};

void *drawable_new(symbol *dest) {
  auto *x = (drawable *)zek_object_alloc(zek_class_findbyname(sym("drawable")));
  // Creates the drawing part after the record exists and ties it to the destination name given as
  // the argument. drawable_free must undo it.
  zek_ob3d_new(x, dest);
  return x;
}
void drawable_free(drawable *x) { zek_ob3d_free(x); }
void *drawable_draw(drawable *x) {
  x->draws++;
  return nullptr;
}

TEST(Drawables, StandardAttributesTheLiveListAndObservers) {
  Session s;
  static bool done = false;
  if (!done) {
    done = true;
    t_tavo_class *c = zek_class_new("drawable", TAVO_METHOD(drawable_new), TAVO_METHOD(drawable_free), sizeof(drawable), 0);
    // The drawing support is added before the class is registered and is told where the record
    // keeps its pointer. It also brings the standard attributes that the test reads below.
    ASSERT_EQ(zek_ob3d_setup(c, offsetof(drawable, ob3d), ZEK_OB3D_FLAGS_NONE), TAVO_ERR_NONE);
    zek_class_addmethod(c, TAVO_METHOD(drawable_draw), "ob3d_draw", TAVO_PRIVATE, 0);
    zek_class_register(c);
  }
  std::vector<std::string> told;
  // The observer writes to the local list `told`, so it must be removed before the test returns. A
  // missing destination is written as "-", so creation reads "->ctx" and freeing reads "other>-".
  int id = tavo::ob3d::add_observer([&](void *, symbol *from, symbol *to) {
    told.push_back(std::string(from ? from->name : "-") + ">" + (to ? to->name : "-"));
  });
  auto *x = (drawable *)zek_object_new(sym("drawable"), sym("ctx"));
  ASSERT_NE(x, nullptr);
  EXPECT_NE(zek_ob3d_get(x), nullptr);
  EXPECT_EQ(zek_ob3d_drawto(x), sym("ctx"));

  struct row {
    const char *name;
    std::vector<float> value;
  } rows[] = {{"enable", {1}}, {"position", {0, 0, 0}}, {"rotate", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}, {"color", {1, 1, 1, 1}}, {"blend_enable", {0}}, {"depth_enable", {1}}};
  for (const row &r : rows) {
    float got[8];
    // Single values are read as a number and stored in got[0]; the comma expression then gives a
    // count of 1. Longer ones use the array call, which returns the count itself, so both end in
    // the same comparison.
    long n = r.value.size() == 1 ? (got[0] = (float)zek_attr_getlong(x, sym(r.name)), 1)
                                 : zek_attr_getfloat_array(x, sym(r.name), 8, got);
    EXPECT_EQ(std::vector<float>(got, got + n), r.value) << r.name;
  }
  EXPECT_EQ(zek_attr_getsym(x, sym("drawto")), sym("ctx"));

  const float pos[] = {1, 2, 3};
  zek_attr_setfloat_array(x, sym("position"), 3, pos);
  zek_attr_setlong(x, sym("blend_enable"), 1);
  tavo::ob3d::drawable_state st;
  ASSERT_TRUE(tavo::ob3d::read_state(x, &st));
  EXPECT_EQ(st.object, x);
  EXPECT_FLOAT_EQ(st.position[2], 3.0f);
  EXPECT_TRUE(st.blend_enable);
  // Nothing has set this one, so it shows that defaults appear in the state along with changed
  // values.
  EXPECT_TRUE(st.depth_enable);

  EXPECT_EQ(tavo::ob3d::drawables_for(sym("ctx")), std::vector<void *>{x});
  // Reaches the draw method by name although it is registered as private, which keeps it from the
  // patch but not from the renderer's side.
  tavo::ob3d::send(x, "ob3d_draw");
  EXPECT_EQ(x->draws, 1);
  // Changing the destination must move the drawable from one list to the other, and the observer
  // hears it as a single change.
  zek_attr_setsym(x, sym("drawto"), sym("other"));
  EXPECT_TRUE(tavo::ob3d::drawables_for(sym("ctx")).empty());
  EXPECT_EQ(tavo::ob3d::drawables_for(sym("other")).size(), 1u);
  zek_object_free(x);
  // The pointer is stale here. The lookup must answer from its own records, and sending to it must
  // give null without running the draw method.
  EXPECT_FALSE(tavo::ob3d::is_drawable(x));
  EXPECT_EQ(tavo::ob3d::send(x, "ob3d_draw"), nullptr);
  EXPECT_TRUE(tavo::ob3d::drawables_for(sym("other")).empty());
  tavo::ob3d::remove_observer(id);
  EXPECT_EQ(told, (std::vector<std::string>{"-"
                                            ">ctx",
                                            "ctx>other", "other>-"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

} // namespace
