// test_registry.cpp: named objects, notifications and listeners, driven from render objects' scripts.
#include "support/random_runs.h"
#include "support/script_state.h"
#include "support/session.h"
#include "host/zeklib.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace {

// One console line for an event.
const char *event_line_function = R"(
function event_line(tag, e)
  return tag .. " " .. e.subjectname .. " " .. e.eventname .. " " .. show(e.args)
end
)";

// The script's prelude: show() and event_line().
std::string prelude() { return lua_show_function() + event_line_function; }

class RegistryTest : public SessionTest {
protected:
  // A box running script (with show and event_line) from t.lua; the console is cleared.
  void *box_with(const std::string &script, const std::string &name = "t.lua") {
    return s.make_script_box(prelude() + script, "", "", name);
  }
  // A box that loads the classes the listener tests use: they stay, once loaded.
  void warm_up() {
    s.free_box(box_with("l = zek.listener('warm_src', function() end) n = zek.new('zek.notifier', 'warm')", "warm.lua"));
    s.settle();
    s.clear_console();
  }
  static std::string run(void *box, const std::string &code) { return box_run(box, code); }
  static std::string eval(void *box, const std::string &expr) { return box_eval(box, expr); }
  // A notifier made by the host (not by a script), registered as name.
  static void *host_notifier(const char *name) { return zek_object_new(gensym("zek_notifier"), gensym(name)); }
  // notifier: "notify event args..."
  static void notify(void *notifier, const std::vector<atom> &event_and_args) {
    atom rv;
    object_method_typed(notifier, gensym("notify"), (long)event_and_args.size(),
                        const_cast<atom *>(event_and_args.data()), &rv);
  }
};

TEST_F(RegistryTest, ListenersHearModifiedWithAFunctionAndWithAGlobalName) {
  void *box = box_with("lfo = zek.new('zek.lfo')\n"
                       "registered = zek.register(lfo, 'cam')\n"
                       "by_function = zek.listener('cam', function(e) print(event_line('f', e)) end)\n"
                       "by_name = zek.listener('cam', 'onevent')\n");
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"onevent is not a valid function"}));
  EXPECT_EQ(eval(box, "zek.findregisteredbyptr(registered)"), "\"cam\"");
  s.clear_console();
  ASSERT_EQ(run(box, "lfo.freq = 2"), "");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"f cam modified {\"freq\",2}"}));
  s.clear_console();
  ASSERT_EQ(run(box, "function onevent(e) print(event_line('g', e)) end\nlfo.freq = 0.5"), "");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"f cam modified {\"freq\",0.5}", "g cam modified {\"freq\",0.5}"}));
  // A listener without callback hears and calls nothing; one freed hears nothing more.
  s.clear_console();
  ASSERT_EQ(run(box, "silent = zek.listener('cam')\nby_function = nil\ncollectgarbage()\nlfo.freq = 3"), "");
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"g cam modified {\"freq\",3}"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  zek_object_free(zek_object_findregistered(gensym("cam"))); // registered: the host's to free
}

TEST_F(RegistryTest, EventArgumentsKeepTheirIndices) {
  void *box = box_with("n = zek.new('zek.notifier', 'src')\n"
                       "lfo = zek.new('zek.lfo')\n"
                       "l = zek.listener('src', function(e) last = e end)\n");
  struct {
    const char *call;
    const char *args;
  } cases[] = {
      {"n:notify('ev')", "{}"},
      {"n:notify('ev', 1, 'x', 2.5)", "{1,\"x\",2.5}"},
      {"n:notify('ev', 1, lfo, 'x')", "{1,nil,\"x\"}"}, // an object leaves its index empty
      {"n:notify('ev', lfo, lfo, 7)", "{nil,nil,7}"},
      {"n:notify('ev', {4, 5})", "{4,5}"},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(run(box, std::string("last = nil\n") + std::string(c.call)), "") << c.call;
    EXPECT_EQ(eval(box, "last.args"), c.args) << c.call;
    EXPECT_EQ(eval(box, "last.subjectname"), "\"src\"") << c.call;
    EXPECT_EQ(eval(box, "last.eventname"), "\"ev\"") << c.call;
    ASSERT_EQ(run(box, "count = 0 for k in pairs(last) do count = count + 1 end"), "");
    EXPECT_EQ(eval(box, "count"), "3") << "exactly subjectname, eventname and args";
  }
  // notify without an event name is refused by the notifier, and nothing is heard.
  ASSERT_EQ(run(box, "last = nil\nn:notify(5)"), "");
  EXPECT_EQ(eval(box, "last"), "nil");
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.notifier: notify needs an event name"}));
}

// The host notifying a state that runs nothing (not from inside one of its script's calls):
// each case is sent twice, the second time with every text already in the state, and both
// must give the same event.
TEST_F(RegistryTest, HostNotificationsOfAnIdleStateGiveTheSameEvents) {
  void *host = host_notifier("hsrc");
  void *box = box_with("function by_name(e) named = e end\n"
                       "f = zek.listener('hsrc', function(e) last = e end)\n"
                       "g = zek.listener('hsrc', 'by_name')\n");
  atom object;
  atom_setobj(&object, host);
  std::vector<atom> many = {sym_atom("many")};
  std::string many_args = "{";
  for (int i = 1; i <= 14; i++) {
    many.push_back(long_atom(i));
    if (i > 1) many_args += ",";
    many_args += std::to_string(i);
  }
  many_args += "}";
  struct {
    std::vector<atom> event_and_args;
    const char *event, *args;
  } cases[] = {
      {{sym_atom("ev")}, "\"ev\"", "{}"},
      {{sym_atom("ev"), long_atom(1), sym_atom("x"), float_atom(2.5)}, "\"ev\"", "{1,\"x\",2.5}"},
      {{sym_atom("ev"), long_atom(1), object, sym_atom("y")}, "\"ev\"", "{1,nil,\"y\"}"},
      {{sym_atom("ev"), object, object, long_atom(7)}, "\"ev\"", "{nil,nil,7}"},
      {many, "\"many\"", many_args.c_str()},
  };
  for (const auto &c : cases) {
    for (int pass = 0; pass < 2; pass++) {
      ASSERT_EQ(run(box, "last, named = nil, nil"), "");
      notify(host, c.event_and_args);
      for (const char *e : {"last", "named"}) {
        std::string v = e;
        EXPECT_EQ(eval(box, v + ".subjectname"), "\"hsrc\"") << v << " pass " << pass;
        EXPECT_EQ(eval(box, v + ".eventname"), c.event) << v << " pass " << pass;
        EXPECT_EQ(eval(box, v + ".args"), c.args) << v << " pass " << pass;
        ASSERT_EQ(run(box, "count = 0 for k in pairs(" + v + ") do count = count + 1 end"), "");
        EXPECT_EQ(eval(box, "count"), "3") << v << " pass " << pass;
      }
      EXPECT_EQ(eval(box, "last ~= named and last.args ~= named.args"), "true") << "a table of its own for each";
    }
  }
  // Each notification gives new tables: one a callback kept is not reused.
  ASSERT_EQ(run(box, "kept = last"), "");
  notify(host, {sym_atom("again"), long_atom(3)});
  EXPECT_EQ(eval(box, "kept ~= last and kept.eventname"), "\"many\"");
  // A callback raising at level 2 blames its caller, which is the host: no position.
  ASSERT_EQ(run(box, "function by_name(e) error('level two ' .. e.eventname, 2) end"), "");
  for (int pass = 0; pass < 2; pass++) {
    s.clear_console();
    notify(host, {sym_atom("ev")});
    EXPECT_EQ(s.posts(), (std::vector<std::string>{"lua.listener callback error level two ev"})) << pass;
  }
  // A global name no longer a function lets the notification pass; defined again, it is called.
  ASSERT_EQ(run(box, "by_name = nil"), "");
  s.clear_console();
  notify(host, {sym_atom("ev")});
  EXPECT_TRUE(s.posts().empty()) << s.console_text();
  ASSERT_EQ(run(box, "function by_name(e) named = e.eventname end"), "");
  notify(host, {sym_atom("back")});
  EXPECT_EQ(eval(box, "named"), "\"back\"");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  zek_object_free(host);
}

TEST_F(RegistryTest, ARaisingCallbackIsReportedAndStillCalled) {
  void *box = box_with("n = zek.new('zek.notifier', 'src')\n"
                       "calls = 0\n"
                       "l = zek.listener('src', function(e) calls = calls + 1 error('boom ' .. e.eventname) end)\n");
  void *host = host_notifier("src2");
  ASSERT_EQ(run(box, "n:notify('one')\nn:notify('two')"), "");
  ASSERT_EQ(s.posts().size(), 2u) << s.console_text();
  EXPECT_EQ(s.posts()[0].rfind("lua.listener callback error ", 0), 0u) << s.posts()[0];
  EXPECT_NE(s.posts()[0].find("boom one"), std::string::npos) << s.posts()[0];
  EXPECT_NE(s.posts()[1].find("boom two"), std::string::npos) << s.posts()[1];
  EXPECT_EQ(eval(box, "calls"), "2");
  // A callback that raises while the host notifies from outside any script is caught as well.
  ASSERT_EQ(run(box, "l2 = zek.listener('src2', function(e) error({}) end)"), "");
  s.clear_console();
  notify(host, {sym_atom("outside")});
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"lua.listener callback error (error object is not a string)"}));
  zek_object_free(host);
}

TEST_F(RegistryTest, RegistryFunctions) {
  void *box = box_with("lfo = zek.new('zek.lfo')\n"
                       "other = zek.new('zek.lfo')\n"
                       "cam = zek.register(lfo, 'regcam')\n");
  struct {
    const char *expr;
    const char *result; // show() of the value, or the error's text after the position
  } cases[] = {
      {"zek.findregistered('none_here')", "nil"},
      {"zek.findregisteredbyptr(other)", "\"\""},
      {"zek.findregisteredbyptr(lfo)", "\"regcam\""},
      {"zek.findregisteredbyptr(zek.findregistered('regcam'))", "\"regcam\""},
      {"zek.findregisteredbyptr(zek.attach('regcam', other))", "\"regcam\""},
      {"zek.attach('nobody', other)", "nil"},
      {"select('#', zek.notify(lfo, 'x', lfo))", "0"},
      {"zek.attr_get(lfo, 'nosuch')", "nil"},
      {"zek.classname(zek.attr_get(lfo, 'freq'))", "\"zek_attr_offset\""},
      {"zek.register(other, 'regcam')", "nil"}, // the name is taken
      {"zek.findregisteredbyptr(zek.register(other, 'cam2'))", "\"cam2\""},
      {"zek.unregister(other)", "nil"},
      {"zek.findregistered('cam2')", "nil"},
  };
  for (const auto &c : cases) {
    s.clear_console();
    EXPECT_EQ(eval(box, c.expr), c.result) << c.expr;
  }
  struct {
    const char *code;
    const char *message;
  } errors[] = {
      {"zek.register(5, 'x')", " argument 1 for zek.register must be a zektor object"},
      {"zek.register(lfo, 5)", " argument 2 for zek.register must be a string"},
      {"zek.findregistered(5)", " argument 1 for zek.findregistered must be a string"},
      {"zek.findregisteredbyptr('regcam')", " argument 1 for zek.findregisteredbyptr must be a zektor object"},
      {"zek.unregister({})", " argument 1 for zek.unregister must be a zektor object"},
      {"zek.attach(lfo, 'regcam')", " argument 1 for zek.attach must be a string"},
      {"zek.attach('regcam', 'regcam')", " argument 2 for zek.attach must be a zektor object"},
      {"zek.notify(5, 'x', lfo)", " argument 1 for zek.notify must be userdata"},
      {"zek.notify(lfo, 5, lfo)", " argument 2 for zek.notify must be a string"},
      {"zek.notify(lfo, 'x', 'y')", " argument 3 for zek.notify must be a user data"},
      {"zek.attr_get('x', 'freq')", " argument 1 for zek.attr_get must be a zektor object"},
      {"zek.attr_get(lfo, 7)", " argument 2 for zek.attr_get must be a string"},
  };
  for (const auto &e : errors) {
    // Raised at level 2: the position is the line of the script code that called.
    EXPECT_EQ(run(box, std::string("\n") + e.code), std::string("test:2: ") + e.message) << e.code;
  }
  s.clear_console();
  ASSERT_EQ(run(box, "zek.unregister(other)"), "");
  EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.unregister calling zek_object_unregister"}));
  zek_object_free(zek_object_findregistered(gensym("regcam"))); // registered: the host's to free
}

TEST_F(RegistryTest, RegisteringTakesOwnershipAwayFromTheScript) {
  void *box = box_with("n = zek.new('zek.notifier')\n"
                       "zek.register(n, 'kept')\n"
                       "n = nil\ncollectgarbage()\n");
  void *kept = zek_object_findregistered(gensym("kept"));
  ASSERT_NE(kept, nullptr) << "collecting the script's proxy must not free a registered object";
  s.free_box(box);
  EXPECT_EQ(zek_object_findregistered(gensym("kept")), kept) << "the host's now, not the state's";
  zek_object_free(kept);
}

TEST_F(RegistryTest, AFreedRegisteredObjectNotifiesFree) {
  void *box = box_with("n = zek.new('zek.notifier', 'src')\n"
                       "l = zek.listener('src', function(e)\n"
                       "  print(event_line('l', e), zek.findregistered('src') ~= nil) end)\n");
  ASSERT_EQ(run(box, "n = nil\ncollectgarbage()"), "");
  // Told before the object goes, while its name still finds it.
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"l src free {}", "true"}));
  EXPECT_EQ(zek_object_findregistered(gensym("src")), nullptr);
  // A new object under the name reaches the same listener: clients attach to names.
  s.clear_console();
  void *again = host_notifier("src");
  notify(again, {sym_atom("back")});
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"l src back {}", "true"}));
  zek_object_free(again);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(RegistryTest, AFreedListenersFunctionIsForgotten) {
  void *box = box_with("t = debug.getregistry().ZEK_LUA_LISTENER_FUNCTION_TABLE\n");
  EXPECT_EQ(eval(box, "t"), "nil") << "made on first need";
  ASSERT_EQ(run(box, "a = zek.listener('x', function() end)\n"
                     "t = debug.getregistry().ZEK_LUA_LISTENER_FUNCTION_TABLE\n"
                     "n = 0 for k, v in pairs(t) do n = n + 1 end"),
            "");
  EXPECT_EQ(eval(box, "n"), "1");
  ASSERT_EQ(run(box, "a = nil collectgarbage()\nn = 0 for k, v in pairs(t) do n = n + 1 end"), "");
  EXPECT_EQ(eval(box, "n"), "0") << "a later listener at the address would find the old function";
  // Only zek.listener makes listeners: another way in gets no state and makes none.
  EXPECT_NE(eval(box, "zek.new('zek_lua_listener')").find("not a valid Zektor object name"), std::string::npos);
}

TEST_F(RegistryTest, CallbacksThatNotifyThemselvesStopAtTheNestingBound) {
  void *box = box_with("lfo = zek.new('zek.lfo')\n"
                       "zek.register(lfo, 'loop')\n"
                       "depth = 0\n"
                       "l = zek.listener('loop', function(e) depth = depth + 1 lfo.freq = depth end)\n");
  s.clear_console();
  ASSERT_EQ(run(box, "lfo.freq = 1"), "");
  EXPECT_GT(std::stoi(eval(box, "depth")), 10);
  bool reported = false;
  for (const std::string &p : s.posts()) reported |= p.find("too deep") != std::string::npos || p.find("overflow") != std::string::npos;
  EXPECT_TRUE(reported) << s.console_text();
  zek_object_free(zek_object_findregistered(gensym("loop")));
}

// A callback that sets this.file runs on in its state; the load comes once it has returned.
TEST_F(RegistryTest, ACallbackSettingFileReloadsOnceItHasReturned) {
  void *box = box_with("loads = (loads or 0) + 1 print('loaded')\n"
                       "n = zek.new('zek.notifier', 'src')\n"
                       "l = zek.listener('src', function(e) this.file = 't.lua' print('still here') end)\n");
  void *host = host_notifier("src_outside");
  ASSERT_EQ(run(box, "l2 = zek.listener('src_outside', function(e) this.file = 't.lua' print('still here') end)"), "");
  s.clear_console();
  notify(host, {sym_atom("reload")});
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"still here"}));
  s.run_pending();
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"still here", "loaded"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  notify(host, {sym_atom("reload")});
  EXPECT_EQ(s.posts().size(), 2u) << "the new state has no listener of the host's notifier";
  zek_object_free(host);
}

// The listeners of a state stop when it closes, owned or not: after a reload only the new
// state's listener hears, and the one the old script gave away is gone with it.
TEST_F(RegistryTest, AReloadLeavesOnlyTheNewStatesListeners) {
  const std::string script = "l = zek.listener('reload_src', function(e) print(event_line(tag, e)) end)\n"
                             "given = zek.listener('reload_src', function(e) print('given ' .. tag) end)\n"
                             "zek.register(given, 'given_away')\n";
  void *box = box_with("tag = 'old'\n" + script);
  void *host = host_notifier("reload_src");
  notify(host, {sym_atom("before")});
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"old reload_src before {}", "given old"}));
  s.write_file("t.lua", prelude() + "tag = 'new'\n" + script);
  s.clear_console();
  s.send(box, "file t.lua");
  s.run_pending();
  notify(host, {sym_atom("after")});
  EXPECT_EQ(s.posts(), (std::vector<std::string>{"new reload_src after {}", "given new"}));
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
  zek_object_free(host);
}

// A finaliser that runs while the state closes (the box freed) asks for a listener: refused,
// with a console error, however the listener would have been kept; nothing of it calls back
// or outlives the box.
TEST_F(RegistryTest, ListenersAskedForWhileTheStateClosesAreRefused) {
  void *host = host_notifier("closing_src");
  warm_up();
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"kept", "kept = zek.listener('closing_src', function() print('heard') end)"},
      {"given away", "zek.register(zek.listener('closing_src', function() print('heard') end), 'closing_given')"},
      {"by name", "named = zek.listener('closing_src', 'heard')"},
      {"notified at once", "local n = zek.new('zek.notifier', 'closing_own')\n"
                           "local l = zek.listener('closing_own', function() print('heard') end) n:notify('now')"},
  };
  for (const auto &[what, make] : cases) {
    size_t live = s.live_objects();
    void *box = box_with(std::string("function heard() print('heard') end\n"
                                     "closer = newproxy(true)\n"
                                     "getmetatable(closer).__gc = function()\n"
                                     "  print('closing', (pcall(function()\n") +
                         make + "\n  end)))\nend\n");
    ASSERT_NE(box, nullptr) << what;
    s.clear_console();
    s.free_box(box);
    s.settle();
    EXPECT_EQ(s.posts(), (std::vector<std::string>{"closing", "false"})) << what;
    EXPECT_EQ(s.errors(), (std::vector<std::string>{"zek.listener: the script is closing, it makes no listener"})) << what;
    s.clear_console();
    notify(host, {sym_atom("after")});
    EXPECT_TRUE(s.posts().empty()) << what << ": " << s.console_text();
    EXPECT_EQ(zek_object_findregistered(gensym("closing_given")), nullptr) << what;
    EXPECT_EQ(s.live_objects(), live) << what;
  }
  zek_object_free(host);
}

// Listeners made in every phase of a state's life, in random mixes: at load, in an entry, by a
// finaliser of a collection in an entry, in closebang and by a finaliser while the state closes;
// kept, dropped, given away, notified at once, calling a global by name. Once the state begins
// to close no callback runs, and the box leaves the host's live set as it found it.
// ZEK_LISTENER_FUZZ_TRIALS=2000 for a long run; ZEK_LISTENER_FUZZ_SEED to repeat one.
TEST_F(RegistryTest, ListenersMadeInEveryPhaseNeverCallIntoAClosingState) {
  random_runs runs("ZEK_LISTENER_FUZZ_TRIALS", 24, "ZEK_LISTENER_FUZZ_SEED");
  auto pick = [&](long n) { return runs.pick(n); };
  void *host = host_notifier("phase_src");
  warm_up();
  const char *actions[] = {
      "keep[#keep + 1] = zek.listener('phase_src', function() print('cb') end)",
      "zek.listener('phase_src', function() print('cb') end)",
      "given = given + 1 zek.register(zek.listener('phase_src', function() print('cb') end), 'phase_given_' .. given)",
      "keep[#keep + 1] = zek.listener('phase_src', function() print('cb') end) own:notify('now')",
      "keep[#keep + 1] = zek.listener('phase_src', 'named_cb')",
  };
  // Each phase's actions, run protected: a refusal is a Lua error the phase goes on after.
  auto phase = [&](std::string &script) {
    for (long n = pick(3); n > 0; n--) script += "  pcall(function() " + std::string(actions[pick(5)]) + " end)\n";
  };
  for (long trial = 0; trial < runs.count; trial++) {
    SCOPED_TRACE(runs.where(trial));
    std::string script = "keep, given = {}, 0\nfunction named_cb() print('cb') end\n"
                         "own = zek.new('zek.notifier', 'phase_own_" +
                         std::to_string(trial) + "')\n"
                                                 "do\n";
    phase(script);
    script += "end\nfunction go()\n";
    phase(script);
    script += "  local u = newproxy(true)\n  getmetatable(u).__gc = function()\n";
    phase(script);
    script += "  end\n  u = nil collectgarbage() collectgarbage()\nend\nfunction closebang()\n  print('closebang')\n";
    phase(script);
    script += "end\ncloser = newproxy(true)\ngetmetatable(closer).__gc = function()\n  print('final')\n";
    phase(script);
    script += "end\n";
    size_t live = s.live_objects();
    void *box = box_with(script, "phase.lua");
    ASSERT_NE(box, nullptr);
    s.send(box, "call go");
    notify(host, {sym_atom("open")});
    s.clear_console();
    s.free_box(box);
    s.settle();
    notify(host, {sym_atom("closed")});
    std::vector<std::string> posts = s.posts();
    bool closing = false;
    for (const std::string &p : posts) {
      closing = closing || p == "final";
      EXPECT_FALSE(closing && p == "cb") << "a callback entered the closing state:\n"
                                         << script;
    }
    EXPECT_TRUE(closing) << s.console_text();
    for (long g = 1; g <= 8; g++)
      EXPECT_EQ(zek_object_findregistered(gensym(("phase_given_" + std::to_string(g)).c_str())), nullptr);
    EXPECT_EQ(s.live_objects(), live) << script;
    s.clear_console();
  }
  zek_object_free(host);
}

TEST_F(RegistryTest, ManyReloadsLeaveNoListenersOrClassesBehind) {
  const std::string script = "l = zek.listener('many_src', function(e) heard = (heard or 0) + 1 print(gen) end)\n"
                             "given = zek.listener('many_src', function(e) print('given ' .. gen) end)\n"
                             "zek.register(given, 'many_given')\n"
                             "named = zek.listener('many_src', 'nothing_here')\n";
  void *box = box_with("gen = 0\n" + script);
  void *host = host_notifier("many_src");
  size_t live = s.live_objects();
  size_t classes = tavo::class_record_count();
  for (int i = 1; i <= 1000; i++) {
    s.write_file("t.lua", prelude() + "gen = " + std::to_string(i) + "\n" + script);
    s.send(box, "file t.lua");
    s.run_pending();
    if (i % 100 != 0) continue;
    s.clear_console();
    notify(host, {sym_atom("ping")});
    ASSERT_EQ(s.posts(), (std::vector<std::string>{std::to_string(i), std::string("given ") + std::to_string(i)})) << "reload " << i;
    ASSERT_EQ(s.live_objects(), live) << "reload " << i;
    ASSERT_EQ(tavo::class_record_count(), classes) << "reload " << i;
  }
  zek_object_free(host);
}

} // namespace
