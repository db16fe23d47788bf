// test_object.cpp: the render object and its box in a real patch: defaults, globals, calls, outlets, loading.
#include "support/session.h"
#include "host/zeklib.h"

#include <lua.hpp>

#include "common/near_names.h"
#include "object/zek_gl_lua.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Drives script boxes through the session `s`: a test writes Lua text to a file, makes a box that
// loads it, sends patch messages, and compares outlet messages, console posts, errors and
// attribute values with exact expectations. Calls are read back at once, while attribute messages
// such as `gc 0` or `file x.lua` need `run_pending` before their effect is read. Console lines and
// recorded messages pile up until cleared, so the tests clear them just before the part they
// measure. WatchTest adds helpers that run the loop and count reloads after a file changes. The
// NearNames tests need no box and check a string function against a table and a reference
// computation.
class ObjectTest : public SessionTest {
protected:
  // A box running script text (written as t.lua unless another name is given).
  void *box_with(const std::string &script, const std::string &args = "",
                 const std::string &name = "t.lua") {
    // `name` is the file the box loads its script from, so a later `s.write_file` with the same
    // name changes this box's own script. The reload and watch tests depend on that.
    return s.make_script_box(script, "", args, name);
  }
  // Attributes are read from the object inside the box rather than by a patch message. That is how
  // a test can still check `inlets` or `memsize` when the patch itself is refused them.
  static void *zekob(void *box) { return tavo_zek_obex_zekob_get(box); }
  static long attr_long(void *box, const char *name) {
    return zek_attr_getlong(zekob(box), gensym(name));
  }
  // Runs Lua text in the box's state through a "call" of a helper it defines.
  void run(void *box, const std::string &fn) { s.send(box, "call " + fn); }
  // Texts of the messages out of general outlet n.
  std::vector<std::string> out(void *box, int n = 0) {
    std::vector<std::string> texts;
    for (const outlet_message &m : s.messages(box, n)) texts.push_back(m.text());
    return texts;
  }
};

TEST_F(ObjectTest, NewObjectDefaults) {
  void *a = s.make_box("zek.gl.lua");
  void *b = s.make_box("zek.gl.lua");
  ASSERT_TRUE(a && b);
  struct {
    const char *name;
    long value;
  } defaults[] = {{"autowatch", 1}, {"gc", 1}, {"autogarbage", 0}, {"context", 0}, {"inlets", 1}, {"outlets", 1}, {"last_inlet", 0}};
  for (auto &d : defaults) EXPECT_EQ(attr_long(a, d.name), d.value) << d.name;
  EXPECT_GT(attr_long(a, "memsize"), 0) << "a fresh state holds the libraries and modules";
  // Symbols are unique per name, so comparing the two pointers compares the names. Two boxes with
  // the same arguments must still get different ones, because the name is the key of `this` in the
  // Lua registry.
  symbol *ua = zek_attr_getsym(zekob(a), gensym("lua_unique_name"));
  symbol *ub = zek_attr_getsym(zekob(b), gensym("lua_unique_name"));
  EXPECT_NE(ua, ub);
  EXPECT_EQ(zek_attr_getsym(zekob(a), gensym("file")), gensym("nothing"));
  EXPECT_TRUE(s.errors().empty());
}

TEST_F(ObjectTest, ReadOnlyAndHiddenAttributesRefusePatchMessages) {
  void *box = box_with("");
  // An attribute's name followed by a value is the message that sets it. Each of these must leave
  // an error and no change: 5 is sent to `inlets` and `last_inlet`, and the reads after the loop
  // still find 1 and 0.
  for (const char *msg : {"memsize 5", "context 5", "last_inlet 5", "inlets 5", "outlets 5"}) {
    s.clear_console();
    s.send(box, msg);
    s.run_pending();
    EXPECT_FALSE(s.errors().empty()) << msg;
  }
  EXPECT_EQ(attr_long(box, "inlets"), 1);
  EXPECT_EQ(attr_long(box, "last_inlet"), 0);
  // The `get` form normally answers out of an outlet. For these names the message must fail on the
  // console and send nothing, so both sides are checked.
  for (const char *msg : {"getinlets", "getoutlets", "getlua_unique_name"}) {
    s.clear_console();
    s.clear_messages(box);
    s.send(box, msg);
    s.run_pending();
    EXPECT_FALSE(s.errors().empty()) << msg;
    EXPECT_TRUE(s.messages(box).empty()) << msg << " is hidden from the patch";
  }
  s.clear_console();
  // The control for the loop above: a readable attribute answers `get` with its name and value,
  // which shows that the silence there comes from hiding and not from a getter that does not work
  // at all.
  s.send(box, "getgc");
  s.run_pending();
  ASSERT_EQ(s.messages(box).size(), 1u) << s.console_text();
  EXPECT_EQ(s.messages(box)[0].text(), "gc 1");
}

// The garbage is measured inside the state and not guessed from outside. `i % 2 + 1` is 2, 1, 2, 1
// and so on, so `keep` has two slots and all but the last two of the 20000 tables become garbage
// as the loop runs.
TEST_F(ObjectTest, GcAttributeStopsAndRestartsTheCollector) {
  // churn() posts how many kilobytes its garbage left behind.
  void *box = box_with("function churn()\n"
                       "  local before = collectgarbage('count')\n"
                       "  local keep = {}\n" // stored tables escape, so LuaJIT cannot sink them
                       "  for i = 1, 20000 do keep[i % 2 + 1] = {i, i, i} end\n"
                       "  print(math.floor(collectgarbage('count') - before))\n"
                       "end",
                       "@autowatch 0");
  s.send(box, "gc 0");
  s.run_pending();
  ASSERT_EQ(attr_long(box, "gc"), 0);
  long before = attr_long(box, "memsize");
  s.clear_console();
  run(box, "churn");
  ASSERT_EQ(s.posts().size(), 1u) << s.console_text();
  // 500 kilobytes over 20000 tables is about 26 bytes for each, less than a table holding three
  // numbers takes. A stopped collector must therefore go over the limit, while a running one stays
  // below it by freeing tables during the loop.
  EXPECT_GT(std::stol(s.posts()[0]), 500) << "without the collector the garbage stays";
  long grown = attr_long(box, "memsize");
  EXPECT_GT(grown, before + 500) << "memsize reports the state's memory";
  s.send(box, "gc 1");
  s.run_pending();
  s.clear_console();
  // The same function runs again in the same state, so the difference in its result comes from the
  // `gc` attribute alone.
  run(box, "churn");
  ASSERT_EQ(s.posts().size(), 1u) << s.console_text();
  EXPECT_LT(std::stol(s.posts()[0]), 500) << "the collector runs again";
}

// Each argument becomes a console post of its own, so `print(1, nil, 'a')` gives three lines and
// `print()` gives none. Text with percent signs must come out unchanged, which fails if it is ever
// used as a format string.
TEST_F(ObjectTest, PrintPostsEachArgumentAsPlainText) {
  void *box = box_with("function p0() print() end\n"
                       "function p3() print(1, nil, 'a') end\n"
                       "function pct() print('100% %s %d') end\n"
                       "function bad() print(setmetatable({}, {__tostring = function() return {} end})) end");
  s.clear_console();
  run(box, "p0");
  EXPECT_TRUE(s.console().empty());
  run(box, "p3");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"1", "nil", "a"}));
  s.clear_console();
  run(box, "pct");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"100% %s %d"}));
  s.clear_console();
  // A `__tostring` that returns a table makes `print` raise an error. The call catches it and
  // reports it as one console error, and the box lives on.
  run(box, "bad");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("`tostring' must return a string to `print'"), std::string::npos);
}

TEST_F(ObjectTest, OutletConvertsValuesToAtoms) {
  void *box = box_with("function go()\n"
                       "  outlet(0, 1, 2)\n"
                       "  outlet(0, 'set', 5)\n"
                       "  outlet(0, {1, 'x', true, 3})\n"
                       "  outlet(0)\n"
                       "  outlet(0, nil, print)\n"
                       "  outlet(0, 'bang')\n"
                       "  outlet(0, 5)\n"
                       "  outlet(0, 'a', {2, {3}, 'b'}, 4)\n"
                       "end");
  run(box, "go");
  // The first value decides the message name: a string is the name itself, as in `set 5`, and a
  // number gets `list` in front, so `outlet(0, 5)` sends `list 5`. Booleans, nil and functions are
  // dropped, and a message with nothing left is a bare `list`. A table is spread into its values,
  // but a table inside it is dropped: `'a', {2, {3}, 'b'}, 4` becomes `a 2 b 4`.
  EXPECT_EQ(out(box), (std::vector<std::string>{"list 1 2", "set 5", "list 1 x 3", "list", "list",
                                                "bang", "list 5", "a 2 b 4"}));
  auto msgs = s.messages(box, 0);
  ASSERT_EQ(msgs.size(), 8u);
  // The texts compared above write 1 for a float as well as for an integer, so the atom type needs
  // its own check.
  for (const atom &a : msgs[0].atoms) EXPECT_EQ(a.type, TAVO_FLOAT) << "numbers go out as floats";
  EXPECT_TRUE(s.errors().empty());
}

TEST_F(ObjectTest, OutletIndexErrors) {
  void *box = box_with("function bad_index(n) outlet(n, 5) end\n"
                       "function str() outlet('1', 7) end\n"
                       "function nonum() outlet('x', 7) end\n"
                       "function nothis() this = nil; outlet(0, 1) end\n"
                       "function odd() outlet(0/0, 1) outlet(-(0/0), 1) outlet(1/0, 1) outlet(-1/0, 1)\n"
                       "  outlet(2^70, 1) end");
  // The box has one general outlet, so index 0 is the one that exists. The message must show the
  // number as it was given, including 70000, which does not fit in 16 bits.
  s.send(box, "call bad_index 1");
  s.send(box, "call bad_index -1");
  s.send(box, "call bad_index 70000");
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"trying to index outlet 1, does not exist",
                                                  "trying to index outlet -1, does not exist",
                                                  "trying to index outlet 70000, does not exist"}));
  s.clear_console();
  // Numbers without an integer index are reported as the script gave them.
  run(box, "odd");
  // Both signs of not-a-number are reported as `nan`, whichever sign the processor gives to 0/0.
  // 2^70 is a whole number but too large for an integer, so it is shown the way Lua writes it,
  // with 14 significant digits.
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"trying to index outlet nan, does not exist",
                                                  "trying to index outlet nan, does not exist",
                                                  "trying to index outlet inf, does not exist",
                                                  "trying to index outlet -inf, does not exist",
                                                  "trying to index outlet 1.1805916207174e+21, does not exist"}));
  s.clear_console();
  run(box, "nonum");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("argument 1 for outlet must be an integer"), std::string::npos);
  s.clear_console();
  // `outlet` finds its object through the global `this`. The function sets that global to nil and
  // nothing puts it back, so this call has to be the last one made to this box.
  run(box, "nothis");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("zek expected"), std::string::npos);
  EXPECT_TRUE(s.messages(box, 0).empty());

  // A string that reads as a number is accepted as an index, as Lua does for numeric arguments.
  // With two outlets, `'1'` reaches the second one, and the value arrives as `list 7`.
  void *two = box_with("function str() outlet('1', 7) end", "@outlets 2", "two.lua");
  run(two, "str");
  EXPECT_EQ(out(two, 1), (std::vector<std::string>{"list 7"}));
}

TEST_F(ObjectTest, LongMessagesGoOutWhole) {
  void *box = box_with("function big(n) local t = {} for i = 1, n do t[i] = i end outlet(0, t) end");
  s.send(box, "call big 3000");
  auto msgs = s.messages(box, 0);
  ASSERT_EQ(msgs.size(), 1u);
  ASSERT_EQ(msgs[0].atoms.size(), 3000u);
  // Atoms count from 0 and the table from 1, so atom 2999 holds 3000. Together with the size check
  // this shows that the end of the list was not cut off.
  EXPECT_EQ(msgs[0].number(2999), 3000);
  s.send(box, "call big 40000");
  // The messages were not cleared, so a count of 1 is still the one from the first call. The long
  // list is refused as a whole, not shortened, and leaves one error.
  EXPECT_EQ(s.messages(box, 0).size(), 1u) << "too long for any outlet: refused";
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("too long"), std::string::npos);
}

TEST_F(ObjectTest, ImportfileRunsInTheSameGlobals) {
  s.write_file("lib.lua", "shared = 42\nfunction from_lib() return 'lib' end");
  s.write_file("broken.lua", "this is not lua");
  s.write_file("raises.lua", "half = 1\nerror('boom')\nafter = 1");
  // The imports run in the body of the script, so their results are on the console once the box is
  // made. A failed import must not stop the script: a post or another import follows every failure
  // here.
  void *box = box_with("importfile('missing.lua')\nprint('goes on')\n"
                       "importfile('lib.lua')\nprint(shared, from_lib())\n"
                       "importfile('broken.lua')\nimportfile('raises.lua')\nprint(half, after)\n"
                       "importfile(string.rep('x', 300))\n"
                       "print(pcall(importfile, {}))");
  std::vector<std::string> errors = s.errors();
  // The two kinds of failure go to different places. A file that is not found and a name that is
  // too long are errors, in the order the script asked for them; text that does not compile or
  // that raises is reported as a post, which the prefix checks below look for.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "zek.gl.lua: can't find file missing.lua");
  EXPECT_NE(errors[1].find("too long"), std::string::npos);
  std::vector<std::string> posts = s.posts();
  auto has_prefix = [&](const std::string &p) {
    for (auto &line : posts)
      if (line.rfind(p, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has_prefix("goes on"));
  // `shared` and `from_lib()` come from `lib.lua` and are read by the box's script, so the posts
  // `42` and `lib` show that both use the same globals.
  EXPECT_TRUE(has_prefix("42")) << s.console_text();
  EXPECT_TRUE(has_prefix("lib"));
  EXPECT_TRUE(has_prefix("load file error "));
  EXPECT_TRUE(has_prefix("lua pcall error "));
  EXPECT_TRUE(has_prefix("false")) << "a table is no file name";
  (void)box;
}

// The metatable's `attributes` table works as a set, with names as keys and true as each value. A
// value other than true would add a post and break the count of three.
TEST_F(ObjectTest, ThisIsTheRenderObjectsProxy) {
  void *box = box_with("function show()\n"
                       "  print(tostring(this))\n"
                       "  local names = {}\n"
                       "  for k, v in pairs(getmetatable(this).attributes) do\n"
                       "    if v ~= true then print('not true: ' .. k) end\n"
                       "    names[#names + 1] = k\n"
                       "  end\n"
                       "  table.sort(names)\n"
                       "  print(table.concat(names, ' '))\n"
                       "  print(getmetatable(_G) ~= nil and rawequal(this, debug.getregistry()[this.lua_unique_name]))\n"
                       "end");
  s.clear_console();
  run(box, "show");
  auto posts = s.posts();
  ASSERT_EQ(posts.size(), 3u) << s.console_text();
  EXPECT_EQ(posts[0].rfind("zek_gl_lua: ", 0), 0u) << posts[0];
  // Spaces are put around both the list and the name, so the search matches whole words. Without
  // them `inlet` or `file` could be found inside a longer name.
  for (const char *name : {"autowatch", "file", "autogarbage", "gc", "memsize", "context",
                           "last_inlet", "inlets", "outlets", "lua_unique_name", "drawto", "enable"})
    EXPECT_NE((" " + posts[1] + " ").find(std::string(" ") + name + " "), std::string::npos) << name;
  // The third post joins two facts: the globals table has a metatable, and `this` is the very same
  // value that the registry holds under the object's unique name. `rawequal` keeps a metamethod
  // from making two different proxies look equal.
  EXPECT_EQ(posts[2], "true");
}

TEST_F(ObjectTest, TwoObjectsHaveTheirOwnStates) {
  void *a = box_with("x = 'a'\nfunction who() print(x, this.lua_unique_name) end", "", "a.lua");
  void *b = box_with("function who() print(x, this.lua_unique_name) end", "", "b.lua");
  s.clear_console();
  run(a, "who");
  run(b, "who");
  // `print` gives one post per argument, so posts 0 and 1 belong to the first box and 2 and 3 to
  // the second. The global `x` set in the first reads as nil in the second.
  auto posts = s.posts();
  ASSERT_EQ(posts.size(), 4u) << "one line per argument";
  EXPECT_EQ(posts[0], "a");
  EXPECT_EQ(posts[2], "nil");
  EXPECT_NE(posts[1], posts[3]) << "each object has its own registry key for this";
}

// A box freed after its calls and another made, quite possibly at its address: the new box's
// calls reach its own script.
TEST_F(ObjectTest, ABoxMadeWhereAFreedOneWasCallsItsOwnScript) {
  // Holds the address of the freed box. It is compared to word the failure text and is never
  // followed.
  void *gone = nullptr;
  for (const char *name : {"a", "b", "c"}) {
    void *box = box_with(std::string("function who() outlet(0, '") + name + "', this.last_inlet) end", "@inlets 2",
                         std::string(name) + ".lua");
    ASSERT_NE(box, nullptr);
    s.clear_messages(box); // what the session recorded for a freed box at this address
    // Inlet 1 comes first because a new object's `last_inlet` is 0. Starting with 0 would not show
    // that the call had set it.
    for (int inlet : {1, 0}) s.send(box, "call who", inlet);
    EXPECT_EQ(out(box), (std::vector<std::string>{std::string(name) + " 1", std::string(name) + " 0"}))
        << (box == gone ? "at the freed address" : "elsewhere");
    gone = box;
    EXPECT_TRUE(s.free_box(box));
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ObjectTest, BoxLayoutFollowsInletsAndOutlets) {
  struct {
    const char *args;
    // Counts are held between 1 and 8: 0 and -4 become 1, and 20 and 9 become 8.
    int inlets, outlets;
  } cases[] = {{"", 1, 1}, {"@inlets 3 @outlets 2", 3, 2}, {"@inlets 0 @outlets 20", 1, 8}, {"@inlets 8 @outlets 8", 8, 8}, {"@inlets -4 @outlets 9", 1, 8}};
  for (auto &c : cases) {
    void *box = s.make_box(std::string("zek.gl.lua ") + c.args);
    ASSERT_NE(box, nullptr) << c.args;
    EXPECT_EQ(tavo::inlet_count(box), c.inlets) << c.args;
    // Two outlets follow the general ones: a `zek_matrix` outlet and then an untyped one. With
    // `@outlets 2` the box has four, and the matrix outlet is at index 2, so its place moves with
    // the number of general outlets.
    ASSERT_EQ(tavo::outlet_count(box), c.outlets + 2) << c.args;
    for (int i = 0; i < c.outlets; i++) EXPECT_EQ(tavo::outlet_type(box, i), "") << c.args;
    EXPECT_EQ(tavo::outlet_type(box, c.outlets), "zek_matrix") << c.args;
    EXPECT_EQ(tavo::outlet_type(box, c.outlets + 1), "") << c.args;
  }
}

TEST_F(ObjectTest, FirstArgumentNamesTheDestination) {
  void *box = s.make_box("zek.gl.lua ctx1 @outlets 2");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(zek_ob3d_drawto(zekob(box)), gensym("ctx1"));
  // An argument that starts with `@` is an attribute and not a destination, so this box has none
  // and `drawto` reads as `nothing`.
  void *none = s.make_box("zek.gl.lua @outlets 2");
  EXPECT_EQ(zek_ob3d_drawto(zekob(none)), gensym("nothing"));
}

TEST_F(ObjectTest, IntFloatAndListReachTheScript) {
  void *box = box_with("function msg_int(n) outlet(0, 'int', n, this.last_inlet) end\n"
                       "function list(t) outlet(0, 'list', #t, t, this.last_inlet) end",
                       "@inlets 3");
  s.send_int(box, 7, 2);
  s.send_list(box, {long_atom(1), float_atom(2.5), sym_atom("x")}, 1);
  // The script defines no `msg_float`, so the float must give one error that names the missing
  // handler, and nothing more may leave the outlet.
  s.send_float(box, 0.5);
  EXPECT_EQ(out(box), (std::vector<std::string>{"int 7 2", "list 3 1 2.5 x 2"}))
      << "a list leaves last_inlet where the int put it";
  auto errors = s.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("error calling msg_float: ", 0), 0u) << errors[0];
  // Handling the list also posts the method's name and then one line per atom, with floats written
  // to six decimals. Comparing just the last four posts leaves earlier console lines out of it.
  auto posts = s.posts();
  std::vector<std::string> tail(posts.end() - 4, posts.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"method: list", "\t1", "\t2.500000", "\tx"}));
}

TEST_F(ObjectTest, CallPassesTypedArguments) {
  void *box = box_with("function foo(...)\n"
                       "  local n = select('#', ...)\n"
                       "  local parts = {n}\n"
                       "  for i = 1, math.min(n, 3) do local v = select(i, ...) parts[#parts + 1] = type(v) .. ':' .. tostring(v) end\n"
                       "  outlet(0, table.concat(parts, ' '))\n"
                       "end\n"
                       "function inlet() outlet(0, 'inlet', this.last_inlet) end",
                       "@inlets 2");
  s.send(box, "call foo");
  s.send(box, "call foo 1 2.5 bar");
  // 301 words follow `call`: the function's name and 300 numbers. The function receives 255 of
  // them, and the first three are still in place, so the surplus is cut from the end.
  std::string many = "call foo";
  for (int i = 0; i < 300; i++) many.append(" ").append(std::to_string(i));
  s.send(box, many);
  EXPECT_EQ(out(box), (std::vector<std::string>{"0", "3 number:1 number:2.5 string:bar",
                                                "255 number:0 number:1 number:2"}));
  s.clear_messages();
  s.send(box, "call", 1);
  run(box, "inlet");
  EXPECT_EQ(out(box), (std::vector<std::string>{"inlet 0"})) << "no atoms still updates last_inlet";
  s.send(box, "call nosuch 1");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_EQ(s.errors()[0].rfind("error calling nosuch: ", 0), 0u) << s.errors()[0];
}

// A call's first time goes through the entry, which records the names it sees; the same call
// again finds its names seen and enters the function alone (no C function under it). Both
// ways give the same outlets and console lines, and leave the stack empty.
TEST_F(ObjectTest, ACallTakesTheSameEffectTheFirstTimeAndOnceItsNamesAreSeen) {
  // Level 1 is `way` itself, level 2 the function that called it, and level 3 whatever called
  // that. A C entry below the function fills level 3 and gives `entry`; with the function entered
  // alone there is no level 3 and the answer is `direct`.
  void *box = box_with("function way() return debug.getinfo(3, 'S') and 'entry' or 'direct' end\n"
                       "function echo(...) print(way()) outlet(0, ...) end\n"
                       "function fail(v) print(way()) if v == 'text' then error('failed ' .. v)\n"
                       "  elseif v == 'table' then error({}) elseif v == 'nil' then error(nil)\n"
                       "  elseif v == 'number' then error(5) else error(setmetatable({}, {__tostring = error})) end end\n"
                       "function inlet() outlet(0, 'inlet', this.last_inlet) end\n"
                       "notfunction = 5",
                       "@inlets 2");
  // The state is fetched once and used to the end. That holds because this test loads no other
  // file; a load replaces the state and would leave this pointer dangling.
  lua_State *L = ((t_zek_gl_lua *)zekob(box))->lua;
  ASSERT_NE(L, nullptr);
  struct call_case {
    std::vector<atom> atoms;
    int inlet;
  };
  // A case that posts needs at least one name not used before it, or its first time would already
  // be `direct`. The second `echo` brings `baz`, and each `fail` brings a new word. Those words
  // pick the kind of error value: a string, a table, nil, a number, and an object whose own
  // `__tostring` raises.
  const call_case cases[] = {
      {{sym_atom("echo"), long_atom(1), float_atom(2.5), sym_atom("bar")}, 0},
      {{sym_atom("echo"), sym_atom("baz"), long_atom(-3)}, 1},
      {{sym_atom("fail"), sym_atom("text")}, 0},
      {{sym_atom("fail"), sym_atom("table")}, 0},
      {{sym_atom("fail"), sym_atom("nil")}, 0},
      {{sym_atom("fail"), sym_atom("number")}, 0},
      {{sym_atom("fail"), sym_atom("object")}, 0},
      {{sym_atom("notfunction"), long_atom(1)}, 0},
      {{sym_atom("inlet")}, 1},
  };
  for (const call_case &c : cases) {
    std::string what = c.atoms[0].value.as_sym->name + std::string(" ") +
                       (c.atoms.size() > 1 && c.atoms[1].type == TAVO_SYM ? c.atoms[1].value.as_sym->name : "");
    std::vector<std::string> outs[2], posts[2], errors[2];
    for (int time = 0; time < 2; time++) {
      s.clear_messages();
      s.clear_console();
      tavo::send_anything(box, gensym("call"), c.atoms, c.inlet);
      outs[time] = out(box);
      posts[time] = s.posts();
      errors[time] = s.errors();
      // A value left behind by a call would add up over a long session until the Lua stack is
      // full, so the stack is checked after successes and failures alike.
      EXPECT_EQ(lua_gettop(L), 0) << what << ", time " << time;
    }
    // `inlet` and the global that is not a function never reach `way()`, so they post nothing and
    // have no first line to compare.
    if (!posts[0].empty()) {
      EXPECT_EQ(posts[0][0], "entry") << what;
      ASSERT_EQ(posts[1].size(), posts[0].size()) << what;
      EXPECT_EQ(posts[1][0], "direct") << what;
      // The first line is meant to differ between the two times. With it removed, the rest must be
      // equal.
      posts[0].erase(posts[0].begin());
      posts[1].erase(posts[1].begin());
    }
    EXPECT_EQ(outs[1], outs[0]) << what;
    EXPECT_EQ(posts[1], posts[0]) << what;
    EXPECT_EQ(errors[1], errors[0]) << what;
  }
  // The loop proves that both times agree, not that they are right. These last checks fix the
  // actual error text and the inlet for calls whose names have been seen.
  s.clear_console();
  s.send(box, "call fail text");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("error calling fail: "), std::string::npos) << s.errors()[0];
  EXPECT_NE(s.errors()[0].find("failed text"), std::string::npos) << s.errors()[0];
  s.clear_messages();
  s.send(box, "call inlet", 1);
  EXPECT_EQ(out(box), (std::vector<std::string>{"inlet 1"}));
}

TEST_F(ObjectTest, CallWithAnObjectAtomGivesAProxy) {
  void *box = box_with("function obj(a, p, b) outlet(0, a, zek.classname(p), b) end");
  atom o;
  // The object travels between two plain atoms, so the result also shows that arguments around it
  // keep their places. `zek.classname` accepts the value and names the object's class, so it
  // arrives as a usable proxy.
  atom_setobj(&o, zekob(box));
  s.send_anything(box, "call", {sym_atom("obj"), long_atom(1), o, sym_atom("z")});
  EXPECT_EQ(out(box), (std::vector<std::string>{"list 1 zek_gl_lua z"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(ObjectTest, HooksRunProtected) {
  void *box = box_with("function script_load() print('script_load') end\n"
                       "function loadbang() print('loadbang') end\n"
                       "function draw() n = (n or 0) + 1 if n > 1 then error('draw ' .. n) end end\n"
                       "function closebang() print('closebang') end");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"script_load"}));
  s.send(box, "loadbang");
  // The first pass sets `n` to 1 and is silent; the second and third raise. With `script_load` and
  // `loadbang` that makes four posts, and a draw that fails does not stop the next one from
  // running.
  for (int i = 0; i < 3; i++) zek_object_method(zekob(box), "ob3d_draw");
  auto posts = s.posts();
  ASSERT_EQ(posts.size(), 4u) << s.console_text();
  EXPECT_EQ(posts[1], "loadbang");
  EXPECT_NE(posts[2].find("draw 2"), std::string::npos);
  EXPECT_EQ(posts[2].rfind("lua pcall error ", 0), 0u);
  EXPECT_NE(posts[3].find("draw 3"), std::string::npos) << "reported on every pass";
  s.clear_console();
  // `closebang` can print only while the state is still alive, so freeing the box must run the
  // hook before it closes the state.
  s.free_box(box);
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"closebang"}));
}

TEST_F(ObjectTest, FreeingAnUnloadedObjectClosesQuietly) {
  void *box = s.make_box("zek.gl.lua");
  s.clear_console();
  EXPECT_TRUE(s.free_box(box));
  EXPECT_TRUE(s.console().empty());
}

TEST_F(ObjectTest, LoadFailures) {
  void *box = box_with("function draw() print('first') end");
  s.clear_console();
  // A name that cannot be found reruns the previous text in a fresh state.
  s.send(box, "file missing.lua");
  s.run_pending();
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.gl.lua: can't find file missing.lua"}));
  // The state is new, so a `draw` that still answers can only come from running the previous text
  // again.
  zek_object_method(zekob(box), "ob3d_draw");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"first"}));

  s.write_file("syntax.lua", "function script_load() print('loaded') end\nfunction (");
  s.clear_console();
  s.send(box, "file syntax.lua");
  s.run_pending();
  // The one post is the compile error. `script_load` comes before the bad line, but nothing of a
  // text that does not compile is run.
  ASSERT_EQ(s.posts().size(), 1u);
  EXPECT_EQ(s.posts()[0].rfind("load file error ", 0), 0u);
  zek_object_method(zekob(box), "ob3d_draw");
  EXPECT_EQ(s.posts().size(), 1u) << "a script that does not compile leaves an empty state";

  s.write_file("raises.lua", "function script_load() print('loaded') end\n"
                             "function draw() print('drawing') end\n"
                             "gc = 0\nerror('halfway')");
  s.clear_console();
  s.send(box, "file raises.lua");
  s.run_pending();
  // Here the text compiles and stops halfway. What it had defined by then stays, so `draw` works
  // below, but `script_load` is not called and `gc = 0` is not copied to the attribute.
  ASSERT_EQ(s.posts().size(), 1u);
  EXPECT_EQ(s.posts()[0].rfind("lua pcall error ", 0), 0u);
  EXPECT_EQ(attr_long(box, "gc"), 1) << "no attribute defaults after a failed run";
  zek_object_method(zekob(box), "ob3d_draw");
  EXPECT_EQ(s.posts().back(), "drawing");
}

// Unlike a box that has loaded a script before, this one has no earlier text to fall back on,
// hence the second line. The console size is checked as well as the errors, so an extra post would
// also fail, with the watcher on or off.
TEST_F(ObjectTest, AMissingFileOnAnObjectThatNeverFoundOneReportsTwoLines) {
  for (const char *autowatch : {"1", "0"}) {
    SCOPED_TRACE(std::string("autowatch ") + autowatch);
    void *box = s.make_box(std::string("zek.gl.lua @autowatch ") + autowatch);
    ASSERT_NE(box, nullptr);
    s.clear_console();
    s.send(box, "file missing.lua");
    s.run_pending();
    EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.gl.lua: can't find file missing.lua",
                                                    "zek.gl.lua: file not loaded."}));
    EXPECT_EQ(s.console().size(), 2u) << s.console_text();
    s.free_box(box);
  }
}

// Every load tells the host it begins and whether the script's text ran, whatever the
// console says and whatever started it: a failing script_load is the hook's failure, not the
// load's; a name that is not found reruns the text there was; a file the script gives its own
// box, and a save its own watcher sees, are loads like a message's.
TEST_F(ObjectTest, TheHostHearsEachLoadAndWhetherItsTextRan) {
  struct heard {
    void *object;
    bool begin, ran;
    // The defaulted comparison lets whole vectors of these records be compared, which checks the
    // order and the number of notices along with their contents.
    bool operator==(const heard &) const = default;
  };
  std::vector<heard> loads;
  // The hook holds a reference to `loads`, so it must be gone before `loads` is. Locals are
  // destroyed in reverse order, and this one is declared later, so its destructor runs first, also
  // when an ASSERT leaves the test early.
  struct restore {
    ~restore() { tavo::set_script_load_hook({}); }
  } restore_hook;
  tavo::set_script_load_hook([&](void *o, bool begin, bool ran) { loads.push_back({o, begin, ran}); });
  // One load gives exactly two notices: a beginning, whose `ran` is false, and an end, which
  // carries the result.
  auto one_load = [](void *box, bool ran) {
    return std::vector<heard>{{zekob(box), true, false}, {zekob(box), false, ran}};
  };

  void *empty = s.make_box("zek.gl.lua");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(loads.empty()) << "no file, no load";
  s.send(empty, "file missing.lua");
  s.run_pending();
  EXPECT_EQ(loads, one_load(empty, false));

  loads.clear();
  void *box = box_with("function draw() end\nfunction go(f) this.file = f end");
  EXPECT_EQ(loads, one_load(box, true));
  struct {
    const char *what, *text;
    bool ran;
  } cases[] = {
      {"a good script", "x = 1", true},
      {"a failing script_load", "function script_load() error('hook') end", true},
      {"attribute defaults copied", "gc = 0", true},
      {"a compile error", "function (", false},
      {"a run error", "error('halfway')", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    s.write_file("c.lua", c.text);
    loads.clear();
    // The same name is sent for each case. Setting `file` from a message loads again even if the
    // name has not changed, so each new text gets its own pair of notices.
    s.send(box, "file c.lua");
    s.run_pending();
    EXPECT_EQ(loads, one_load(box, c.ran));
  }
  // The last case left a text that fails. A good one has to be loaded before the missing name is
  // tried, so that the rerun of the previous text can report true.
  s.write_file("c.lua", "x = 1\nfunction go(f) this.file = f end");
  s.send(box, "file c.lua");
  s.run_pending();
  loads.clear();
  s.send(box, "file missing.lua");
  s.run_pending();
  EXPECT_EQ(loads, one_load(box, true)) << "the previous text ran again";

  s.write_file("d.lua", "function draw() end");
  loads.clear();
  s.send(box, "call go d.lua");
  s.run_pending();
  EXPECT_EQ(loads, one_load(box, true)) << "the script's own this.file, once its call returned";
  loads.clear();
  // No message is sent after this write. `d.lua` is the box's current file, so its watcher has to
  // start the load, and the loop runs until both notices are in or 2000 ms have passed.
  s.write_file("d.lua", "error('saved broken')");
  ASSERT_TRUE(s.run_until([&] { return loads.size() >= 2; }, 2000)) << "the box's own watcher";
  EXPECT_EQ(loads, one_load(box, false));
}

// After the script has run, globals named like attributes are copied to them, and other globals
// such as `unrelated` are left alone. Numbers are taken, while the false in the second box leaves
// `gc` at 1.
TEST_F(ObjectTest, ScriptGlobalsSetAttributes) {
  void *box = box_with("gc = 0\nautogarbage = 3\nunrelated = 5\nlocal autowatch = 0");
  EXPECT_EQ(attr_long(box, "gc"), 0);
  EXPECT_EQ(attr_long(box, "autogarbage"), 3);
  EXPECT_EQ(attr_long(box, "autowatch"), 1) << "locals are never copied";
  void *off = box_with("gc = false", "", "false.lua");
  EXPECT_EQ(attr_long(off, "gc"), 1);
}

// `file` set while the script runs (a `file` global the attribute defaults copy, this.file in a
// handler) loads once the entry has returned, once; a script naming itself is loaded already,
// and scripts that name each other's files stop at the first file named again.
TEST_F(ObjectTest, FileSetByTheScriptLoadsOnceTheEntryReturns) {
  s.write_file("other.lua", "print('other ran') function script_load() print('other loaded') end");
  void *self = box_with("file = 't.lua'\nfunction script_load() print('loaded') end");
  s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"loaded"})) << "a script naming itself loads once";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  s.clear_console();
  void *global = box_with("file = 'other.lua' print('first ran')", "", "first.lua");
  // The name is set, but nothing of `other.lua` may run before `run_pending`: loading at once
  // would replace the state while the script was still using it.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"first ran"}));
  s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"first ran", "other ran", "other loaded"}));
  EXPECT_EQ(zek_attr_getsym(zekob(global), gensym("file")), gensym("other.lua"));
  s.clear_console();
  void *hook = box_with("function msg_int(n)\n"
                        "  this.file = 'nothing.lua' this.file = 'other.lua' print('still here', this.file)\n"
                        "end",
                        "", "hook.lua");
  s.send_int(hook, 1);
  // Reading `this.file` back in the same handler still gives the old name, since the change waits
  // until the handler has returned. Of the two names set, the first is dropped without a lookup,
  // which is why no error for `nothing.lua` may appear.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"still here", "hook.lua"})) << "the script ran on, unreplaced";
  s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"still here", "hook.lua", "other ran", "other loaded"}))
      << "the last file set, loaded once";
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  // a names b, b names c, c names a again: a, b and c load once each.
  s.write_file("b.lua", "print('b') file = 'c.lua'");
  s.write_file("c.lua", "print('c') file = 'a.lua'");
  s.clear_console();
  void *chain = box_with("print('a') file = 'b.lua'", "", "a.lua");
  // One load can ask for the next, so a single pass may not finish the chain. Ten passes are more
  // than the three loads need, and a chain that went round in circles would show up as further
  // posts.
  for (int i = 0; i < 10; i++) s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.gl.lua: c.lua names a.lua, which was loaded before it: not loaded again"}));
  // Set from outside, the same file loads again and starts a new chain.
  s.clear_console();
  s.send(chain, "file a.lua");
  for (int i = 0; i < 10; i++) s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"a", "b", "c"}));
  (void)self;
}

TEST_F(ObjectTest, OverlongFileNamesAreRefused) {
  void *box = box_with("print('kept')");
  s.clear_console();
  s.send(box, "file " + std::string(300, 'a') + ".lua");
  s.run_pending();
  ASSERT_FALSE(s.errors().empty());
  EXPECT_NE(s.errors()[0].find("too long"), std::string::npos);
  // The console was cleared after the box was made, so this `kept` comes from a second run of the
  // text.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"kept"})) << "the previous text reruns";
}

TEST_F(ObjectTest, FilesThatAreNotWhatTheySeemAreFailedLoads) {
  void *box = box_with("function check() print('good') end");
  s.write_file("fifo_dir/.keep", "");
  std::string fifo = s.folder() + "pipe.lua";
  // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
  // so here, so a plain open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A read the system refuses (EIO) and a FIFO: each a console error, never an empty script in
  // place of the good one, and never a host that waits for a writer.
  tavo::add_search_folder("/proc/self");
  struct {
    const char *message, *error;
  } cases[] = {
      {"file mem", "mem: error -1 reading file"},
      {"file pipe.lua", "pipe.lua"},
      {"file fifo_dir", "fifo_dir"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    s.clear_console();
    s.send(box, c.message);
    s.run_pending();
    ASSERT_FALSE(s.errors().empty());
    EXPECT_NE(s.errors()[0].find(c.error), std::string::npos) << s.console_text();
    s.clear_console();
    // The failed load must leave `check` callable, so what is tested is the script that remains
    // and not just the error.
    run(box, "check");
    EXPECT_EQ(s.posts(), (std::vector<std::string>{"good"})) << "the previous text stays";
  }
  tavo::remove_search_folder("/proc/self");
  // Opened by the host itself: refused at once, whatever kind of file.
  t_tavo_file f = nullptr;
  // The file API is also tried directly: it must return an error code and leave the handle null.
  EXPECT_NE(path_opensysfile("pipe.lua", s.folder_id(), &f, TAVO_READ_PERM), 0);
  EXPECT_EQ(f, nullptr);
}

TEST_F(ObjectTest, OsExitIsAScriptErrorInsideABox) {
  void *box = box_with("function bye() os.exit(3) end function check() print(type(os.time())) end");
  s.clear_console();
  run(box, "bye");
  ASSERT_EQ(s.errors().size(), 1u);
  EXPECT_NE(s.errors()[0].find("os.exit would end the host"), std::string::npos);
  run(box, "check");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"number"})) << "the rest of os stays";
}

TEST_F(ObjectTest, ReloadStartsFromAFreshState) {
  // `old_only` is set by the first text alone. Reading it as nil after the reload shows that no
  // globals were carried over.
  void *box = box_with("old_only = 1\nfunction check() print(old_only) end");
  s.write_file("t.lua", "function check() print(old_only) end");
  s.clear_console();
  s.send(box, "file t.lua");
  s.run_pending();
  run(box, "check");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"nil"}));
}

// The first file of a box made without one loads into a fresh state too, whatever ran in
// the state the box was made with.
TEST_F(ObjectTest, TheFirstLoadStartsFromAFreshState) {
  s.write_file("leak.lua", "leaked = 1\nprint('leak ran')\n");
  // check(): whether leaked is set, and whether the collector takes garbage.
  s.write_file("t.lua", "function check()\n"
                        "  local before, keep = collectgarbage('count'), {}\n"
                        "  for i = 1, 20000 do keep[i % 2 + 1] = {i, i, i} end\n"
                        "  local runs = collectgarbage('count') - before < 500\n"
                        "  print(tostring(leaked) .. (runs and ' collects' or ' keeps'))\n"
                        "end\n");
  const struct {
    const char *what;
    std::vector<std::string> before; // messages to the box before its file
    std::vector<std::string> posts;  // what they posted
  } cases[] = {
      {"nothing before", {}, {}},
      {"a global set by a call", {"call dofile " + s.folder() + "leak.lua"}, {"leak ran"}},
      {"the collector stopped", {"gc 0"}, {}},
  };
  // A box without a file already has a working state that calls can change: `dofile` sets a global
  // there, and `gc 0` stops its collector. The expected `nil collects` is the same in every case,
  // since the first load must drop both effects.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    void *box = s.make_box("zek.gl.lua ctx");
    ASSERT_NE(box, nullptr);
    s.clear_console();
    for (const std::string &m : c.before) s.send(box, m);
    s.run_pending();
    EXPECT_EQ(s.posts(), c.posts);
    s.send(box, "file t.lua");
    s.run_pending();
    s.clear_console();
    run(box, "check");
    EXPECT_EQ(s.posts(), (std::vector<std::string>{"nil collects"}));
    s.free_box(box);
  }
}

} // namespace

namespace {

// Counts reloads by the `loaded N` posts of the scripts from `version`. The number tells which
// text ran, so a test can tell a reload of the new text from a second run of the old one.
class WatchTest : public ObjectTest {
protected:
  // Runs the loop until n more script_load lines were posted, or a while passed.
  int loads_after(size_t before, int wait_ms = 600) {
    auto count = [&] {
      size_t n = 0;
      for (auto &p : s.posts())
        if (p.rfind("loaded ", 0) == 0) n++;
      return n;
    };
    // `before` is the number of `loaded` lines already on the console, not the number expected.
    // When no reload comes, the whole wait passes and the result is 0, so tests that expect none
    // give a shorter wait.
    s.run_until([&] { return count() > before; }, wait_ms);
    s.run_for(150); // a second reload would arrive in this time
    return (int)(count() - before);
  }
  static std::string version(int v) {
    return "function script_load() print('loaded " + std::to_string(v) + "') end";
  }
};

TEST_F(WatchTest, SavingTheFileReloadsOnce) {
  void *box = box_with(version(1));
  ASSERT_EQ(s.posts(), (std::vector<std::string>{"loaded 1"}));
  s.run_for(50);

  s.write_file("t.lua", version(2)); // write in place
  EXPECT_EQ(loads_after(1), 1);
  EXPECT_EQ(s.posts().back(), "loaded 2");

  // Write a new file and rename it over the old one, as most editors do.
  std::string tmp = s.write_file(".t.lua.swp", version(3));
  // The rename puts a different file under the old name. A watcher tied to the first file rather
  // than to its name would miss this and later saves.
  ASSERT_EQ(std::rename(tmp.c_str(), (s.folder() + "t.lua").c_str()), 0);
  EXPECT_EQ(loads_after(2), 1);
  EXPECT_EQ(s.posts().back(), "loaded 3");

  s.send(box, "autowatch 0");
  s.run_pending();
  s.write_file("t.lua", version(4));
  EXPECT_EQ(loads_after(3, 300), 0) << "autowatch 0 watches nothing";

  s.send(box, "autowatch 1");
  s.run_pending();
  s.write_file("t.lua", version(5));
  // Version 4 was never loaded, so the count before this save is still 3. A result of 1 with
  // `loaded 5` last shows that turning the watcher on again does not replay the missed save.
  EXPECT_EQ(loads_after(3), 1);
  EXPECT_EQ(s.posts().back(), "loaded 5");
}

TEST_F(WatchTest, AWatcherFollowsTheFileItIsGiven) {
  s.write_file("b.lua", version(20));
  void *box = box_with(version(10), "", "a.lua");
  s.send(box, "file b.lua");
  s.run_pending();
  ASSERT_EQ(s.posts().back(), "loaded 20");
  // Two loads have posted so far, `loaded 10` from `a.lua` and `loaded 20` from `b.lua`. Saving
  // `a.lua` must not add a third.
  size_t before = 2;
  s.write_file("a.lua", version(11));
  EXPECT_EQ(loads_after(before, 300), 0) << "the old file is no longer watched";
  s.write_file("b.lua", version(21));
  EXPECT_EQ(loads_after(before), 1);
  EXPECT_EQ(s.posts().back(), "loaded 21");
}

TEST_F(WatchTest, AFileGivenByAbsoluteNameIsWatched) {
  struct row {
    const char *where;
    const char *name; // below the session folder, which is on the search path
  } rows[] = {
      {"in a folder of the search path", "abs.lua"},
      {"in a folder off the search path", "elsewhere/abs.lua"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.where);
    // Clearing for each row makes the count start from nothing, so the first load is 1 whatever
    // the row before it posted.
    s.clear_console();
    std::string path = s.write_file(r.name, version(1));
    void *box = s.make_box("zek.gl.lua @file " + path);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(s.posts(), (std::vector<std::string>{"loaded 1"})) << s.console_text();
    s.run_for(50);
    s.write_file(r.name, version(2));
    EXPECT_EQ(loads_after(1), 1) << s.console_text();
    EXPECT_EQ(s.posts().back(), "loaded 2");
    EXPECT_TRUE(s.errors().empty()) << s.console_text();
    s.free_box(box);
  }
}

TEST_F(WatchTest, NoWatcherBeforeAFileIsSet) {
  void *box = s.make_box("zek.gl.lua");
  ASSERT_NE(box, nullptr);
  s.send(box, "autowatch 1");
  s.run_pending();
  // `nothing` is what the `file` attribute reads while none is set. A file really called that must
  // not be watched or loaded because the placeholder was taken for a name.
  s.write_file("nothing", version(1));
  EXPECT_EQ(loads_after(0, 300), 0);
}

// --- Near names ------------------------------------------------------------------------

TEST(NearNames, OneEditOrTwoForLongerNamesCaseFolded) {
  // An edit is an insertion, a deletion, a replacement or a swap of two neighbours, and letter
  // case is ignored. `draw` allows one, so `wrad`, two replacements away, is refused; `nothing`
  // allows two, so `nthng` passes and `nthg`, three deletions away, does not. Equal names are not
  // near.
  const std::vector<std::tuple<const char *, const char *, bool>> cases = {
      {"draw", "Draw", true},
      {"draw", "DRAW", true},
      {"draw", "darw", true}, // case, a swap
      {"draw", "drw", true},
      {"draw", "draws", true},
      {"draw", "drew", true}, // delete, insert, replace
      {"draw", "draw", false},
      {"draw", "dr", false},
      {"draw", "drawing", false},
      {"draw", "f123", false},
      {"draw", "wrad", false},
      {"nothin", "nothing", true},
      {"nothing", "nohtign", true},
      {"nothing", "nthng", true},
      {"nothing", "nthg", false},
      {"loadbang", "loadbnag", true},
      {"ab", "ba", true},
      {"ab", "", false},
      {"abcdef", "badcef", true},
      {"abcdef", "bacdfe", true},
      {"abcdef", "fedcba", false},
      {"x", "", true},
      {"", "y", true},
  };
  for (const auto &[want, name, near] : cases) EXPECT_EQ(is_near_name(want, name), near) << want << " / " << name;
  const std::string long_name(65, 'a');
  // These two differ by one added letter and would be near by edits alone. Names of this length
  // are refused regardless of how close they are.
  EXPECT_FALSE(is_near_name(long_name.c_str(), (long_name + "b").c_str()));
  EXPECT_FALSE(is_near_name("a", long_name.c_str()));
}

// Against the whole table of edits: stopping early must never change the answer.
TEST(NearNames, StoppingEarlyAgreesWithTheWholeTable) {
  // Cell `d[i][j]` is the least number of edits between the first `i` letters of `a` and the first
  // `j` of `b`. The first row and column are plain insertions and deletions, and each cell builds
  // on ones already filled.
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = (int)i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = (int)j;
    for (size_t i = 1; i <= a.size(); i++)
      for (size_t j = 1; j <= b.size(); j++) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
        // A swap of two neighbours counts as one edit and continues from the cell two back on both
        // sides. For `ab` and `ba` the other steps give 2, while `d[0][0] + 1` gives 1. Both
        // indexes must be above 1, or it would read before the start.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  uint32_t seed = 12345;
  // A small generator with a fixed seed gives the same words on every run, so a failure can be
  // repeated. The unsigned arithmetic wraps by definition, and the result comes from the higher
  // bits, which vary better than the low ones.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  auto word = [&](size_t most) {
    std::string w;
    // Lengths run from 0 to `most`, so empty words occur too. With three letters to choose from,
    // near pairs and swaps come up often; a full alphabet would give almost only distant pairs.
    for (size_t n = next() % (most + 1); n > 0; n--) w += "abc"[next() % 3];
    return w;
  };
  for (int i = 0; i < 20000; i++) {
    std::string a = word(8), b = word(8);
    // The limit follows the length of the first word alone, so the order of arguments matters.
    // With six letters in `a` and five in `b` two edits are allowed, and the other way round just
    // one.
    bool want = a != b && distance(a, b) <= (a.size() > 5 ? 2 : 1);
    ASSERT_EQ(is_near_name(a.c_str(), b.c_str()), want) << a << " / " << b;
  }
}

} // namespace
