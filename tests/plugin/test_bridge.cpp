// test_bridge.cpp: object proxies, their metatables, methods, attributes and zek.new, driven from scripts.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bridge/zek_module.h"
#include "support/session.h"
#include "support/lua_text.h"
#include "support/script_state.h"
#include "host/tavo.h"
#include "host/zeklib.h"

namespace {

// ---- a zektor class with one attribute of every kind the bridge reads -------

constexpr long big = 2000;

// The object behind most proxies here. The getters and farr_set cast between t_tavo_object
// pointers and probe pointers, so ob has to stay the first member. Each array has its own count
// field, and add_array registers the two together by their offsets, so a new array needs both.
struct probe {
  t_tavo_object ob;
  t_tavo_long l;
  char c;
  float f32;
  double f64;
  symbol *s;
  atom at;
  symbol *made_with; // the constructor's argument
  t_tavo_long made_argc;
  t_tavo_long carr_n;
  unsigned char carr[16];
  t_tavo_long larr_n;
  t_tavo_long larr[16];
  t_tavo_long farr_n;
  float farr[big];
  t_tavo_long darr_n;
  double darr[16];
  t_tavo_long sarr_n;
  symbol *sarr[8];
  t_tavo_long aarr_n;
  atom aarr[4];
};

// The result object of the probe's object-returning methods.
struct value_box {
  // Holds copies of the atoms passed to new_value, at most eight, of which the first count are
  // set.
  t_tavo_object ob;
  long count;
  atom atoms[8];
};

// Both class pointers are set by setup_probe_classes and must be set before any probe or value_box
// is allocated.
t_tavo_class *probe_class;
t_tavo_class *value_class;
// The two free counters run on across all tests in the process, so a test takes the value first
// and compares with before + n.
int probes_freed;
int values_freed;
// Null except in the long-array test. TearDown sets it back to null so that farr_set cannot ask a
// closed state for its stack depth.
lua_State *state_in_set; // the state whose stack the farr setter looks at
int top_during_set = -1;

// Sets s, made_argc, made_with and at, and leaves the other fields as the allocation delivers
// them. MissingNamesReadNilAndWriteNothing expects l to read 0 on a new probe. A failed allocation
// gives null.
void *probe_new(symbol *, long ac, atom *av) {
  probe *x = (probe *)zek_object_alloc(probe_class);
  if (!x) return nullptr;
  x->s = gensym("start");
  x->made_argc = (t_tavo_long)ac;
  // The count is checked before av[0] is touched. A call with 'ctx' stores that symbol. A call
  // with no argument, or with a first atom that is no symbol, stores "none", so scripts can tell
  // the cases apart.
  x->made_with = ac > 0 && av[0].type == TAVO_SYM ? av[0].value.as_sym : gensym("none");
  tavo_atom_setlong(&x->at, 1);
  return x;
}
void probe_free(probe *) { probes_freed++; }

// Copies the atoms by value, so the box does not depend on the caller's argument array after the
// call. Ten arguments would give a count of 8, which keeps the loop inside atoms.
value_box *new_value(long ac, const atom *av) {
  value_box *v = (value_box *)zek_object_alloc(value_class);
  if (!v) return nullptr;
  v->count = ac > 8 ? 8 : ac;
  for (long i = 0; i < v->count; i++) v->atoms[i] = av[i];
  return v;
}
void value_free(value_box *) { values_freed++; }
// Hands the stored atoms out in a fresh getbytes buffer that passes to the caller; the box keeps
// its own copy. A box with 4 and 5 gives *ac = 2 and a two-atom buffer.
t_tavo_err value_getvalueof(value_box *v, long *ac, atom **av) {
  *ac = 0;
  *av = nullptr;
  // An empty box returns success with a null buffer and a count of 0, both set above, so nothing
  // is allocated for the caller to release. This is the path behind p:values(), which reads nil.
  if (v->count == 0) return TAVO_ERR_NONE;
  *av = (atom *)getbytes(sizeof(atom) * (size_t)v->count);
  for (long i = 0; i < v->count; i++) (*av)[i] = v->atoms[i];
  *ac = v->count;
  return TAVO_ERR_NONE;
}

// Returns how many atoms arrived, which shows a script how many of its Lua arguments the bridge
// turned into atoms.
t_tavo_err probe_count(probe *, symbol *, long ac, atom *, atom *rv) {
  tavo_atom_setlong(rv, (t_tavo_long)ac);
  return 0;
}
t_tavo_err probe_sum(probe *, symbol *, long ac, atom *av, atom *rv) {
  double s = 0;
  for (long i = 0; i < ac; i++) s += tavo_atom_getfloat(av + i);
  tavo_atom_setfloat(rv, s);
  return 0;
}
t_tavo_err probe_greet(probe *, symbol *, long, atom *, atom *rv) {
  tavo_atom_setsym(rv, gensym("hello"));
  return 0;
}
// The result is a new object that this method does not keep, so whoever receives rv has to free
// it; ObjectResultsAreFreed checks that the bridge does. With one atom the script sees the bare
// value, with several a table.
t_tavo_err probe_values(probe *, symbol *, long ac, atom *av, atom *rv) {
  atom_setobj(rv, new_value(ac, av));
  return 0;
}
t_tavo_err probe_nullobj(probe *, symbol *, long, atom *, atom *rv) {
  atom_setobj(rv, nullptr);
  return 0;
}
// Fills in the atom by hand with a type other than the long, float, symbol and object results of
// the other methods. The script must get nil for it, not the 5 stored in the value.
t_tavo_err probe_oddtype(probe *, symbol *, long, atom *, atom *rv) {
  rv->type = TAVO_OPT_LONG;
  rv->value.as_long = 5;
  return 0;
}
// Has no result atom and is registered as TAVO_VARARGS, so its effect shows only in l: two
// arguments leave 102 there.
void probe_poke(probe *x, symbol *, long ac, atom *) { x->l = (t_tavo_long)(100 + ac); }
void *probe_secret(probe *) { return nullptr; }
// A private method with a public typed form: scripts reach the typed form.
void *probe_wrapped_private(probe *) { return nullptr; }
// The returned symbol proves which of the two functions named "wrapped" was called, as the private
// one returns a null pointer.
t_tavo_err probe_wrapped_typed(probe *, symbol *, long, atom *, atom *rv) {
  tavo_atom_setsym(rv, gensym("typed form"));
  return 0;
}

// Generic attributes, by the getter protocol: a caller's buffer, or a new one.
t_tavo_err fill_atoms(long *ac, atom **av, const atom *src, long n) {
  // With no usable buffer a new one is made, with room for at least one atom so that n = 0 still
  // gives a real allocation. With a caller's buffer, *ac shrinks to n when there is room to spare
  // and otherwise stays, so a buffer for one atom receives one of two.
  if (*ac <= 0 || !*av) {
    *av = (atom *)getbytes(sizeof(atom) * (size_t)(n > 0 ? n : 1));
    *ac = n;
  } else if (n < *ac) {
    *ac = n;
  }
  // The loop runs to *ac, which is at most n after the branches above. For n = 0 it copies
  // nothing, which is why novalue_get may pass a null source.
  for (long i = 0; i < *ac; i++) (*av)[i] = src[i];
  return 0;
}
// The first atom is read from the probe on each call and the second is fixed, so with l = -42 the
// script sees {-42,7}.
t_tavo_err pair_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  atom a[2];
  tavo_atom_setlong(a, ((probe *)o)->l);
  tavo_atom_setlong(a + 1, 7);
  return fill_atoms(ac, av, a, 2);
}
t_tavo_err single_get(t_tavo_object *, t_tavo_object *, long *ac, atom **av) {
  atom a;
  tavo_atom_setsym(&a, gensym("one"));
  return fill_atoms(ac, av, &a, 1);
}
t_tavo_err novalue_get(t_tavo_object *, t_tavo_object *, long *ac, atom **av) { return fill_atoms(ac, av, nullptr, 0); }
// Puts a null object between two numbers. The script must see {1,nil,2.5}: the hole keeps its
// place and 2.5 stays at index 3.
t_tavo_err holes_get(t_tavo_object *, t_tavo_object *, long *ac, atom **av) {
  atom a[3];
  tavo_atom_setlong(a, 1);
  atom_setobj(a + 1, nullptr);
  tavo_atom_setfloat(a + 2, 2.5);
  return fill_atoms(ac, av, a, 3);
}

// farr's setter stores like the default one and notes how deep the Lua stack is meanwhile.
t_tavo_err farr_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  probe *x = (probe *)o;
  // Runs while the bridge's attribute function is on the Lua stack, so lua_gettop counts the slots
  // of that function's frame and not those of the test.
  if (state_in_set) top_during_set = lua_gettop(state_in_set);
  // farr has room for big elements, so a longer list is cut to 2000 and farr_n records what was
  // really stored.
  long n = ac > big ? big : ac;
  for (long i = 0; i < n; i++) x->farr[i] = tavo_atom_getfloat(av + i);
  x->farr_n = n;
  return 0;
}

// Works on probe_class, so the class must exist already. The offset has to belong to a field whose
// C type fits the given type symbol, because the attribute finds the value by that position alone.
void add_offset(const char *name, symbol *type, size_t offset) {
  zek_class_addattr(probe_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type, 0L,
                                                                 nullptr, nullptr, (long)offset));
}
// size is the capacity and has to match the array's length in probe, while count_offset names the
// t_tavo_long that holds how many elements are in use. With set left null the attribute gets no
// setter of its own.
void add_array(const char *name, symbol *type, long size, size_t count_offset, size_t offset,
               tavo_fn set = nullptr) {
  zek_class_addattr(probe_class,
                    (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym(name), type, size, 0L,
                                                    nullptr, set, (long)count_offset, (long)offset));
}
// Registers an attribute of type atom with its own getter and no setter, so its value comes from a
// function and not from a field's offset.
void add_generic(const char *name, tavo_fn get) {
  zek_class_addattr(probe_class, attribute_new(name, _zek_sym_atom, 0, get, nullptr));
}

// The order matters: the class is made first because the add_ helpers use probe_class, then
// methods and attributes are added, and the class is registered last. The names added here are the
// ones the attribute and method table tests list, so a new one must be added there too.
void setup_probe_classes() {
  probe_class = zek_class_new("zek_bridge_probe", TAVO_METHOD(probe_new), TAVO_METHOD(probe_free),
                              (long)sizeof(probe), TAVO_VARARGS, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_count), "count", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_sum), "sum", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_greet), "greet", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_values), "values", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_nullobj), "nullobj", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_oddtype), "oddtype", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_poke), "poke", TAVO_VARARGS, 0);
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_secret), "secret", TAVO_PRIVATE, 0);
  // The same name is added twice on purpose: once private and once as a typed wrapper. The methods
  // table must show "wrapped" once, while "secret", which has just a private form, must be absent.
  zek_class_addmethod(probe_class, TAVO_METHOD(probe_wrapped_private), "wrapped", TAVO_PRIVATE, 0);
  tavo_class_addtypedwrapper(probe_class, TAVO_METHOD(probe_wrapped_typed), "wrapped", TAVO_VARARGS_RESULT, 0);
  add_offset("l", _zek_sym_long, offsetof(probe, l));
  add_offset("c", _zek_sym_char, offsetof(probe, c));
  add_offset("f32", _zek_sym_float32, offsetof(probe, f32));
  add_offset("f64", _zek_sym_float64, offsetof(probe, f64));
  add_offset("s", _zek_sym_symbol, offsetof(probe, s));
  add_offset("at", _zek_sym_atom, offsetof(probe, at));
  add_offset("made_with", _zek_sym_symbol, offsetof(probe, made_with));
  add_offset("made_argc", _zek_sym_long, offsetof(probe, made_argc));
  add_array("carr", _zek_sym_char, 16, offsetof(probe, carr_n), offsetof(probe, carr));
  add_array("larr", _zek_sym_long, 16, offsetof(probe, larr_n), offsetof(probe, larr));
  // farr is the one array with its own setter, which lets a test look at the Lua stack in the
  // middle of a write.
  add_array("farr", _zek_sym_float32, big, offsetof(probe, farr_n), offsetof(probe, farr),
            TAVO_METHOD(farr_set));
  add_array("darr", _zek_sym_float64, 16, offsetof(probe, darr_n), offsetof(probe, darr));
  add_array("sarr", _zek_sym_symbol, 8, offsetof(probe, sarr_n), offsetof(probe, sarr));
  add_array("aarr", _zek_sym_atom, 4, offsetof(probe, aarr_n), offsetof(probe, aarr));
  add_generic("pair", TAVO_METHOD(pair_get));
  add_generic("single", TAVO_METHOD(single_get));
  add_generic("novalue", TAVO_METHOD(novalue_get));
  add_generic("holes", TAVO_METHOD(holes_get));
  zek_class_register(probe_class);

  // The class has no constructor, since new_value allocates its objects directly. Its getvalueof
  // is what yields the atoms of such an object.
  value_class = zek_class_new("zek_bridge_value", nullptr, TAVO_METHOD(value_free), (long)sizeof(value_box), 0);
  zek_class_addmethod(value_class, TAVO_METHOD(value_getvalueof), "getvalueof", TAVO_PRIVATE, 0);
}

// Each test's SetUp calls this, but the classes last for the whole process, so the static flag
// lets the setup run once.
void setup_probe_classes_once() {
  static bool done = false;
  if (!done) setup_probe_classes();
  done = true;
}

// A script state with the zek module, as the render object builds it, in a host session.
class bridge : public SessionTest {
protected:
  // A test that closes the state itself must set this to null, or TearDown would close it a second
  // time.
  lua_State *L = nullptr;

  void SetUp() override {
    setup_probe_classes_once();
    L = luaL_newstate();
    luaL_openlibs(L);
    open_zek_module(L);
    // Drops whatever opening the module left behind, so tests start with an empty stack and can
    // use absolute depths.
    lua_settop(L, 0);
    // Defines show(), which eval needs to turn a value into text.
    ASSERT_EQ(run(lua_show_function()), "");
  }
  void TearDown() override {
    // Closing first runs the remaining finalisers, so errors they print are still caught by the
    // check below. A test that provokes console errors must call clear_console before it ends.
    if (L) lua_close(L);
    state_in_set = nullptr;
    EXPECT_EQ(s.errors(), std::vector<std::string>{}) << "console errors";
  }

  // Runs code; "" on success, else the error message.
  std::string run(const std::string &code) { return run_chunk(L, code); }
  // show() of an expression's value, or "error: <message>".
  std::string eval(const std::string &expr) { return state_eval(L, expr); }
  // The error message of code that must fail.
  std::string error_of(const std::string &code) {
    // A chunk that does not fail is reported with EXPECT, so the test goes on and the caller gets
    // an empty string.
    std::string msg = run(code);
    EXPECT_NE(msg, "") << code << " did not fail";
    return msg;
  }
  // Runs a full collection cycle, including the finalisers of proxies that scripts can no longer
  // reach.
  void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }
  // Reads the object pointer from the first word of the proxy's block, so it depends on that
  // layout. It gives null when the global is not a full userdata, and it takes no ownership: for
  // an owned proxy the pointer is good as long as the proxy lives.
  probe *global_probe(const char *name) {
    lua_getglobal(L, name);
    void *p = lua_type(L, -1) == LUA_TUSERDATA ? *(void **)lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return (probe *)p;
  }
};

// ---- proxies and metatables ---------------------------------------------

TEST_F(bridge, ProxyTextIsClassNameAndPointer) {
  // The script uses a dotted name while the class is registered with underscores:
  // 'zek.bridge.probe' finds zek_bridge_probe.
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  char expected[128];
  std::snprintf(expected, sizeof expected, "\"zek_bridge_probe: %p\"", (void *)global_probe("p"));
  EXPECT_EQ(eval("tostring(p)"), expected);
  EXPECT_EQ(eval("zek.classname(p)"), "\"zek_bridge_probe\"");
}

TEST_F(bridge, MetatableHasTheTwelveKeysAndIsShared) {
  ASSERT_EQ(run("a = zek.new('zek.bridge.probe') b = zek.new('zek.bridge.probe')"), "");
  EXPECT_EQ(eval("getmetatable(a) == getmetatable(b)"), "true");
  // The metatable is kept in the registry under the class name, which is how a later proxy of the
  // same class finds it.
  EXPECT_EQ(eval("getmetatable(a) == debug.getregistry().zek_bridge_probe"), "true");
  ASSERT_EQ(run("keys = {} for k in pairs(getmetatable(a)) do keys[#keys + 1] = k end table.sort(keys)"), "");
  EXPECT_EQ(eval("keys"), "{\"__gc\",\"__index\",\"__newindex\",\"__tostring\",\"attribute\",\"attributes\","
                          "\"class\",\"getattribute\",\"instance\",\"methods\",\"object_method\",\"zek_methods\"}");
  // An assignment such as p.l = 7 and a direct call of attribute(p, 'l', 7) therefore run the same
  // function.
  EXPECT_EQ(eval("getmetatable(a).__newindex == getmetatable(a).attribute"), "true");
  EXPECT_EQ(eval("type(getmetatable(a).class)"), "\"userdata\"");
  lua_getglobal(L, "a");
  lua_getmetatable(L, -1);
  lua_getfield(L, -1, "class");
  // For a full userdata lua_touserdata would give the address of a Lua block, so equality with
  // probe_class shows that the entry is the bare class pointer.
  EXPECT_EQ(lua_touserdata(L, -1), (void *)probe_class);
  lua_settop(L, 0);
  EXPECT_EQ(eval("next(getmetatable(a).zek_methods)"), "nil");
}

TEST_F(bridge, AttributesTableNamesEveryAttribute) {
  // The assert inside the script makes run return a message if a value is not true, so the empty
  // string checks the values as well as the loop. The count fields such as carr_n are not
  // attributes and must not appear.
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"
                " names = {} for k, v in pairs(getmetatable(p).attributes) do"
                "   assert(v == true) names[#names + 1] = k end table.sort(names)"),
            "");
  EXPECT_EQ(eval("names"), "{\"aarr\",\"at\",\"c\",\"carr\",\"darr\",\"f32\",\"f64\",\"farr\",\"holes\",\"l\","
                           "\"larr\",\"made_argc\",\"made_with\",\"novalue\",\"pair\",\"s\",\"sarr\",\"single\"}");
}

TEST_F(bridge, MethodsTableLeavesOutAccessorsAndPrivateMethods) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"
                " names = {} for k, v in pairs(getmetatable(p).methods) do"
                "   assert(type(v) == 'userdata') names[#names + 1] = k end table.sort(names)"),
            "");
  EXPECT_EQ(eval("names"), "{\"count\",\"greet\",\"nullobj\",\"oddtype\",\"poke\",\"sum\",\"values\",\"wrapped\"}");
}

TEST_F(bridge, InstanceFlagFollowsTheLastPush) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // The raw pointer stays usable after the proxies are gone, since the push below takes ownership
  // away before the collection.
  probe *x = global_probe("p");
  lua_getglobal(L, "p");
  lua_getmetatable(L, -1);
  lua_getfield(L, -1, "instance");
  lua_pushnumber(L, (lua_Number)tavo_object_serial(x)); // by serial: addresses come back
  lua_rawget(L, -2);
  EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_settop(L, 0);

  // Ownership belongs to the object and not to one proxy: pushing x again with false clears the
  // flag for p too. Collecting both proxies then frees nothing, and the explicit free is the one
  // that counts.
  int before = probes_freed;
  push_object_proxy(L, x, false); // someone else's now: no proxy frees it
  lua_setglobal(L, "q");
  ASSERT_EQ(run("p = nil q = nil"), "");
  collect();
  EXPECT_EQ(probes_freed, before);
  zek_object_free(x);
  EXPECT_EQ(probes_freed, before + 1);
}

TEST_F(bridge, OwnedProxiesFreeTheirObjectOnCollection) {
  int before = probes_freed;
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // With p still reachable a collection must not free the object. The count rises only after the
  // global is cleared and a second collection runs.
  collect();
  EXPECT_EQ(probes_freed, before);
  ASSERT_EQ(run("p = nil"), "");
  collect();
  EXPECT_EQ(probes_freed, before + 1);

  // Not owned: collection leaves the object alone.
  void *x = zek_object_new(gensym("zek_bridge_probe"));
  ASSERT_NE(x, nullptr);
  push_object_proxy(L, x, false);
  lua_pop(L, 1);
  collect();
  EXPECT_EQ(probes_freed, before + 1);
  EXPECT_TRUE(tavo_object_is_live(x));
  zek_object_free(x);
}

TEST_F(bridge, ClosingTheStateFreesOwnedObjects) {
  int before = probes_freed;
  // Both objects are still reachable from keep, so it is lua_close and not an ordinary collection
  // that frees them.
  ASSERT_EQ(run("keep = {zek.new('zek.bridge.probe'), zek.new('zek.bridge.probe')}"), "");
  lua_close(L);
  L = nullptr;
  EXPECT_EQ(probes_freed, before + 2);
}

TEST_F(bridge, AnObjectIsFreedOnceWhateverFinalisesIt) {
  int before = probes_freed;
  void *x = zek_object_new(gensym("zek_bridge_probe"));
  push_object_proxy(L, x, true);
  lua_setglobal(L, "p");
  // Two proxies now claim the same object as owned, so both finalisers would free it if nothing
  // recorded that it has gone.
  push_object_proxy(L, x, true);
  lua_setglobal(L, "q");
  ASSERT_EQ(run("p = nil"), "");
  collect(); // p's finaliser frees the object; q still holds its pointer
  EXPECT_EQ(probes_freed, before + 1);
  // The finaliser of q runs twice, once by hand and once in the collection. With p's that makes
  // three runs for one object, and the counter must still have risen by just one.
  ASSERT_EQ(run("getmetatable(q).__gc(q) q = nil"), "");
  collect();
  EXPECT_EQ(probes_freed, before + 1);
}

TEST_F(bridge, ANullObjectPushesNil) {
  // A null object still pushes exactly one value, nil, so callers can rely on the stack growing by
  // one. The error goes to the console and not to the script.
  int top = lua_gettop(L);
  push_object_proxy(L, nullptr, true);
  EXPECT_EQ(lua_gettop(L), top + 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(s.errors(), std::vector<std::string>{"zek.gl.lua: zek.new object doesn't exist"});
  s.clear_console();
}

TEST_F(bridge, TamperedMetatablesFailWithoutCrashing) {
  // A registry entry that is not a table must be replaced by a new metatable, and below the same
  // holds for instance. The call q:count(1) shows that the rebuilt parts work.
  ASSERT_EQ(run("debug.getregistry().zek_bridge_probe = 5 p = zek.new('zek.bridge.probe')"), "");
  EXPECT_EQ(eval("type(getmetatable(p).methods)"), "\"table\"");
  ASSERT_EQ(run("getmetatable(p).instance = 5 q = zek.new('zek.bridge.probe')"), "");
  EXPECT_EQ(eval("type(getmetatable(q).instance)"), "\"table\"");
  EXPECT_EQ(eval("q:count(1)"), "1");

  // A plain number in methods is refused by the bridge as a script error. The class pointer used
  // next is a userdata and gets past that check, so it is the host that refuses it, with a nil
  // result and one console error.
  ASSERT_EQ(run("getmetatable(p).methods = {count = 5}"), "");
  EXPECT_NE(error_of("p:count()").find(" invalid messlist"), std::string::npos);
  ASSERT_EQ(run("getmetatable(p).methods = {count = getmetatable(p).class}"), "");
  EXPECT_EQ(eval("p:count()"), "nil");
  EXPECT_EQ(s.errors().size(), 1u); // the host refuses what is not one of the class's methods
  s.clear_console();
  // With both method tables gone, a name is looked up as an attribute. count is no attribute, so
  // the read gives nil and posts the same message as an unknown name.
  ASSERT_EQ(run("getmetatable(p).methods = nil getmetatable(p).zek_methods = nil"), "");
  EXPECT_EQ(eval("p.count"), "nil");
  EXPECT_EQ(s.posts(), std::vector<std::string>{"Invalid Zektor object or attribute"});
}

// ---- errors ----------------------------------------------------------------

TEST_F(bridge, ArgumentErrorsCarryTheScriptPosition) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // Expected texts are matched as substrings. In the third case the index is on the chunk's first
  // line and the call of f on its second, and the message must say 2. The cases that start with a
  // space leave the position open.
  struct {
    const char *code, *message;
  } cases[] = {
      {"zek.classname(5)", "test:1:  argument 1 for zek.classname must be a zektor object"},
      {"zek.class('x')", "test:1:  argument 1 for zek.class must be a zektor object"},
      {"local function f() local v = p[1] end\nf()", "test:2:  invalid argument 2 to zek.getattribute, must be a string"},
      {"getmetatable(p).getattribute(5, 'l')", " invalid argument 1 to zek.getattribute, must be userdata"},
      {"getmetatable(p).attribute(5, 'l', 1)", " invalid argument 1 for zek.attribute, must be userdata"},
      {"getmetatable(p).attribute(p, {}, 1)", " invalid argument 2 for zek.attribute, must be string"},
      {"getmetatable(p).object_method(p, 'x')", " argument 1 to zek.object_method must be userdata"},
  };
  for (auto &c : cases) {
    std::string msg = error_of(c.code);
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.code << " gave " << msg;
  }
}

// An index reads the attribute in its own frame: the level-3 position is the caller of the
// code that indexed (this and matrices: in the box test below).
TEST_F(bridge, IndexErrorsNameTheCallerOfTheIndexingCode) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  for (const char *index : {"p[1]", "p[true]", "p[{}]"}) {
    std::string code = std::string("local function f()\n  local v = ") + index + "\nend\nf()";
    EXPECT_EQ(error_of(code), "test:4:  invalid argument 2 to zek.getattribute, must be a string") << index;
  }
}

TEST_F(bridge, ErrorsStopEvenWhenTheGlobalErrorReturns) {
  // The replacement error function returns instead of raising. The bridge must call it once and
  // still stop the chunk, so reached is never set. With error = nil the same kind of message must
  // come without it.
  ASSERT_EQ(run("calls = 0 error = function() calls = calls + 1 end"), "");
  EXPECT_EQ(error_of("zek.classname(5) reached = true"),
            "test:1:  argument 1 for zek.classname must be a zektor object");
  EXPECT_EQ(eval("calls"), "1");
  EXPECT_EQ(eval("reached"), "nil");
  ASSERT_EQ(run("error = nil"), "");
  EXPECT_EQ(error_of("zek.class(nil)"), "test:1:  argument 1 for zek.class must be a zektor object");
}

TEST_F(bridge, ALightUserdataIsNoProxy) {
  // The light userdata points at this int, so code that took it for a proxy would read stack
  // memory as an object pointer. It is checked at the end to still be 0.
  int x = 0;
  lua_pushlightuserdata(L, &x);
  lua_setglobal(L, "lud");
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  struct {
    const char *code, *message;
  } cases[] = {
      {"zek.classname(lud)", " argument 1 for zek.classname must be a zektor object"},
      {"zek.class(lud)", " argument 1 for zek.class must be a zektor object"},
      {"getmetatable(p).getattribute(lud, 'l')", " invalid argument 1 to zek.getattribute, must be userdata"},
      {"getmetatable(p).attribute(lud, 'l', 1)", " invalid argument 1 for zek.attribute, must be userdata"},
  };
  for (auto &c : cases) {
    std::string msg = error_of(c.code);
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.code << " gave " << msg;
  }
  EXPECT_EQ(run("getmetatable(p).__gc(lud)"), "");
  EXPECT_EQ(x, 0);
}

// A userdata that is no proxy stands for no object, whatever its size and its words: the
// standard files (on LuaJIT as large as a proxy's first two words, the second 0 for a file
// opened by the script), and userdata of a proxy's size made in C, one of them holding a live
// object and its serial.
TEST_F(bridge, UserdataThatIsNoProxyStandsForNoObject) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe') p.l = 7"), "");
  probe *x = global_probe("p");
  ASSERT_NE(x, nullptr);
  // Imitates a proxy with a live object and its correct serial but a null tag. Size, pointer and
  // serial together must therefore not be enough for the bridge to accept a userdata.
  struct {
    void *object;
    uint64_t serial;
    const void *tag;
  } same_size = {x, tavo_object_serial(x), nullptr};
  std::memcpy(lua_newuserdata(L, sizeof same_size), &same_size, sizeof same_size);
  lua_setglobal(L, "same_size");
  struct {
    void *object;
    uint64_t zero;
  } two_words = {x, 0};
  std::memcpy(lua_newuserdata(L, sizeof two_words), &two_words, sizeof two_words);
  lua_setglobal(L, "two_words");
  std::string file = s.write_file("opened.txt", "");
  ASSERT_EQ(run("opened = io.open('" + file + "', 'r')"), "");
  s.clear_console();
  // newproxy(true) gives a userdata with no data bytes, so even reading a first word from it would
  // go past its block.
  for (const char *v : {"io.stdout", "opened", "same_size", "two_words", "newproxy(true)"}) {
    std::string u = v;
    EXPECT_EQ(eval("zek.classname(" + u + ")"), "nil") << v;
    EXPECT_EQ(eval("getmetatable(p).getattribute(" + u + ", 'l')"), "nil") << v;
    EXPECT_EQ(run("getmetatable(p).attribute(" + u + ", 'l', 3)"), "") << v;
  }
  // The value 7 was set at the start and each pass tried to write 3, so an accepted impostor would
  // show here.
  EXPECT_EQ(x->l, 7) << "nothing reached the probe";
  // One message per value: the getattribute read posts it, while classname and the attribute write
  // stay silent.
  EXPECT_EQ(s.posts(), std::vector<std::string>(5, "Invalid Zektor object or attribute"));
  ASSERT_EQ(run("opened:close()"), "");
}

// ---- zek.new, zek.classname, zek.class -------------------------------------

TEST_F(bridge, NewLoadsAnUnloadedBoxThroughATemporaryInstance) {
  // Loaded classes stay for the process: an external that no other test loads is still unloaded here.
  tavo::add_externals_folder(ZEK_TEST_EXTERNALS_DIR);
  // The test depends on being the first in the process to load this external, so it stops at once
  // if the class is already there.
  ASSERT_EQ(class_findbyname(gensym(TAVO_NS_ZEKTOR), gensym("zek_testpulse")), nullptr) << "loaded before the test";
  // Taken before the load, so the comparison at the end covers the temporary box, the object and
  // what the class itself keeps.
  size_t live = tavo::live_object_count();
  ASSERT_EQ(run("p = zek.new('zek.testpulse', 'tri')"), "");
  tavo::remove_externals_folder(ZEK_TEST_EXTERNALS_DIR);
  // Loading must leave two classes: zek_testpulse in the zektor namespace and zek.testpulse in the
  // box namespace.
  EXPECT_NE(class_findbyname(gensym(TAVO_NS_ZEKTOR), gensym("zek_testpulse")), nullptr);
  EXPECT_NE(class_findbyname(gensym(TAVO_NS_BOX), gensym("zek.testpulse")), nullptr);
  EXPECT_EQ(eval("zek.classname(p)"), "\"zek_testpulse\"");
  EXPECT_EQ(eval("p.shape"), "\"tri\"");
  EXPECT_EQ(eval("p.level"), "1");
  EXPECT_EQ(eval("getmetatable(p).instance[next(getmetatable(p).instance)]"), "true");
  // The attributes are counted while p still gives access to the metatable; then p is dropped so
  // the collection can free the object. The live count may end higher by those two attribute
  // objects and nothing else.
  ASSERT_EQ(run("n = 0 for _ in pairs(getmetatable(p).attributes) do n = n + 1 end p = nil"), "");
  collect();
  // What stays is the class's attribute objects: the temporary box and the object went.
  EXPECT_EQ(eval("n"), "2");
  EXPECT_EQ(tavo::live_object_count(), live + 2);
}

TEST_F(bridge, NewRefusesWhatItCannotMake) {
  // An explicit nil is an error although leaving out the second argument is allowed, so the bridge
  // must look at the argument count and not just the type. The 256-character name is one over the
  // limit.
  struct {
    const char *code, *message;
  } cases[] = {
      {"zek.new('zek.matrix')", "test:1:  use the zek.matrix constructor to create matrices"},
      {"zek.new('zek.submatrix')", "test:1:  use the zek.submatrix constructor to create submatrices"},
      {"zek.new('zek.no.such.box')", "test:1:  zek.no.such.box is not a valid Zektor object name"},
      {"zek.new('zek.bridge.probe', nil)", "test:1:  Error: trying to pass nil argument to constructor"},
      {"zek.new('zek.bridge.probe', {})", "test:1:  argument 2 for zek.new must be a string or a number"},
      {"zek.new('zek.bridge.probe', true)", "test:1:  argument 2 for zek.new must be a string or a number"},
      {"zek.new(string.rep('a', 256))", "test:1:  argument 1 for zek.new must be at most 255 characters long"},
      {"zek.new({})", "bad argument #1 to 'new' (string expected, got table)"},
  };
  for (auto &c : cases) {
    std::string msg = error_of(c.code);
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.code << " gave " << msg;
  }
  s.clear_console(); // the loader reports the boxes it cannot find
  // 255 characters is a name, just not one of an object.
  std::string msg = error_of("zek.new(string.rep('b', 255))");
  EXPECT_NE(msg.find(std::string(255, 'b') + " is not a valid Zektor object name"), std::string::npos) << msg;
  s.clear_console();
}

TEST_F(bridge, NewPassesItsSecondArgumentAsOneSymbol) {
  // A number arrives as text, so 3 becomes the symbol "3" with an argument count of 1. A third
  // argument is dropped and the count stays 1.
  struct {
    const char *code, *made_with, *made_argc;
  } cases[] = {
      {"zek.new('zek.bridge.probe')", "\"none\"", "0"},
      {"zek.new('zek.bridge.probe', 'ctx')", "\"ctx\"", "1"},
      {"zek.new('zek.bridge.probe', 3)", "\"3\"", "1"},
      {"zek.new('zek.bridge.probe', 'ctx', 'ignored')", "\"ctx\"", "1"},
  };
  for (auto &c : cases) {
    ASSERT_EQ(run(std::string("p = ") + c.code), "") << c.code;
    EXPECT_EQ(eval("p.made_with"), c.made_with) << c.code;
    EXPECT_EQ(eval("p.made_argc"), c.made_argc) << c.code;
  }
}

TEST_F(bridge, ClassReturnsItsLastArgument) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  EXPECT_EQ(eval("zek.class(p) == p"), "true");
  EXPECT_EQ(eval("zek.class(p, 5)"), "5");
  // select('#') counts results, which shows that the earlier arguments are not returned along with
  // the last one.
  EXPECT_EQ(eval("select('#', zek.class(p, 1, 2))"), "1");
}

// ---- index and methods ---------------------------------------------------

TEST_F(bridge, MissingNamesReadNilAndWriteNothing) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  s.clear_console();
  // Reading an unknown name posts a message, while writing one, or writing to a number key, is
  // silent. The console is cleared between the two so each can be checked alone.
  EXPECT_EQ(eval("p.nosuchname"), "nil");
  EXPECT_EQ(s.posts(), std::vector<std::string>{"Invalid Zektor object or attribute"});
  s.clear_console();
  EXPECT_EQ(run("p.nosuchname = 1 p[1] = 5"), "");
  EXPECT_EQ(s.posts(), std::vector<std::string>{});
  EXPECT_EQ(eval("p.l"), "0");
}

TEST_F(bridge, MethodResultsByType) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // The rows run in order on one probe: the last row reads the 102 that p:poke(1, 2) left in l, so
  // those two must stay together. The three values rows cover the shapes of an object result: a
  // table for several atoms, the bare value for one, nil for none.
  struct {
    const char *expr, *value;
  } cases[] = {
      {"p:count()", "0"},
      {"p:count(1, 'a', p)", "3"},
      {"p:count({1, 2, {3}}, nil, true)", "2"},
      {"p.count(1, 2)", "1"}, // a dot call gives up its first argument as the receiver
      {"p.count()", "0"},
      {"p:sum(0.5, 2)", "2.5"},
      {"p:greet()", "\"hello\""},
      {"p:wrapped()", "\"typed form\""},
      {"p:values(1, 2, 'x')", "{1,2,\"x\"}"},
      {"p:values('only')", "\"only\""},
      {"p:values()", "nil"},
      {"p:nullobj()", "nil"},
      {"p:oddtype()", "nil"},
      {"p:poke(1, 2)", "nil"},
      {"p.l", "102"},
  };
  for (auto &c : cases) EXPECT_EQ(eval(c.expr), c.value) << c.expr;
}

TEST_F(bridge, ObjectResultsAreFreed) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  int before = values_freed;
  size_t live = tavo::live_object_count();
  EXPECT_EQ(eval("p:values()"), "nil");
  EXPECT_EQ(eval("p:values(4, 5)"), "{4,5}");
  // Each values call makes one value_box, the empty one included, so two calls must free two. The
  // live count shows that nothing else stayed behind.
  EXPECT_EQ(values_freed, before + 2);
  EXPECT_EQ(tavo::live_object_count(), live);
}

TEST_F(bridge, EveryAccessMakesANewClosure) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  EXPECT_EQ(eval("p.count == p.count"), "false");
  EXPECT_EQ(eval("type(p.count)"), "\"function\"");
  ASSERT_EQ(run("f = p.count p = nil"), ""); // the closure keeps the proxy alive
  collect();
  // The first argument takes the receiver's place and is dropped, so the nil does not matter: the
  // object comes from the closure, and the result is 2.
  EXPECT_EQ(eval("f(nil, 1, 2)"), "2");
  void *x = zek_object_new(gensym("zek_bridge_probe"));
  push_object_proxy(L, x, false);
  lua_setglobal(L, "a");
  push_object_proxy(L, x, false);
  lua_setglobal(L, "b");
  // The metatable has no __eq, so two proxies of one object are different values to a script even
  // though they share the pointer.
  EXPECT_EQ(eval("a == b"), "false");
  EXPECT_EQ(eval("rawequal(a, b)"), "false");
  // Neither proxy owns x, so the test frees it by hand. The state is closed first so that no proxy
  // outlives the object.
  lua_close(L);
  L = nullptr;
  zek_object_free(x);
}

// Returns its first upvalue, the slot in which the bridge is expected to bind the proxy.
int extra_method(lua_State *L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

TEST_F(bridge, ExtraMethodsCloseOverTheProxy) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  lua_getglobal(L, "p");
  lua_getmetatable(L, -1);
  lua_getfield(L, -1, "zek_methods");
  lua_pushcfunction(L, extra_method);
  // A C function stored in zek_methods becomes readable through any proxy of the class. p.myself()
  // passes no receiver, so equality with p shows that the proxy came through the closure.
  lua_setfield(L, -2, "myself");
  lua_settop(L, 0);
  EXPECT_EQ(eval("p.myself() == p"), "true");
  EXPECT_EQ(eval("p.myself == p.myself"), "false");
}

// ---- attributes ------------------------------------------------------------

TEST_F(bridge, AttributeReadsByType) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // The fields and counts are set directly in C, so this checks reading without relying on the
  // bridge's writes.
  probe *x = global_probe("p");
  x->l = -42;
  // Where char is signed this byte holds -56. The script must read 200, so the bridge has to treat
  // it as unsigned.
  x->c = (char)200;
  x->f32 = 0.25f;
  x->f64 = 0.1;
  x->s = gensym("sym");
  x->carr_n = 3;
  x->carr[0] = 0, x->carr[1] = 128, x->carr[2] = 255;
  x->larr_n = 2;
  x->larr[0] = -1, x->larr[1] = 70000;
  x->farr_n = 2;
  x->farr[0] = 1.5f, x->farr[1] = -2;
  x->darr_n = 1;
  x->darr[0] = 0.1;
  x->sarr_n = 2;
  x->sarr[0] = gensym("a"), x->sarr[1] = gensym("b c");
  // The count says two elements, but the array's type is one the bridge does not read, so the
  // script gets an empty table.
  x->aarr_n = 2;
  struct {
    const char *expr, *value;
  } cases[] = {
      {"p.l", "-42"},
      {"p.c", "200"},
      {"p.f32", "0.25"},
      {"p.f64", "0.100000001"}, // read as a 32-bit float
      {"p.s", "\"sym\""},
      {"p.at", "nil"}, // an offset attribute of another type
      {"p.carr", "{0,128,255}"},
      {"p.larr", "{-1,70000}"},
      {"p.farr", "{1.5,-2}"},
      {"p.darr", "{0.100000001}"},
      {"p.sarr", "{\"a\",\"b c\"}"},
      {"p.aarr", "{}"}, // an array of another type
      {"p.pair", "{-42,7}"},
      {"p.single", "\"one\""},
      {"p.novalue", "nil"},
      {"p.holes", "{1,nil,2.5}"},
      {"getmetatable(p).getattribute(p, 'l')", "-42"},
  };
  for (auto &c : cases) EXPECT_EQ(eval(c.expr), c.value) << c.expr;
}

TEST_F(bridge, AttributeWritesByType) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe')"), "");
  // The rows build on each other, because a write that must do nothing is checked against the
  // value before it. p.l = -7.75 is cut towards zero to -7, and the four refused writes after it
  // must still read -7. For carr, 256 + 66 = 322 keeps its low byte 66, and -1 becomes 255.
  struct {
    const char *code, *expr, *value;
  } cases[] = {
      {"p.l = 7", "p.l", "7"},
      {"p.l = -7.75", "p.l", "-7"},
      {"p.c = 65", "p.c", "65"},
      {"p.f32 = 0.1", "p.f32", "0.100000001"},
      {"p.f64 = 2.5", "p.f64", "2.5"},
      {"p.s = 'word'", "p.s", "\"word\""},
      {"p.s = 5", "p.s", "\"word\""}, // a number on a symbol: nothing
      {"p.at = 9", "p.at", "nil"},    // a number on another type: nothing
      {"p.l = true", "p.l", "-7"},    // booleans, functions, userdata: nothing
      {"p.l = print", "p.l", "-7"},
      {"p.l = p", "p.l", "-7"},
      {"p.l = nil", "p.l", "-7"},
      {"p.carr = {65, 256 + 66, -1}", "p.carr", "{65,66,255}"},
      {"p.larr = {1, 2.5, -3, 'x'}", "p.larr", "{1,2,-3,0}"},
      {"p.farr = {0.5, 1.5}", "p.farr", "{0.5,1.5}"},
      {"p.darr = {0.1, 4}", "p.darr", "{0.100000001,4}"},
      {"p.sarr = {'a', 2, true}", "p.sarr", "{\"a\",\"2\",\"\"}"},
      {"p.aarr = {1, 2}", "p.aarr", "{}"}, // a table on another type: nothing
      {"p.larr = {}", "p.larr", "{}"},
      {"getmetatable(p).attribute(p, 'l', 11)", "p.l", "11"},
      {"p[1] = 5", "p.l", "11"},
  };
  for (auto &c : cases) {
    ASSERT_EQ(run(c.code), "") << c.code;
    EXPECT_EQ(eval(c.expr), c.value) << c.code;
  }
  // Reading aarr gives an empty table in any case, so the C field is checked to show that the
  // table was really not stored.
  EXPECT_EQ(global_probe("p")->aarr_n, 0);
}

TEST_F(bridge, ALongArrayIsSetWithoutGrowingTheStack) {
  ASSERT_EQ(run("p = zek.new('zek.bridge.probe') t = {} for i = 1, 1000 do t[i] = i / 4 end"), "");
  lua_getglobal(L, "p");
  lua_getmetatable(L, -1);
  lua_getfield(L, -1, "attribute");
  // At this point the stack holds p, its metatable and the function, so -3 is the proxy, which
  // becomes the first argument.
  lua_pushvalue(L, -3);
  lua_pushstring(L, "farr");
  lua_getglobal(L, "t");
  int top = lua_gettop(L);
  // Switches on the depth recording in farr_set for the call below.
  state_in_set = L;
  ASSERT_EQ(lua_pcall(L, 3, LUA_MULTRET, 0), 0);
  // The call takes the function and its three arguments off the stack, four slots, and puts
  // nothing back.
  EXPECT_EQ(lua_gettop(L), top - 4); // no results
  EXPECT_EQ(top_during_set, 3);      // proxy, name, table: nothing per element
  lua_settop(L, 0);
  probe *x = global_probe("p");
  ASSERT_EQ(x->farr_n, 1000);
  // Element 1000 is 1000 / 4 = 250. The list is shorter than big, so farr_set stores all of it.
  EXPECT_EQ(x->farr[999], 250.0f);
  ASSERT_EQ(run("back = p.farr"), "");
  EXPECT_EQ(eval("#back"), "1000");
  // The first element is 1 / 4 = 0.25 and the last is 250, which add up to 250.25.
  EXPECT_EQ(eval("back[1] + back[1000]"), "250.25");
  EXPECT_EQ(lua_gettop(L), 0);
}

// ---- freed objects ---------------------------------------------------------

TEST_F(bridge, ProxiesOfFreedObjectsAreScriptErrors) {
  void *x = zek_object_new(gensym("zek_bridge_probe"));
  push_object_proxy(L, x, false);
  lua_setglobal(L, "p");
  // The closure is taken while the object lives, so calling it later tests a stale method as well
  // as a stale proxy.
  ASSERT_EQ(run("f = p.count"), "");
  zek_object_free(x);
  s.clear_console();
  // These uses are expressions, so eval returns the error as text. The assignments in the next
  // loop are statements and have to go through run.
  for (const char *use : {"p.l", "f(nil, 1)", "p:count(1)", "zek.classname(p)",
                          "getmetatable(p).getattribute(p, 'l')"})
    EXPECT_NE(eval(use).find(" proxy of a freed object"), std::string::npos) << use;
  for (const char *use : {"p.l = 5", "p.larr = {1}", "getmetatable(p).attribute(p, 'l', 1)"})
    EXPECT_NE(run(use).find(" proxy of a freed object"), std::string::npos) << use;
  EXPECT_EQ(eval("zek.class(p) == p"), "true") << "zek.class makes no host call";
  // tostring must still work on a stale proxy, so scripts can print one while looking for a
  // mistake.
  EXPECT_NE(eval("tostring(p)").find("(freed object): 0x"), std::string::npos);
  EXPECT_EQ(run("getmetatable(p).__gc(p)"), "") << "a finaliser finds nothing to free";
  EXPECT_TRUE(s.errors().empty()) << "refused before it reaches the host: " << s.console_text();
}

// ---- in a zek.gl.lua box: this, and the zek.lfo external -------------------

class bridge_box : public SessionTest {
protected:
  // A box running script; its functions print what the test reads.
  void *box_with(const std::string &script) { return s.make_script_box(lua_show_function() + script); }
  // The lines a script function printed.
  std::vector<std::string> call(void *box, const std::string &fn) {
    // Clearing first means the returned lines come from this call alone. It also drops earlier
    // console errors, so a later look at s.errors() covers just the calls since the last clear.
    s.clear_console();
    s.send(box, "call " + fn);
    // Runs the pending work before the lines are collected, so output that waits in the queue is
    // included.
    s.run_pending();
    return s.posts();
  }
  // Gives the zektor object inside a box, so a test can check a value from the host's side and not
  // through the bridge.
  static void *zekob(void *box) { return tavo_zek_obex_zekob_get(box); }
};

TEST_F(bridge_box, ThisIsTheRenderObjectNotOwned) {
  void *box = box_with(R"(
    function names()
      local t = {}
      for k, v in pairs(getmetatable(this).attributes) do t[#t + 1] = k .. "=" .. tostring(v) end
      table.sort(t)
      print(table.concat(t, " "))
    end
    function facts()
      print(zek.classname(this), this.autowatch, this.file, tostring(this):match("^zek_gl_lua: 0x") ~= nil)
      print(getmetatable(this).instance[next(getmetatable(this).instance)])
    end
    function quiet() this.autowatch = 0 end)");
  ASSERT_NE(box, nullptr);
  // The script joins the names into one printed line, so one post is expected.
  std::vector<std::string> lines = call(box, "names");
  ASSERT_EQ(lines.size(), 1u);
  // The spaces around the line and the name make each match a whole word: " gc=true " cannot be
  // found inside a longer name that ends in gc.
  for (const char *name : {"autowatch", "file", "autogarbage", "gc", "memsize", "context", "last_inlet", "inlets",
                           "outlets", "lua_unique_name"})
    EXPECT_NE((" " + lines[0] + " ").find(std::string(" ") + name + "=true "), std::string::npos) << name;
  // Each printed value arrives as its own post: four from the first print and one from the second.
  // That last "false" is the ownership flag, so collecting this does not free the render object.
  EXPECT_EQ(call(box, "facts"), (std::vector<std::string>{"zek_gl_lua", "1", "t.lua", "true", "false"}));
  call(box, "quiet");
  EXPECT_EQ(zek_attr_getlong(zekob(box), gensym("autowatch")), 0);
  EXPECT_TRUE(s.errors().empty());
}

TEST_F(bridge_box, ThisReadsAsNoObjectWhenItIsAFileAndIndexErrorsNameTheCaller) {
  void *box = box_with(R"(
    function as_file()
      local keep = this
      this = io.stdout
      outlet(0, 'through a file')
      print(zek.classname(this), getmetatable(keep).getattribute(this, 'file'))
      this = keep
      outlet(0, 'through this')
    end
    m = zek.matrix(1, 'char', 2)
    function f() local v = this[1] end
    function g() local v = m[{}] end
    function h() local v = m[false] end
    function where()
      for _, index in ipairs({f, g, h}) do
        local line
        local ok, e = pcall(function() line = debug.getinfo(1, 'l').currentline index() end)
        print(e:match(':(%d+):') == tostring(line) and e:match(':%d+: (.*)$'))
      end
    end)");
  ASSERT_NE(box, nullptr);
  // The attribute read posts its message while print's arguments are still being worked out, so it
  // comes before the two nils.
  EXPECT_EQ(call(box, "as_file"), (std::vector<std::string>{"Invalid Zektor object or attribute", "nil", "nil"}));
  std::vector<outlet_message> out = s.messages(box, 0);
  // One message must arrive: the outlet call made while this was a file sends nothing, and the one
  // after this is restored works again.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text(), "through this");
  // The script notes the current line on the same line that calls index(), then returns the
  // message text only if the error names that line. A wrong position would print false.
  EXPECT_EQ(call(box, "where"), std::vector<std::string>(3, " invalid argument 2 to zek.getattribute, must be a string"))
      << "this[1], m[{}], m[false]: at the line that called the indexing function";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(bridge_box, ALfoDrivenFromAScript) {
  void *box = box_with(R"(
    lfo = zek.new("zek.lfo")
    function defaults()
      print(show({lfo.freq, lfo.amp, lfo.phase, lfo.offset, lfo.rate, lfo.steps, lfo.time}), lfo.shape)
    end
    function shapes()
      lfo.freq = 1
      local out = {}
      for _, shape in ipairs({"sine", "tri", "saw", "square", "nonsense"}) do
        lfo.shape = shape
        out[#out + 1] = show({lfo:value(0), lfo:value(0.25), lfo:value(0.625)})
      end
      print(table.concat(out, " "))
    end
    function scaled()
      lfo.shape = "saw" lfo.freq = 2 lfo.amp = 0.5 lfo.offset = 1 lfo.phase = 0
      print(lfo:value(0.125), lfo:value(0.375))
    end
    function ticking()
      lfo.shape = "saw" lfo.freq = 2 lfo.amp = 0.5 lfo.offset = 1 lfo.rate = 4 lfo.time = 0
      print(lfo:tick(), lfo.time, lfo:tick(2), lfo.time)
      lfo:reset()
      print(lfo.time)
    end
    function sampling()
      print(lfo:snapshot())
      lfo.time = 0.25
      print(lfo:sample(4), show(lfo.values), lfo.time)
      print(show(lfo:snapshot()))
      print(lfo:sample(1), show(lfo:snapshot()), lfo:sample(5000), #lfo.values)
    end
    function stepped()
      lfo.shape = "sine" lfo.freq = 1 lfo.amp = 1 lfo.offset = 0 lfo.steps = 3
      print(show({lfo:value(0.0625), lfo:value(0.125), lfo:value(0.5625)}))
    end
    function noise()
      lfo.shape = "noise" lfo.freq = 1 lfo.steps = 0
      local a, b, c = lfo:value(0.1), lfo:value(0.9), lfo:value(1.1)
      print(a == b, a == c, a >= -1 and a <= 1 and c >= -1 and c <= 1)
    end)");
  ASSERT_NE(box, nullptr);
  // The values in order are freq, amp, phase, offset, rate, steps and time, with the shape as a
  // second post.
  EXPECT_EQ(call(box, "defaults"), (std::vector<std::string>{"{1,1,0,0,60,0,0}", "sine"}));
  // With freq 1 the times 0, 0.25 and 0.625 are also the phases. The saw fits 2 * phase - 1, which
  // gives -1, -0.5 and 0.25, and the unknown shape gives the same numbers as the sine.
  EXPECT_EQ(call(box, "shapes"), std::vector<std::string>{"{0,1,-0.707106769} {0,1,-0.5} {-1,-0.5,0.25} "
                                                          "{1,1,-1} {0,1,-0.707106769}"});
  // At freq 2 the phases are 0.25 and 0.75, so the saw gives -0.5 and 0.5. Times amp 0.5 plus
  // offset 1 that makes 0.75 and 1.25.
  EXPECT_EQ(call(box, "scaled"), (std::vector<std::string>{"0.75", "1.25"}));
  // At rate 4 one tick moves time by 0.25. The first returns the value at time 0, -1 * 0.5 + 1 =
  // 0.5; tick(2) returns the value at 0.25, which is 1, and moves on to 0.75.
  EXPECT_EQ(call(box, "ticking"), (std::vector<std::string>{"0.5", "0.25", "1", "0.75", "0"}));
  // Uses the settings that ticking left behind, so the order of the calls matters. Four samples
  // from time 0.25 in steps of 0.25 have phases 0.5, 0, 0.5, 0 and give 1, 0.5, 1, 0.5, while time
  // itself stays put. A request for 5000 samples is cut to 1024.
  EXPECT_EQ(call(box, "sampling"), (std::vector<std::string>{"nil", "4", "{1,0.5,1,0.5}", "0.25", "{1,0.5,1,0.5}", "1", "1",
                                                             "1024", "1024"}));
  // Three steps leave the levels -1, 0 and 1. The sine values are about 0.38, 0.71 and -0.38,
  // which go to 0, 1 and 0.
  EXPECT_EQ(call(box, "stepped"), std::vector<std::string>{"{0,1,0}"});
  // Noise holds one value per cycle: at freq 1 the times 0.1 and 0.9 share a cycle and 1.1 is in
  // the next. The range check relies on amp 1 and offset 0 from the stepped call.
  EXPECT_EQ(call(box, "noise"), (std::vector<std::string>{"true", "false", "true"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(bridge_box, TheLfoBoxBangsOutItsValue) {
  void *box = s.make_box("zek.lfo square @freq 30");
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 3; i++) s.send_bang(box);
  std::vector<std::string> texts;
  for (const outlet_message &m : s.messages(box, 0)) texts.push_back(m.text());
  // At freq 30 and the default rate of 60, each bang moves half a cycle, so the square wave
  // changes sign from one bang to the next.
  EXPECT_EQ(texts, (std::vector<std::string>{"float 1", "float -1", "float 1"}));
  s.send(box, "shape saw");
  // The message to the box must reach the attribute of the object inside it.
  EXPECT_EQ(zek_attr_getsym(tavo_zek_obex_zekob_get(box), gensym("shape")), gensym("saw"));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

} // namespace
