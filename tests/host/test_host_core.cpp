// test_host_core.cpp: the host core through its C interface: symbols, atoms, console, memory,
// classes and calls, live objects, the deferred queue, patches, files, the externals loader, and
// what other layers attach to core (a dispatch fallback, the attribute-change hook). Links core alone.
#include "core/attributes.h"
#include "core/classes.h"
#include "support/session.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// GoogleTest takes its arguments by reference; a packed atom's value must be copied first.
template <class T> T value_of(T v) { return v; }

// ---- symbols, atoms, console, memory --------------------------------------

TEST(Symbols, EqualTextsGiveOneSymbolThatNeverMoves) {
  symbol *a = gensym("alpha");
  // Built at run time, so its characters sit at another address than the literal's. Equal pointers
  // from gensym then show that texts are compared by content and not by address.
  std::string text = "alp";
  text += "ha";
  EXPECT_EQ(a, gensym(text.c_str()));
  // The trailing space counts: texts are neither trimmed nor normalised before they are compared.
  EXPECT_NE(a, gensym("alpha "));
  EXPECT_STREQ(a->name, "alpha");
  EXPECT_STREQ(gensym("")->name, "");
  // A null name is accepted and gives the symbol of the empty text, so callers get a symbol with a
  // readable name in both cases.
  EXPECT_EQ(gensym(nullptr), gensym(""));
  // Growing the table must not move or change symbols made before.
  for (int i = 0; i < 20000; i++) gensym(("sym_" + std::to_string(i)).c_str());
  EXPECT_EQ(a, gensym("alpha"));
  EXPECT_STREQ(a->name, "alpha");
}

TEST(Atoms, SettersAndGettersConvertAsDocumented) {
  // An invented address that is only stored and compared. The atom getters have to hand it back
  // without looking at what it points to.
  t_tavo_object *some = reinterpret_cast<t_tavo_object *>(0x1234);
  struct row {
    const char *what;
    atom value;
    t_tavo_long as_long;
    float as_float;
    const char *as_sym;
    void *as_obj;
  };
  atom l, neg, f, big, nan, s, o;
  tavo_atom_setlong(&l, 42);
  // The lowest 32-bit value has no positive counterpart, so a conversion that went through a sign
  // change would show up here.
  tavo_atom_setlong(&neg, INT32_MIN);
  tavo_atom_setfloat(&f, -2.75);
  // 1e12 is far outside the 32-bit range. Read as a long it has to stop at INT32_MAX, while the
  // float getter still gives the full 1e12.
  tavo_atom_setfloat(&big, 1e12);
  tavo_atom_setfloat(&nan, 0.0 / 0.0);
  tavo_atom_setsym(&s, gensym("x"));
  atom_setobj(&o, some);
  const row rows[] = {
      {"long", l, 42, 42.0f, "", nullptr},
      {"long min", neg, INT32_MIN, (float)INT32_MIN, "", nullptr},
      {"float truncates", f, -2, -2.75f, "", nullptr},
      {"huge float clamps", big, INT32_MAX, 1e12f, "", nullptr},
      {"nan reads 0 as a long", nan, 0, std::nanf(""), "", nullptr},
      {"symbol", s, 0, 0, "x", nullptr},
      {"object", o, 0, 0, "", some},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(tavo_atom_getlong(&r.value), r.as_long);
    // Only NaN differs from itself, so this skips the float comparison for the nan row, where
    // EXPECT_FLOAT_EQ would fail even on the right result.
    if (r.as_float == r.as_float) {
      EXPECT_FLOAT_EQ(tavo_atom_getfloat(&r.value), r.as_float);
    }
    // Atoms that hold no symbol give the empty symbol and not null, which is why the name can be
    // read here without a check for every row.
    EXPECT_STREQ(tavo_atom_getsym(&r.value)->name, r.as_sym);
    EXPECT_EQ(tavo_atom_getobj(&r.value), r.as_obj);
  }
  EXPECT_EQ(l.type, TAVO_LONG);
  EXPECT_EQ(f.type, TAVO_FLOAT);
  EXPECT_EQ(s.type, TAVO_SYM);
  EXPECT_EQ(o.type, TAVO_OBJ);
}

TEST(Atoms, TextParsesIntoLongsFloatsAndSymbols) {
  // Blanks at either end make no atoms. 99999999999 does not fit a 32-bit long and so becomes a
  // float, -.5 is a number without a leading digit, and +x stays a symbol although it starts with
  // a sign.
  auto atoms = tavo::parse_atoms("  zek.gl.lua ctx 3 -7 2.5 1e3 @file a.lua 99999999999 -.5 +x ");
  ASSERT_EQ(atoms.size(), 11u);
  const short types[] = {TAVO_SYM, TAVO_SYM, TAVO_LONG, TAVO_LONG, TAVO_FLOAT, TAVO_FLOAT, TAVO_SYM, TAVO_SYM, TAVO_FLOAT, TAVO_FLOAT, TAVO_SYM};
  for (size_t i = 0; i < atoms.size(); i++) EXPECT_EQ(atoms[i].type, types[i]) << "atom " << i;
  EXPECT_EQ(value_of(atoms[3].value.as_long), -7);
  EXPECT_FLOAT_EQ(value_of(atoms[5].value.as_float), 1000.0f);
  // Going back to text keeps values, not spelling: 1e3 comes out as 1000, 99999999999 as 1e+11 and
  // -.5 as -0.5. Code that needs the exact source text cannot get it back from the atoms.
  EXPECT_EQ(tavo::atoms_to_text(atoms), "zek.gl.lua ctx 3 -7 2.5 1000 @file a.lua 1e+11 -0.5 +x");
}

TEST(Console, LinesGoToTheSinkInOrderAsPlainText) {
  std::vector<std::pair<tavo::console_level, std::string>> lines;
  // The sink holds a reference to the local lines, so the previous sink returned here must be put
  // back before this test ends. Otherwise a later post would write to a dead vector.
  tavo::console_sink old = tavo::set_console_sink(
      [&](tavo::console_level l, const std::string &t) { lines.emplace_back(l, t); });
  post("value %d of %s", 3, "x");
  error("bad %s", "thing");
  // The _text calls take their argument as it is, unlike post and error, which format it. The %
  // signs must therefore reach the sink unchanged.
  tavo_post_text("100% %s literal");
  // The sink receives lines without their line end, so the closing newline given here is gone from
  // the fourth entry.
  tavo_error_text("trailing newline\n");
  tavo::set_console_sink(old);
  post("after restore"); // to stdout, not to lines
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::make_pair(tavo::console_level::post, std::string("value 3 of x")));
  EXPECT_EQ(lines[1], std::make_pair(tavo::console_level::error, std::string("bad thing")));
  EXPECT_EQ(lines[2].second, "100% %s literal");
  EXPECT_EQ(lines[3].second, "trailing newline");
  // Formatted output has to grow with its content: 5000 characters must arrive as one line,
  // neither cut at a fixed buffer size nor split into several posts.
  std::string longline(5000, 'y');
  Session s;
  post("%s", longline.c_str());
  ASSERT_EQ(s.posts().size(), 1u);
  EXPECT_EQ(s.posts()[0], longline);
}

// Each line carries the place the innermost pushed source writes; a sink that posts sees its
// own line's place and then gets the outer one back; pops restore the outer source.
TEST(Console, LinesCarryThePlaceOfTheInnermostSource) {
  std::vector<std::string> seen;
  // Records each line with its place and, once a possible nested post has returned, the place
  // again. For "outer" that gives "outer @a.lua:1", then "from the sink @a.lua:1" from the nested
  // call, then "after @a.lua:1".
  tavo::console_sink old = tavo::set_console_sink([&](tavo::console_level, const std::string &t) {
    seen.push_back(t + " @" + tavo::console_line_place());
    if (t == "outer") post("from the sink");
    // The nested line leaves one entry and no "after" entry, which keeps the expected list
    // unambiguous about which call restored the place.
    if (t == "from the sink") return;
    seen.push_back("after @" + tavo::console_line_place());
  });
  static const char *const names[] = {"a.lua:1", "b.lua:2"};
  // The data pointer is the address of an element of names, hence the double indirection. The
  // lambda captures nothing, so it converts to the plain function pointer the C interface takes,
  // and names is static, so the pushed addresses stay valid.
  auto source = [](void *data, char *buf, size_t size) { snprintf(buf, size, "%s", *(const char *const *)data); };
  post("none");
  tavo_console_place_push(source, (void *)&names[0]);
  post("outer");
  tavo_console_place_push(source, (void *)&names[1]);
  error("inner");
  // A null source still takes up a level: it hides b.lua:2 and gives an empty place, and it needs
  // a pop of its own like the others.
  tavo_console_place_push(nullptr, nullptr); // a source that writes nothing
  post("blank");
  tavo_console_place_pop();
  tavo_console_place_pop();
  post("outer again");
  tavo_console_place_pop();
  post("none again");
  tavo_console_place_pop(); // one pop too many changes nothing
  post("still none");
  tavo::set_console_sink(old);
  EXPECT_EQ(seen, (std::vector<std::string>{"none @", "after @", "outer @a.lua:1", "from the sink @a.lua:1",
                                            "after @a.lua:1", "inner @b.lua:2", "after @b.lua:2", "blank @",
                                            "after @", "outer again @a.lua:1", "after @a.lua:1", "none again @",
                                            "after @", "still none @", "after @"}));
  // Deeper than the host keeps: the lines carry no place, and the pops pair up again.
  for (int i = 0; i < 300; i++) tavo_console_place_push(source, (void *)&names[0]);
  std::string deep;
  old = tavo::set_console_sink([&](tavo::console_level, const std::string &) { deep = tavo::console_line_place(); });
  post("deep");
  EXPECT_EQ(deep, "");
  // 300 pushes less 299 pops leave one, whose place must show again. Pushes beyond the kept depth
  // are therefore still counted; if they were dropped, these pops would use up the kept levels too
  // early.
  for (int i = 0; i < 299; i++) tavo_console_place_pop();
  post("one left");
  EXPECT_EQ(deep, "a.lua:1");
  tavo_console_place_pop();
  post("none left");
  EXPECT_EQ(deep, "");
  tavo::set_console_sink(old);
}

TEST(Memory, BlocksAreZeroedAndHandlesKeepTheirContent) {
  auto *p = static_cast<unsigned char *>(getbytes(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], 0);
  // The size is given again on release, so callers of getbytes have to remember how much they
  // asked for.
  freebytes(p, 64);

  t_tavo_handle h = sysmem_newhandle(0);
  // An empty handle is a live handle: it can be resized, locked and freed like one that was made
  // with a size.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(sysmem_handlesize(h), 0);
  ASSERT_EQ(sysmem_resizehandle(h, 5), TAVO_ERR_NONE);
  std::memcpy(*h, "hello", 5);
  // Growing may move the block but cannot change h, which is passed by value. That is why the
  // content is reached through *h after every resize and no pointer to the bytes is kept across
  // one.
  ASSERT_EQ(sysmem_resizehandle(h, 100000), TAVO_ERR_NONE);
  EXPECT_EQ(std::memcmp(*h, "hello", 5), 0);
  EXPECT_EQ((*h)[99999], 0); // grown bytes are zero
  EXPECT_EQ(sysmem_handlesize(h), 100000);
  ASSERT_EQ(sysmem_resizehandle(h, 3), TAVO_ERR_NONE);
  EXPECT_EQ(std::memcmp(*h, "hel", 3), 0);
  // The return value is the earlier lock state, not a status: 0 when the handle is locked for the
  // first time, then 1 when that lock is taken off. A caller can save it and restore the state it
  // found.
  EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
  sysmem_freehandle(h);
}

TEST(Memory, AnythingButALiveHandleIsRefused) {
  Session s;
  char *block = static_cast<char *>(getbytes(16));
  // This has the shape of a handle, a pointer to a pointer to a real block, but sysmem_newhandle
  // did not make it. The host has to recognise its own handles and cannot judge by what the
  // pointer leads to.
  t_tavo_handle fake = &block;
  EXPECT_EQ(sysmem_resizehandle(fake, 10), TAVO_ERR_INVALID_PTR);
  sysmem_freehandle(fake);
  t_tavo_handle h = sysmem_newhandle(4);
  sysmem_freehandle(h);
  sysmem_freehandle(h); // a second free is refused, not a double free
  // One error each for the resize of the fake, the free of the fake and the second free of h. The
  // block itself is still whole and is released below with freebytes.
  EXPECT_EQ(s.errors().size(), 3u);
  freebytes(block, 16);
}

// ---- classes and calls -------------------------------------------------------

struct probe {
  // The object header has to come first, because the host is given a probe pointer wherever it
  // expects an object. The other fields are a record of the last call, written by the methods
  // below and read by the tests.
  t_tavo_object ob;
  t_tavo_long n;
  symbol *last_sel;
  long last_ac;
  atom last_av[4];
  double last_float;
  void *words[8];
  int calls;
};

// Makes and registers the class on the first call and returns the same pointer afterwards. All
// tests in the process share it, so whatever one test attaches to the class is still there for the
// next.
t_tavo_class *probe_class() {
  static t_tavo_class *c = nullptr;
  if (c) return c;
  c = class_new("probe", nullptr, nullptr, sizeof(probe), nullptr, 0);
  class_register(gensym(TAVO_NS_ZEKTOR), c);
  return c;
}

// Keeps the true argument count in last_ac but copies no more than the four atoms last_av has room
// for. The atoms are copied because the tests read them after the call, when av need no longer be
// valid.
void *probe_varargs(probe *x, symbol *s, long ac, atom *av) {
  x->calls++;
  x->last_sel = s;
  x->last_ac = ac;
  for (long i = 0; i < ac && i < 4; i++) x->last_av[i] = av[i];
  return nullptr;
}

// Answers through rv and not through the returned pointer; the return value is only the error
// code. With the atoms 4 and 6 it writes the long 10.
t_tavo_err probe_varargs_result(probe *x, symbol *, long ac, atom *av, atom *rv) {
  x->calls++;
  t_tavo_long sum = 0;
  for (long i = 0; i < ac; i++) sum += tavo_atom_getlong(&av[i]);
  tavo_atom_setlong(rv, sum);
  return TAVO_ERR_NONE;
}

// Mixed typed kinds: long, float (as double), symbol.
void *probe_typed(probe *x, long n, double f, symbol *s) {
  x->calls++;
  x->n = (t_tavo_long)n;
  x->last_float = f;
  x->last_sel = s;
  return nullptr;
}

// Takes the float before the integer, the reverse of probe_typed. On common 64-bit platforms the
// two kinds travel in separate registers, so a host that passed every argument as an integer word
// would deliver wrong values here.
void *probe_float_first(probe *x, double f, long n) {
  x->calls++;
  x->last_float = f;
  x->n = (t_tavo_long)n;
  return nullptr;
}

// The callee reads an int: the host must deliver a plain int, sign included.
void *probe_int(probe *x, int n) {
  x->n = n;
  x->calls++;
  // Returning n + 1 lets a test check the argument and the returned word in one call: -5 in gives
  // -4 back.
  return (void *)(intptr_t)(n + 1);
}

// Copies all eight words so that a test can see each one arrive in its own position, including
// those that the calling convention puts on the stack. The returned 8 shows that the call really
// took place.
void *probe_eight(probe *x, void *a, void *b, void *c, void *d, void *e, void *f, void *g, void *h) {
  void *all[] = {a, b, c, d, e, f, g, h};
  std::memcpy(x->words, all, sizeof all);
  return (void *)(intptr_t)8;
}

void *probe_private(probe *x) {
  x->calls++;
  return nullptr;
}

// Hands out an array of two atoms made with getbytes. Ownership passes to the caller, who must
// free it with ac * sizeof(atom) bytes.
void *probe_getvalueof(probe *x, long *ac, atom **av) {
  *ac = 2;
  *av = (atom *)getbytes(2 * sizeof(atom));
  tavo_atom_setlong(&(*av)[0], x->n);
  tavo_atom_setsym(&(*av)[1], gensym("v"));
  return nullptr;
}

t_tavo_class *probe_methods() {
  // The class is shared between tests while the method list is checked name by name, so the
  // methods may be added only once per process.
  static bool done = false;
  t_tavo_class *c = probe_class();
  if (done) return c;
  done = true;
  class_addmethod(c, TAVO_METHOD(probe_varargs), "varargs", TAVO_VARARGS, 0);
  class_addmethod(c, TAVO_METHOD(probe_varargs_result), "sum", TAVO_VARARGS_RESULT, 0);
  class_addmethod(c, TAVO_METHOD(probe_varargs), "later", TAVO_VARARGS_DEFERRED, 0);
  class_addmethod(c, TAVO_METHOD(probe_typed), "typed", TAVO_LONG, TAVO_FLOAT, TAVO_SYM, 0);
  class_addmethod(c, TAVO_METHOD(probe_float_first), "ffirst", TAVO_FLOAT, TAVO_OPT_LONG, 0);
  // A private method tells the host nothing about its parameters. It can be reached through
  // object_method, where the caller vouches for the arguments, but a typed call has nothing to
  // check against and is refused.
  class_addmethod(c, TAVO_METHOD(probe_int), "int_arg", TAVO_PRIVATE, 0);
  class_addmethod(c, TAVO_METHOD(probe_eight), "eight", TAVO_PRIVATE, 0);
  class_addmethod(c, TAVO_METHOD(probe_private), "secret", TAVO_PRIVATE, 0);
  class_addmethod(c, TAVO_METHOD(probe_getvalueof), "getvalueof", TAVO_PRIVATE, 0);
  // Gives the private "secret" a second, public form under the same name. Typed calls use this
  // one, which runs probe_varargs, while the method list goes on showing the private entry.
  tavo_class_addtypedwrapper(c, TAVO_METHOD(probe_varargs), "secret", TAVO_VARARGS, 0);
  return c;
}

TEST(Classes, MethodListEndsWithANullNameAndKeepsKinds) {
  t_tavo_class *c = probe_methods();
  std::vector<std::string> names;
  for (t_tavo_method *m = tavo_class_methods(c); m->name; m++) names.push_back(m->name->name);
  // The list keeps the order in which methods were added, and "secret" stands in it once: the
  // typed wrapper is held apart from the methods.
  EXPECT_EQ(names, (std::vector<std::string>{"varargs", "sum", "later", "typed", "ffirst", "int_arg", "eight",
                                             "secret", "getvalueof"}));
  struct row {
    const char *name;
    int kind;
  } rows[] = {{"varargs", TAVO_VARARGS}, {"sum", TAVO_VARARGS_RESULT}, {"later", TAVO_VARARGS_DEFERRED}, {"secret", TAVO_PRIVATE}};
  for (const row &r : rows) {
    t_tavo_method *m = tavo_class_method(c, gensym(r.name));
    ASSERT_NE(m, nullptr) << r.name;
    // Kinds are stored as plain char, which may be signed. The cast keeps a kind above 127 from
    // comparing as a negative number.
    EXPECT_EQ((unsigned char)m->kinds[0], r.kind) << r.name;
  }
  // The kinds of one method form a NUL-terminated string, so the whole signature can be compared
  // at once and the closing 0 given to class_addmethod ends it.
  const std::string typed_kinds = {TAVO_LONG, TAVO_FLOAT, TAVO_SYM};
  EXPECT_EQ(std::string(tavo_class_method(c, gensym("typed"))->kinds), typed_kinds);
  EXPECT_EQ(tavo_class_method(c, gensym("nosuch")), nullptr);
  t_tavo_method *w = class_typedwrapper_get(c, gensym("secret"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kinds[0], TAVO_VARARGS);
  EXPECT_EQ(class_typedwrapper_get(c, gensym("varargs")), nullptr);
}

TEST(Classes, NamespacesAreSeparateAndLookupsOfAbsentNamesGiveNull) {
  t_tavo_class *c = probe_class();
  EXPECT_EQ(class_findbyname(gensym(TAVO_NS_ZEKTOR), gensym("probe")), c);
  EXPECT_EQ(class_findbyname(gensym(TAVO_NS_BOX), gensym("probe")), nullptr);
  EXPECT_EQ(class_findbyname(gensym(TAVO_NS_ZEKTOR), gensym("no_such_class")), nullptr);
  EXPECT_EQ(tavo_class_name(c), gensym("probe"));
  int tag = 0;
  tavo_class_adornment_set(c, gensym("zek_mop"), &tag);
  EXPECT_EQ(tavo_class_adornment_get(c, gensym("zek_mop")), &tag);
  EXPECT_EQ(tavo_class_adornment_get(c, gensym("other")), nullptr);
  // The class keeps the bare pointer and outlives this test, so the address of the local tag must
  // be taken off again. Setting null does that, and a later get finds nothing.
  tavo_class_adornment_set(c, gensym("zek_mop"), nullptr);
  EXPECT_EQ(tavo_class_adornment_get(c, gensym("zek_mop")), nullptr);
  // A class registered again under its name replaces the old one for lookups.
  t_tavo_class *again = class_new("probe_twice", nullptr, nullptr, sizeof(t_tavo_object), nullptr, 0);
  t_tavo_class *newer = class_new("probe_twice", nullptr, nullptr, sizeof(t_tavo_object), nullptr, 0);
  class_register(gensym(TAVO_NS_ZEKTOR), again);
  class_register(gensym(TAVO_NS_ZEKTOR), newer);
  EXPECT_EQ(class_findbyname(gensym(TAVO_NS_ZEKTOR), gensym("probe_twice")), newer);
  Session s;
  // Only known namespaces are accepted: an unknown one gives an error code and one console line.
  EXPECT_NE(class_register(gensym("elsewhere"), again), TAVO_ERR_NONE);
  EXPECT_EQ(s.errors().size(), 1u);
}

TEST(Calls, TypedCallsDeliverByKind) {
  Session s;
  // The tests read fields such as calls without setting them first, so they depend on object_alloc
  // giving zeroed memory.
  auto *x = (probe *)object_alloc(probe_methods());
  atom av[3], rv;
  tavo_atom_setlong(&av[0], 4);
  tavo_atom_setfloat(&av[1], 1.5);
  tavo_atom_setsym(&av[2], gensym("z"));

  EXPECT_EQ(object_method_typed(x, gensym("varargs"), 3, av, &rv), TAVO_ERR_NONE);
  // A method of the plain varargs kind has no result, and the host says so in rv. A caller can
  // tell "no answer" from an answer of 0.
  EXPECT_EQ(rv.type, TAVO_NOTHING);
  EXPECT_EQ(x->last_sel, gensym("varargs"));
  EXPECT_EQ(x->last_ac, 3);
  EXPECT_EQ(value_of(x->last_av[2].value.as_sym), gensym("z"));

  tavo_atom_setlong(&av[1], 6);
  EXPECT_EQ(object_method_typed(x, gensym("sum"), 2, av, &rv), TAVO_ERR_NONE);
  EXPECT_EQ(rv.type, TAVO_LONG);
  EXPECT_EQ(value_of(rv.value.as_long), 10);

  // "sum" needed a long in this slot; "typed" wants long, float, symbol, so the float is put back
  // before the call.
  tavo_atom_setfloat(&av[1], 1.5);
  EXPECT_EQ(object_method_typed(x, gensym("typed"), 3, av, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(x->n, 4);
  EXPECT_DOUBLE_EQ(x->last_float, 1.5);
  EXPECT_EQ(x->last_sel, gensym("z"));

  // A float first and a defaulted long after it.
  atom one;
  tavo_atom_setfloat(&one, -0.25);
  EXPECT_EQ(object_method_typed(x, gensym("ffirst"), 1, &one, nullptr), TAVO_ERR_NONE);
  EXPECT_DOUBLE_EQ(x->last_float, -0.25);
  // n still held 4 from the "typed" call. Reading 0 shows that the missing optional long was
  // passed as its default and not left out.
  EXPECT_EQ(x->n, 0);

  // The public form of a private method is used; the private one is never called typed.
  x->calls = 0;
  EXPECT_EQ(object_method_typed(x, gensym("secret"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  // Both forms raise calls, but only probe_varargs writes last_sel. Finding "secret" there proves
  // that the wrapper ran and not probe_private.
  EXPECT_EQ(x->last_sel, gensym("secret"));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();

  // Refusals: a private method without a wrapper, a missing argument, a wrong kind, no method.
  EXPECT_NE(object_method_typed(x, gensym("int_arg"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  EXPECT_NE(object_method_typed(x, gensym("typed"), 2, av, nullptr), TAVO_ERR_NONE);
  // The third atom is a long where the signature asks for a symbol. A wrong kind refuses the whole
  // call before the method runs; it is not converted to an empty symbol.
  atom wrong[3] = {av[0], av[1], av[0]};
  EXPECT_NE(object_method_typed(x, gensym("typed"), 3, wrong, nullptr), TAVO_ERR_NONE);
  EXPECT_NE(object_method_typed(x, gensym("nosuch"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(s.errors().size(), 4u) << s.console_text();
  // Still the 1 from the "secret" call, so none of the four refused calls reached a method.
  EXPECT_EQ(x->calls, 1);
  freeobject(x);
}

TEST(Calls, TypedFunCallsOnlyEntriesOfTheObjectsClass) {
  Session s;
  auto *x = (probe *)object_alloc(probe_methods());
  t_tavo_method *varargs = tavo_class_method(probe_methods(), gensym("varargs"));
  // The selector passed here is what the method sees, even though it differs from the name under
  // which the entry was added.
  EXPECT_EQ(object_method_typedfun(x, varargs, gensym("as_called"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(x->last_sel, gensym("as_called"));
  // A copy with the same contents as a valid entry, but at another address. Its refusal shows that
  // an entry counts by belonging to the class, not by what its fields say.
  t_tavo_method forged = *varargs;
  EXPECT_NE(object_method_typedfun(x, &forged, gensym("x"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(x->calls, 1);
  EXPECT_EQ(s.errors().size(), 1u);
  freeobject(x);

  // A class made again under the same name (as each new script state does): an entry
  // taken from the older class calls the newer class's method of that name.
  auto make = [](tavo_fn m) {
    // The two classes made here are not registered, so only the shared name ties them together,
    // not a lookup in a namespace.
    t_tavo_class *c = class_new("remade", nullptr, nullptr, sizeof(probe), nullptr, 0);
    class_addmethod(c, m, "varargs", TAVO_VARARGS, 0);
    class_addmethod(c, TAVO_METHOD(probe_private), "secret", TAVO_PRIVATE, 0);
    return c;
  };
  // The older class has probe_private under "varargs", the newer one probe_varargs. Only the
  // latter writes last_sel, so the "g" checked below shows which of the two functions was called.
  t_tavo_class *older = make(TAVO_METHOD(probe_private));
  t_tavo_class *newer = make(TAVO_METHOD(probe_varargs));
  auto *y = (probe *)object_alloc(newer);
  EXPECT_EQ(object_method_typedfun(y, tavo_class_method(older, gensym("varargs")), gensym("g"), 0, nullptr, nullptr),
            TAVO_ERR_NONE);
  EXPECT_EQ(y->last_sel, gensym("g"));
  // Going over to the newer class does not lift the rule for private methods: its "secret" is
  // private too and stays closed to typed calls.
  EXPECT_NE(object_method_typedfun(y, tavo_class_method(older, gensym("secret")), gensym("s"), 0, nullptr, nullptr),
            TAVO_ERR_NONE);
  EXPECT_NE(object_method_typedfun(y, tavo_class_method(probe_methods(), gensym("varargs")), gensym("s"), 0, nullptr,
                                   nullptr),
            TAVO_ERR_NONE); // another class's entry
  EXPECT_EQ(y->calls, 1);
  freeobject(y);
}

TEST(Calls, UntypedCallsPassWordsAndIntsArriveAsInts) {
  Session s;
  auto *x = (probe *)object_alloc(probe_methods());
  EXPECT_EQ(object_method(x, "int_arg", -5), (void *)(intptr_t)-4);
  EXPECT_EQ(x->n, -5);
  // In a variadic call the short is promoted to int before the host sees it, so the sign has to
  // survive two widenings: -3 goes in and n + 1 = -2 comes back.
  EXPECT_EQ(object_method(x, "int_arg", (short)-3), (void *)(intptr_t)-2);
  EXPECT_EQ(x->n, -3);
  int marks[8];
  // Eight arguments after the object: six pointers, one long and one null. The null at the end is
  // a real argument, and it must arrive as one instead of ending the list.
  EXPECT_EQ(object_method(x, "eight", &marks[0], &marks[1], &marks[2], &marks[3], &marks[4], &marks[5], 7L,
                          nullptr),
            (void *)(intptr_t)8);
  for (int i = 0; i < 6; i++) EXPECT_EQ(x->words[i], &marks[i]);
  EXPECT_EQ(x->words[6], (void *)(intptr_t)7);
  EXPECT_EQ(x->words[7], nullptr);
  EXPECT_EQ(object_method(x, "nosuch"), nullptr);
  // Nine is one more word than the eight of the call above. It is refused with null and not passed
  // on with the last word missing.
  void *nine[9] = {};
  EXPECT_EQ(tavo_object_method_imp(x, gensym("eight"), 9, nine), nullptr);
  // Both calls above give null, yet only one of them writes an error line. Null alone therefore
  // does not tell a caller that something was reported.
  EXPECT_EQ(s.errors().size(), 1u);

  long ac = 0;
  atom *av = nullptr;
  x->n = 12;
  EXPECT_EQ(object_getvalueof(x, &ac, &av), TAVO_ERR_NONE);
  ASSERT_EQ(ac, 2);
  EXPECT_EQ(value_of(av[0].value.as_long), 12);
  // The array came from getbytes inside probe_getvalueof and now belongs to this caller, who frees
  // it with the matching size.
  freebytes(av, (size_t)ac * sizeof(atom));
  freeobject(x);
}

TEST(LiveObjects, AFreedObjectIsRefusedWithoutTouchingIt) {
  Session s;
  auto *x = (probe *)object_alloc(probe_methods());
  EXPECT_TRUE(tavo_object_is_live(x));
  EXPECT_EQ(object_classname(x), gensym("probe"));
  freeobject(x);
  EXPECT_FALSE(tavo_object_is_live(x));
  // Starts the error count from zero, so the six lines expected below belong to the six refused
  // calls that follow.
  s.clear_console();
  // Each of these would read freed memory (ASan would report it) if not refused.
  EXPECT_EQ(object_method(x, "int_arg", 1), nullptr);
  EXPECT_NE(object_method_typed(x, gensym("varargs"), 0, nullptr, nullptr), TAVO_ERR_NONE);
  EXPECT_EQ(object_classname(x), nullptr);
  EXPECT_EQ(tavo_object_attr_get(x, gensym("a")), nullptr);
  freeobject(x);
  // An address that never was an object gets the same answer as a freed one. The host has to look
  // the address up among its live objects before it reads anything there.
  int not_an_object = 0;
  EXPECT_EQ(object_method(&not_an_object, "int_arg", 1), nullptr);
  EXPECT_EQ(s.errors().size(), 6u) << s.console_text();
  for (const std::string &e : s.errors()) EXPECT_NE(e.find("is not a live object"), std::string::npos) << e;
  freeobject(nullptr); // quietly nothing
  EXPECT_EQ(s.errors().size(), 6u);
}

TEST(DeferredQueue, DeferredWorkRunsAfterTheCallerReturnsAndIsDroppedForFreedObjects) {
  Session s;
  auto *x = (probe *)object_alloc(probe_methods());
  auto *y = (probe *)object_alloc(probe_methods());
  atom a;
  tavo_atom_setlong(&a, 9);
  EXPECT_EQ(object_method_typed(x, gensym("later"), 1, &a, nullptr), TAVO_ERR_NONE);
  tavo_atom_setlong(&a, -1); // the queue holds its own copy of the atoms
  EXPECT_EQ(x->calls, 0);
  EXPECT_EQ(object_method_typed(y, gensym("later"), 1, &a, nullptr), TAVO_ERR_NONE);
  // Freeing y takes its queued call along. Two calls were queued, so the run below reports one,
  // and y's method does not run on freed memory.
  freeobject(y);
  EXPECT_EQ(tavo_loop_run_pending(0), 1);
  EXPECT_EQ(x->calls, 1);
  EXPECT_EQ(x->last_sel, gensym("later"));
  ASSERT_EQ(x->last_ac, 1);
  EXPECT_EQ(value_of(x->last_av[0].value.as_long), 9);
  // A call leaves the queue when it has run, so a second pass finds nothing and x is called just
  // once.
  EXPECT_EQ(tavo_loop_run_pending(0), 0);
  freeobject(x);
}

TEST(DeferredQueue, AnObjectAtomFreedBeforeTheCallArrivesAsNull) {
  Session s;
  auto *x = (probe *)object_alloc(probe_methods());
  auto *kept = (probe *)object_alloc(probe_methods());
  auto *gone = (probe *)object_alloc(probe_methods());
  atom a[3];
  atom_setobj(&a[0], gone);
  atom_setobj(&a[1], kept);
  int not_an_object = 0;
  atom_setobj(&a[2], &not_an_object);
  EXPECT_EQ(object_method_typed(x, gensym("later"), 3, a, nullptr), TAVO_ERR_NONE);
  freeobject(gone);
  // Another object, quite possibly at the freed address (always with the reuse delay off).
  auto *next = (probe *)object_alloc(probe_methods());
  // If the queue looked only at addresses now, next could pass for gone whenever it got the same
  // memory. The null expected in got[0] means the queue knows that the object it was given has
  // died.
  EXPECT_EQ(tavo_loop_run_pending(0), 1);
  ASSERT_EQ(x->last_ac, 3);
  void *got[3]; // atoms are packed: their fields are read by value
  for (int i = 0; i < 3; i++) got[i] = x->last_av[i].value.as_obj;
  EXPECT_EQ(got[0], nullptr) << (next == gone ? "at the same address" : "elsewhere");
  EXPECT_EQ(got[1], (void *)kept);
  // The host cannot say whether an address it never knew as an object is still good, so it passes
  // it through and leaves that to the receiver.
  EXPECT_EQ(got[2], (void *)&not_an_object) << "not an object: as it came";
  for (probe *p : {x, kept, next}) freeobject(p);
}

// ---- patches -------------------------------------------------------------------

// A box with 3 outlets (made a, b, c) and proxies with numbers 2 then 1, like a wrapper.
struct patchbox {
  // As in probe, the header comes first so that a pointer to the box is a pointer to its object.
  t_tavo_object ob;
  void *made[3];
  void *proxies[2];
  int32_t inlet_number; // the proxies write here
  // The number is handed to proxy_new as a long pointer. Where a long has eight bytes, this field
  // fills the second half, so a write of that width would not reach seen.
  int32_t padding;
  // A pointer, because object_alloc runs no C++ constructors. patchbox_new makes the vector and
  // patchbox_free deletes it.
  std::vector<std::pair<long, std::string>> *seen; // (inlet seen inside, message)
};

t_tavo_class *patchbox_class;

void *patchbox_new(symbol *, long, atom *) {
  auto *x = (patchbox *)object_alloc(patchbox_class);
  // Each new outlet goes to the left of the earlier ones, so made[0] ends up as the rightmost,
  // index 2, and made[2] as the leftmost, index 0. Only the middle one names a message type.
  for (int i = 0; i < 3; i++) x->made[i] = outlet_new(x, i == 1 ? "zek_matrix" : nullptr);
  // Inlet 2 is made before inlet 1 because proxies, too, are added from right to left. Inlet 0 is
  // the box itself and has no proxy.
  x->proxies[1] = proxy_new(x, 2, (long *)&x->inlet_number);
  x->proxies[0] = proxy_new(x, 1, (long *)&x->inlet_number);
  x->seen = new std::vector<std::pair<long, std::string>>;
  return x;
}

// The box owns its proxies and the vector and has to give both back. It leaves its outlets alone;
// they go with the box.
void patchbox_free(patchbox *x) {
  for (void *p : x->proxies) freeobject(p);
  delete x->seen;
}

// Records first and sends afterwards. When the box is wired to itself, the entries therefore stand
// in the order of arrival, and n + 1 makes every pass distinguishable.
void patchbox_int(patchbox *x, long n) {
  x->seen->emplace_back(x->inlet_number, "int " + std::to_string(n));
  tavo_outlet_int(x->made[0], (t_tavo_long)n + 1); // out of the rightmost outlet
}

void patchbox_float(patchbox *x, double f) {
  // Asks the host for the inlet where the other two methods read the field. The tests expect the
  // same numbers either way, so both routes to the inlet are covered.
  x->seen->emplace_back(tavo_proxy_inlet(&x->ob), "float " + tavo::atom_to_text(float_atom(f)));
}

void patchbox_anything(patchbox *x, symbol *s, long ac, atom *av) {
  std::vector<atom> atoms(av, av + ac);
  x->seen->emplace_back(x->inlet_number, std::string(s->name) + (ac ? " " : "") + tavo::atoms_to_text(atoms));
  // This has to stay the last statement: a receiver may free the box while the message is out, and
  // one test does just that, so x must not be touched after the call.
  outlet_anything(x->made[2], s, (short)ac, av); // out of the leftmost outlet
}

void *patchbox_private(patchbox *) { return nullptr; }

void patchbox_setup() {
  // The built-in is registered once for the whole process, while every Patch test calls this
  // function from its SetUp.
  static bool done = false;
  if (done) return;
  done = true;
  tavo::register_builtin("patchbox", [] {
    setup(&patchbox_class, TAVO_METHOD(patchbox_new), TAVO_METHOD(patchbox_free), (short)sizeof(patchbox), nullptr,
          TAVO_VARARGS, 0);
    // These calls name no class; they add to the one that setup has just made, so they have to
    // follow it directly.
    addint(TAVO_METHOD(patchbox_int));
    addfloat(TAVO_METHOD(patchbox_float));
    addmess(TAVO_METHOD(patchbox_anything), "anything", TAVO_VARARGS, 0);
    addmess(TAVO_METHOD(patchbox_private), "hidden", TAVO_PRIVATE, 0);
  });
}

class Patch : public SessionTest {
protected:
  void SetUp() override { patchbox_setup(); }
};

TEST_F(Patch, NewOutletsAndProxiesGoLeftOfEarlierOnes) {
  auto *x = (patchbox *)s.make_box("patchbox");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_classname(x), gensym("patchbox"));
  ASSERT_EQ(tavo::outlet_count(x), 3);
  EXPECT_EQ(tavo::outlet_at(x, 0), x->made[2]);
  EXPECT_EQ(tavo::outlet_at(x, 1), x->made[1]);
  EXPECT_EQ(tavo::outlet_at(x, 2), x->made[0]);
  EXPECT_EQ(tavo::outlet_type(x, 1), "zek_matrix");
  EXPECT_EQ(tavo::outlet_type(x, 0), "");
  // Three inlets: the box's own plus one for each of its two proxies.
  EXPECT_EQ(tavo::inlet_count(x), 3);
}

TEST_F(Patch, AProxyHoldsItsNumberOnlyWhileItsMessagePasses) {
  auto *x = (patchbox *)s.make_box("patchbox");
  ASSERT_NE(x, nullptr);
  for (int inlet : {2, 1, 0}) {
    EXPECT_TRUE(s.send_int(x, 10 + inlet, inlet));
    // The number falls back to 0 once the message has passed. If it stayed, a later message
    // straight into the box would look as if it came through the last proxy used.
    EXPECT_EQ(x->inlet_number, 0) << "after a message through inlet " << inlet;
  }
  EXPECT_TRUE(s.send_float(x, 0.5, 2));
  EXPECT_TRUE(s.send(x, "foo 1 bar", 1));
  const std::vector<std::pair<long, std::string>> want = {
      {2, "int 12"}, {1, "int 11"}, {0, "int 10"}, {2, "float 0.5"}, {1, "foo 1 bar"}};
  EXPECT_EQ(*x->seen, want);
  // Valid inlets are 0 to 2. Inlet 3 is refused with false and one error line, and the box hears
  // nothing.
  EXPECT_FALSE(s.send_int(x, 1, 3));
  EXPECT_EQ(s.errors().size(), 1u);
}

// A box freed by its own message, or after one, and another made, quite possibly at its
// address (always with the reuse delay off): the new box gets its messages with its own
// inlets, never through what was kept of the freed one.
TEST_F(Patch, ABoxMadeWhereAFreedOneWasGetsItsOwnMessages) {
  auto *x = (patchbox *)s.make_box("patchbox");
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(s.send(x, "first", 1));
  // "last" has no method of its own, so patchbox_anything passes it to outlet 0, and this callback
  // frees the box while that method is still running. The host must not touch the freed box as the
  // calls return.
  int id = tavo::connect_callback(x, 0, [&](symbol *, const std::vector<atom> &) { s.free_box(x); });
  EXPECT_TRUE(s.send(x, "last", 2)) << "the box frees itself through its own outlet";
  tavo::disconnect_callback(id);
  void *gone = x;
  // The first round follows a box freed in the middle of its own message, the second one freed
  // from outside between messages.
  for (int round = 0; round < 2; round++) {
    auto *y = (patchbox *)s.make_box("patchbox");
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(s.send(y, "foo 1", 1));
    EXPECT_TRUE(s.send_float(y, 0.5, 2));
    EXPECT_TRUE(s.send_int(y, 3, 0));
    const std::vector<std::pair<long, std::string>> want = {{1, "foo 1"}, {2, "float 0.5"}, {0, "int 3"}};
    EXPECT_EQ(*y->seen, want) << (y == gone ? "at the freed address" : "elsewhere");
    EXPECT_EQ(y->inlet_number, 0);
    gone = y;
    EXPECT_TRUE(s.free_box(y));
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Patch, MessagesFollowConnectionsSynchronously) {
  auto *a = (patchbox *)s.make_box("patchbox");
  auto *b = (patchbox *)s.make_box("patchbox");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(tavo::connect(a, 2, b, 1)); // a's rightmost outlet (ints + 1) into b's inlet 1
  ASSERT_TRUE(tavo::connect(a, 0, b, 0)); // a's leftmost outlet (anything) into b's inlet 0
  // The box has outlets and inlets 0 to 2, so index 3 is out of range on either side. connect only
  // returns false; it writes no error, as the check at the end of the test shows.
  EXPECT_FALSE(tavo::connect(a, 3, b, 0));
  EXPECT_FALSE(tavo::connect(a, 0, b, 3));
  s.send_int(a, 5);
  ASSERT_EQ(b->seen->size(), 1u); // delivered before send_int returned
  EXPECT_EQ(b->seen->at(0), std::make_pair(1L, std::string("int 6")));
  s.send(a, "hello 2.5");
  EXPECT_EQ(b->seen->back(), std::make_pair(0L, std::string("hello 2.5")));
  // The session records every outlet of a box it made, with the outlet index.
  auto out = s.messages(a);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].outlet, 2);
  EXPECT_EQ(out[0].text(), "int 6");
  EXPECT_EQ(out[1].outlet, 0);
  EXPECT_EQ(out[1].text(), "hello 2.5");
  EXPECT_TRUE(tavo::disconnect(a, 0, b, 0));
  s.send(a, "again");
  EXPECT_EQ(b->seen->back().second, "hello 2.5");
  // Freeing the receiver takes its connections with it.
  EXPECT_TRUE(s.free_box(b));
  s.send_int(a, 1);
  // The session's record does not depend on b: it holds "int 6", "hello 2.5", "again" and now "int
  // 2", although the last two had no box to go to.
  EXPECT_EQ(s.messages(a).size(), 4u);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// However a box's connections came and went, freeing it takes every connection into it:
// a box made next (quite possibly at its address) hears nothing of them.
TEST_F(Patch, ConnectionsIntoAFreedBoxGoWithIt) {
  struct wire {
    int outlet, inlet;
    bool from_self; // from the freed box's own outlet
    bool broken;    // disconnected again before the box is freed
  };
  // Outlet 0 carries the symbol messages and outlet 2 the ints, so the wires use these two. In the
  // second case the connection from 0 to 0 is made twice and broken once.
  const struct {
    const char *what;
    std::vector<wire> wires;
  } cases[] = {
      {"one connection", {{0, 0, false, false}}},
      {"two from one outlet, one broken", {{0, 0, false, false}, {0, 1, false, false}, {0, 0, false, true}}},
      {"the same connection twice", {{2, 1, false, false}, {2, 1, false, false}}},
      {"from two outlets and from itself", {{0, 0, false, false}, {2, 1, false, false}, {2, 0, true, false}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto *a = (patchbox *)s.make_box("patchbox");
    auto *b = (patchbox *)s.make_box("patchbox");
    ASSERT_TRUE(a && b);
    for (const wire &w : c.wires) {
      ASSERT_TRUE(tavo::connect(w.from_self ? b : a, w.outlet, b, w.inlet));
    }
    // A second loop, so that every connection exists before one of them is broken. The break then
    // hits a list with several entries and not a single one.
    for (const wire &w : c.wires) {
      if (w.broken) {
        EXPECT_TRUE(tavo::disconnect(w.from_self ? b : a, w.outlet, b, w.inlet));
      }
    }
    int heard = 0;
    int id = tavo::connect_callback(b, 0, [&](symbol *, const std::vector<atom> &) { heard++; });
    EXPECT_TRUE(s.free_box(b));
    tavo::disconnect_callback(id); // its outlet went with the box
    auto *y = (patchbox *)s.make_box("patchbox");
    ASSERT_NE(y, nullptr);
    // The int leaves a through outlet 2 and the symbol message through outlet 0. Both outlets used
    // by the wires are thus driven, and any connection left over would show up in y.
    s.send_int(a, 1);
    s.send(a, "hello");
    EXPECT_TRUE(y->seen->empty()) << y->seen->size() << " messages reached the new box";
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(s.free_box(y));
    EXPECT_TRUE(s.free_box(a));
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Patch, PrivateMethodsAndUnknownSelectorsAreNotPatchMessages) {
  struct only_int {
    t_tavo_object ob;
  };
  // Static, because the lambdas below capture nothing and can still use it, and because the class
  // has to outlive this test.
  static t_tavo_class *c = nullptr;
  tavo::register_builtin("onlyint", [] {
    // The plus sign turns the lambda into a plain function pointer, the form in which the method
    // macro receives the other functions.
    setup(&c, TAVO_METHOD(+[](symbol *, long, atom *) { return object_alloc(c); }), nullptr,
          (short)sizeof(only_int), nullptr, TAVO_VARARGS, 0);
    addmess(TAVO_METHOD(patchbox_private), "hidden", TAVO_PRIVATE, 0);
  });
  void *x = s.make_box("onlyint");
  ASSERT_NE(x, nullptr);
  // A private method is treated like one that does not exist: the sender gets the ordinary
  // "doesn't understand" line and the method does not run.
  s.send(x, "hidden");
  s.send(x, "whatever 1");
  ASSERT_EQ(s.errors().size(), 2u);
  EXPECT_EQ(s.errors()[0], "onlyint: doesn't understand \"hidden\"");
}

TEST_F(Patch, AMessageLoopIsCutNotOverflowed) {
  auto *a = (patchbox *)s.make_box("patchbox");
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(tavo::connect(a, 2, a, 0)); // every int sends int + 1 back into itself
  s.send_int(a, 0);
  // The int sent in counts as the first delivery, so the box hears 0 to 255 before the host stops.
  // The chain of nested calls is cut once, with a single error line.
  EXPECT_EQ(a->seen->size(), 256u);
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("message loop"), std::string::npos);
}

// ---- the externals loader ----------------------------------------------------------

// ---- what other layers attach to core ----------------------------------------------

// A box whose class has a dispatch fallback: "take..." messages go to it, after the
// box's own methods and before its anything method.
struct fallbackbox {
  t_tavo_object ob;
  // Held by pointer for the same reason as in patchbox: the object's memory is allocated without
  // running constructors.
  std::vector<std::string> *seen;
};

t_tavo_class *fallbackbox_class;

void *fallbackbox_new(symbol *, long, atom *) {
  auto *x = (fallbackbox *)object_alloc(fallbackbox_class);
  x->seen = new std::vector<std::string>;
  return x;
}
void fallbackbox_free(fallbackbox *x) { delete x->seen; }
void fallbackbox_int(fallbackbox *x, long n) { x->seen->push_back("int " + std::to_string(n)); }
void fallbackbox_anything(fallbackbox *x, symbol *s, long, atom *) {
  x->seen->push_back(std::string("anything ") + s->name);
}
// Returning true means the message is dealt with, false passes it on to the anything method.
// "asked" is noted in both cases, so the tests can see the call itself and not only its outcome.
bool fallbackbox_fallback(void *box, symbol *s, long ac, atom *) {
  auto *x = (fallbackbox *)box;
  x->seen->push_back(std::string("asked ") + s->name);
  if (std::strncmp(s->name, "take", 4) != 0) return false;
  x->seen->push_back("took " + std::to_string(ac));
  return true;
}

TEST_F(SessionTest, ADispatchFallbackTakesWhatTheBoxsOwnMethodsDoNot) {
  static bool done = false;
  if (!done) {
    done = true;
    tavo::register_builtin("fallbackbox", [] {
      setup(&fallbackbox_class, TAVO_METHOD(fallbackbox_new), TAVO_METHOD(fallbackbox_free),
            (short)sizeof(fallbackbox), nullptr, TAVO_VARARGS, 0);
      addint(TAVO_METHOD(fallbackbox_int));
      addmess(TAVO_METHOD(fallbackbox_anything), "anything", TAVO_VARARGS, 0);
      ((class_record *)fallbackbox_class)->dispatch_fallback = fallbackbox_fallback;
    });
  }
  auto *x = (fallbackbox *)s.make_box("fallbackbox");
  ASSERT_NE(x, nullptr);
  // Each case lists the full trace in order. The box has no float method, so 1.5 goes to its int
  // method as 1, and that counts as an own method: the fallback is not asked.
  struct {
    const char *message;
    std::vector<std::string> seen;
  } cases[] = {
      {"7", {"int 7"}},                               // its own method: the fallback is not asked
      {"takeit 1 2", {"asked takeit", "took 2"}},     // the fallback takes it: anything never hears
      {"other 3", {"asked other", "anything other"}}, // declined: on to anything
      {"1.5", {"int 1"}},                             // a float finds the int method first
  };
  for (const auto &c : cases) {
    // One box serves all the cases, so the trace of the previous message must go before the next
    // one is sent.
    x->seen->clear();
    ASSERT_TRUE(s.send(x, c.message)) << c.message;
    EXPECT_EQ(*x->seen, c.seen) << c.message;
  }
}

// The attribute-change hook hears of every set that succeeded, with the object and attribute.
std::vector<std::pair<void *, t_tavo_object *>> *heard_changes;
// The hook is a plain function without a user pointer, so it reaches the test's vector through the
// global. The null check covers calls made while no test is listening.
void hear_change(void *o, t_tavo_object *attr) {
  if (heard_changes) heard_changes->emplace_back(o, attr);
}
// Stores nothing; it only gives a test both outcomes at will, success with at least one atom and
// failure with none.
t_tavo_err refusing_set(t_tavo_object *, t_tavo_object *, long ac, atom *) {
  return ac > 0 ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

TEST(Attributes, TheChangeHookHearsOfSuccessfulSetsOnly) {
  tavo::start();
  t_tavo_class *c = class_new("hookedbox", nullptr, nullptr, (long)sizeof(t_tavo_object), nullptr, 0);
  t_tavo_object *attr = attribute_new("level", gensym("long"), 0, nullptr, TAVO_METHOD(refusing_set));
  ASSERT_EQ(class_addattr(c, attr), TAVO_ERR_NONE);
  void *o = object_alloc(c);
  ASSERT_NE(o, nullptr);
  std::vector<std::pair<void *, t_tavo_object *>> heard;
  heard_changes = &heard;
  tavo::detail::set_attr_modified_hook(hear_change);
  atom one = long_atom(1);
  EXPECT_EQ(object_attr_setvalueof(o, gensym("level"), 1, &one), TAVO_ERR_NONE);
  EXPECT_NE(object_attr_setvalueof(o, gensym("level"), 0, nullptr), TAVO_ERR_NONE);
  // Taken off before heard goes out of scope. The set that follows succeeds as the first did,
  // which shows that an attribute works without a hook.
  tavo::detail::set_attr_modified_hook(nullptr);
  EXPECT_EQ(object_attr_setvalueof(o, gensym("level"), 1, &one), TAVO_ERR_NONE); // no hook: nobody hears
  heard_changes = nullptr;
  // Of the three sets only the first counts: the second was refused by the setter, and the third
  // ran with no hook in place.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, o);
  EXPECT_EQ(heard[0].second, attr);
  freeobject(o);
}

TEST(Loader, NewinstanceLoadsAnExternalOnceAndCallsItsMain) {
  Session s;
  tavo::add_externals_folder(ZEK_TEST_EXTERNALS_DIR);
  void *a = s.make_box("zek.testbox");
  ASSERT_NE(a, nullptr) << s.console_text();
  EXPECT_EQ(object_classname(a), gensym("zek.testbox"));
  EXPECT_NE(class_findbyname(gensym(TAVO_NS_BOX), gensym("zek.testbox")), nullptr);
  // A second box of the same class must reuse the loaded external. The "loads" message further
  // down gives 1 for it, where a second load would have given 2.
  void *b = s.make_box("zek.testbox");
  s.send_int(a, 21);
  s.send(b, "loads");
  ASSERT_EQ(s.messages(a).size(), 1u);
  EXPECT_EQ(s.messages(a)[0].text(), "int 42");
  EXPECT_EQ(s.messages(b).at(0).text(), "int 1"); // main ran once
  EXPECT_TRUE(s.errors().empty()) << s.console_text();

  EXPECT_EQ(s.make_box("zek.nosuchbox"), nullptr);
  // A box name with folder steps in it is refused, so a name cannot lead the loader out of the
  // folders it was given.
  EXPECT_EQ(newinstance(gensym("../etc/passwd"), 0, nullptr), nullptr);
  EXPECT_EQ(s.errors().size(), 2u) << s.console_text();
  // The folder list belongs to the process and not to the session, so it has to be put back for
  // later tests.
  tavo::remove_externals_folder(ZEK_TEST_EXTERNALS_DIR);
}

// ---- paths and files -------------------------------------------------------------------

TEST(Files, LocateFindsAlongTheSearchPathInOrder) {
  Session first;
  Session second; // its folder comes later on the search path
  // Written to the later folder first, so that the order in which files appeared cannot produce
  // the expected answer; only the order of the search path can.
  second.write_file("both.lua", "second");
  first.write_file("both.lua", "first");
  second.write_file("only_second.lua", "x");
  first.write_file("sub/inner.lua", "y");
  struct row {
    const char *name;
    short rc;
    t_tavo_path folder;
  } rows[] = {
      {"both.lua", 0, first.folder_id()},
      {"only_second.lua", 0, second.folder_id()},
      {"sub/inner.lua", 0, first.folder_id()},
      {"missing.lua", -1, 0},
      {"sub", -1, 0}, // a folder is not a file
  };
  for (const row &r : rows) {
    // A writable copy for each row, because the call may change the buffer: further down an
    // absolute name is cut to its bare file name.
    char name[TAVO_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", r.name);
    t_tavo_path vol = 0;
    uint32_t type = 0;
    // Only zero against nonzero is compared. The -1 in the table stands for any failure, and the
    // exact code is not part of the check.
    EXPECT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0) != 0, r.rc != 0) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(vol, r.folder) << r.name;
    }
  }
  // An absolute name gives its folder an id and leaves the bare name in the buffer.
  std::string full = second.folder() + "only_second.lua";
  char name[TAVO_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", full.c_str());
  t_tavo_path vol = 0;
  uint32_t type = 0;
  ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
  EXPECT_STREQ(name, "only_second.lua");
  EXPECT_EQ(vol, second.folder_id());
}

TEST(Files, ReadTextFileReadsTheWholeFile) {
  Session s;
  // 200000 letters plus 11 more bytes, among them a two-byte UTF-8 character. The length check
  // below counts 200011 bytes, so the text may be neither cut nor converted on the way.
  std::string text(200000, 'a');
  text += "\nend -- \xc3\xa9\n";
  s.write_file("big.lua", text);
  char name[TAVO_PATH_CHARS] = "big.lua";
  t_tavo_path vol = 0;
  uint32_t type = 0;
  ASSERT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
  t_tavo_file f = nullptr;
  ASSERT_EQ(path_opensysfile(name, vol, &f, TAVO_READ_PERM), 0);
  // The handle may start empty; reading resizes it to the length of the file.
  t_tavo_handle h = sysmem_newhandle(0);
  ASSERT_EQ(sysfile_readtextfile(f, h, 0, TAVO_TEXT_NATIVE), TAVO_ERR_NONE);
  sysfile_close(f);
  ASSERT_EQ(sysmem_handlesize(h), (long)text.size());
  // The length is passed along because a handle knows its size and need not end in a NUL.
  EXPECT_EQ(std::string(*h, (size_t)sysmem_handlesize(h)), text);
  sysmem_freehandle(h);
  t_tavo_file g = nullptr;
  EXPECT_NE(path_opensysfile("absent.lua", vol, &g, TAVO_READ_PERM), 0);
  EXPECT_EQ(g, nullptr);
}

TEST(Files, PathNamesEndWithASlashAndTheAppPathIsTheExecutablesFolder) {
  Session s;
  char buf[TAVO_PATHNAME_CHARS];
  // An empty file name asks for the folder itself, which comes back with its closing slash.
  // Joining folder and name therefore needs no separator of its own.
  ASSERT_EQ(path_topathname(s.folder_id(), "", buf), 0);
  EXPECT_EQ(std::string(buf), s.folder());
  ASSERT_EQ(path_topathname(s.folder_id(), "x.lua", buf), 0);
  EXPECT_EQ(std::string(buf), s.folder() + "x.lua");

  char exe[4096];
  // readlink writes no terminating NUL, so one byte of the buffer is held back for the one set
  // below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string folder(exe);
  folder.resize(folder.rfind('/') + 1);
  t_tavo_path app = path_getapppath();
  ASSERT_NE(app, 0);
  ASSERT_EQ(path_topathname(app, "", buf), 0);
  EXPECT_EQ(std::string(buf), folder);
  // Asking again gives the same id, so ids can be compared to tell whether two folders are the
  // same.
  EXPECT_EQ(path_getapppath(), app);
}

TEST(Files, NamesLongerThanTheirBuffersAreRefusedNotTruncated) {
  Session s;
  // A 260-character name has no room for its NUL in a 260-character buffer.
  char name[TAVO_PATH_CHARS + 1];
  std::memset(name, 'n', TAVO_PATH_CHARS);
  name[TAVO_PATH_CHARS] = 0;
  t_tavo_path vol = 0;
  uint32_t type = 0;
  EXPECT_NE(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
  EXPECT_EQ(name[TAVO_PATH_CHARS - 1], 'n'); // untouched
  t_tavo_file f = nullptr;
  EXPECT_NE(path_opensysfile(name, s.folder_id(), &f, TAVO_READ_PERM), 0);
  // A folder name plus a file name that overflow the path-name buffer.
  char small[16];
  std::memset(small, 'q', sizeof small);
  EXPECT_NE(tavo_path_topathname_size(s.folder_id(), "file.lua", small, sizeof small), 0);
  EXPECT_EQ(small[15], 'q');
  std::string huge(TAVO_PATHNAME_CHARS, 'h');
  // Folder ids are nonzero, so 0 is the answer for a folder that could not be taken.
  EXPECT_EQ(tavo_path_folder_id(("/" + huge).c_str()), 0);
  EXPECT_EQ(filewatcher_new(nullptr, s.folder_id(), name), nullptr); // not live: refused first
  // One line from each refused call above. Only the first four speak of length; the file watcher
  // stops earlier, at its missing owner, and is left out of the loop below.
  EXPECT_EQ(s.errors().size(), 5u) << s.console_text();
  for (size_t i = 0; i < 4; i++) EXPECT_NE(s.errors()[i].find("longer than"), std::string::npos) << s.errors()[i];
  // The longest name that fits is fine.
  // (A file name has at most 255 characters here, so the longest name goes through a folder.)
  std::string longest = std::string(100, 'd') + "/" + std::string(TAVO_PATH_CHARS - 1 - 105, 'k') + ".lua";
  ASSERT_EQ(longest.size(), (size_t)TAVO_PATH_CHARS - 1);
  s.write_file(longest, "ok");
  char fits[TAVO_PATH_CHARS];
  std::snprintf(fits, sizeof fits, "%s", longest.c_str());
  EXPECT_EQ(locatefile_extended(fits, &vol, &type, nullptr, 0), 0);
  // The id is that of the search folder and not of the subfolder, because the name keeps its
  // folder part, as with sub/inner.lua in the search test.
  EXPECT_EQ(vol, s.folder_id());
}

} // namespace
