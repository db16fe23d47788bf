// test_script_fuzz.cpp: hostile scripts in real zek.gl.lua boxes. Whatever a script does, it
// ends in a result, a Lua error or a console line: no crash, no sanitizer report, no leak, no
// stall, and the box still answers afterwards.
//
// Each case runs in its own child process with its own host session, so that a crash names the
// case and the others still run; the parent starts no host. A case is a script (after a short
// prelude that defines ping), a list of events driven into the box, and a text the console must
// show. After the events the child checks that the Lua stack is empty, that `call ping` still
// answers "pong" through outlet 0, and that freeing the box leaves no host object behind.
#include "support/forked.h"
#include "support/session.h"
#include "host/zeklib.h"

#include <lua.hpp>

#include "object/zek_gl_lua.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A row of the test table: plain data that run_case turns into script files, one box and a string
// of events, and then judges by the console text, the Lua stack, the reply to ping and the count
// of live host objects. The group functions below build the rows, all_cases joins them, and the
// test forks one child per chosen row.
struct fuzz_case {
  // Labels the forked child, and is what ZEK_SCRIPT_FUZZ_ONLY is matched against as a plain
  // substring, so a shared start such as "outlet: " selects a whole family of cases.
  std::string name;
  std::string script; // t.lua, after the prelude
  // What happens after loading, in order: g call go, d draw, i int 7, f float 1.5, l list 1 2.5 x,
  // b loadbang, m cap the state's memory (4 MB more), z leave it no memory at all, u lift the cap,
  // n go, draw and list under every small memory headroom, L connect outlet 0 to the box's own
  // inlet, c check the box as below, then free it (closebang).
  std::string events;
  // Compared as a case-sensitive substring with what was printed since the warm-up. Text printed
  // while the box closes is seen only if the events hold 'c', because otherwise the console is
  // read before the box is freed. A trailing '|' would add an empty alternative, which matches any
  // console.
  std::string expect;                                          // the console must show this text, or one of texts split by '|' ("": any outcome)
  // Pairs of file name and contents, written before the box is made so that even code run during
  // loading can import them. They don't get the prelude, so ping and values exist in them only as
  // globals when t.lua's state imports them. The default lets most rows end at expect.
  std::vector<std::pair<std::string, std::string>> files = {}; // more script files
};

// Keeps outlet and this where ping finds them, whatever the case does to the globals.
const char prelude[] = "local __outlet, __this = outlet, this\n"
                       "function ping() this = __this __outlet(0, 'pong') end\n"
                       // Values of every kind, for the loops of the cases.
                       "function values()\n"
                       "  local v, n = {}, 0\n"
                       "  local function add(x) n = n + 1 v[n] = x end\n"
                       "  local cycle = {} cycle[1] = cycle cycle[2] = cycle\n"
                       "  add(nil) add(true) add(false) add(0) add(-1) add(2.5) add(0/0) add(1/0) add(-1/0)\n"
                       "  add(2^31) add(-2^63) add(2^53) add(1e300) add('') add('x') add('1') add('freq')\n"
                       "  add('zek.lfo') add(string.rep('y', 300)) add({}) add({1, nil, 3}) add(cycle)\n"
                       "  add({{1}, {'a'}}) add(setmetatable({}, {__index = function(t, k) return k end,\n"
                       "                                         __len = function() return 1e9 end}))\n"
                       "  add(print) add(coroutine.create(function() end)) add(io.stdout) add(newproxy(true))\n"
                       "  add(this)\n"
                       "  return v, n\n"
                       "end\n";

// ---- the cases ----------------------------------------------------------------------------

std::vector<fuzz_case> print_cases() {
  // The expected texts pin down how print behaves: it looks up the global tostring when called, it
  // never treats its text as a format ("%s%n%d" must come out unchanged), and it shows nearly all
  // of 5000 arguments. The two finalizer rows differ in timing: one collects inside go, the other
  // keeps its userdata in a global, so its finalizer waits for the state to close under 'c'.
  return {
      {"print: __tostring raises", R"(function go() print(setmetatable({}, {__tostring = function() error('tostring boom') end})) end)",
       "g", "tostring boom"},
      {"print: __tostring gives a table", R"(function go() print(setmetatable({}, {__tostring = function() return {} end})) end)",
       "g", "must return a string"},
      {"print: __tostring gives nil", R"(function go() print(setmetatable({}, {__tostring = function() end})) end)", "g",
       "must return a string"},
      {"print: __tostring gives a boolean", R"(function go() print(setmetatable({}, {__tostring = function() return true end})) end)",
       "g", "must return a string"},
      {"print: __tostring gives a number", R"(function go() print(setmetatable({}, {__tostring = function() return 42 end})) end)",
       "g", "42"},
      {"print: __tostring yields", R"(function go()
         coroutine.wrap(function() print(setmetatable({}, {__tostring = function() coroutine.yield(1) end})) end)()
       end)",
       "g", "attempt to yield"},
      {"print: __tostring raises a table", R"(function go() print(setmetatable({}, {__tostring = function() error({}) end})) end)",
       "g", "error calling go"},
      {"print: tostring is print", R"(function go() tostring = print print(1) end)", "g", "stack overflow"},
      {"print: tostring is gone", R"(function go() tostring = nil print(1) end)", "g", "attempt to call"},
      {"print: thousands of arguments", R"(function go() local t = {} for i = 1, 5000 do t[i] = i end print(unpack(t)) end)",
       "g", "4999"},
      {"print: NUL and format characters", R"(function go() print('%s%n%d\0tail') end)", "g", "%s%n%d"},
      {"print: from a finalizer", R"(function go()
         local p = newproxy(true) getmetatable(p).__gc = function() print('finalized') end
         p = nil collectgarbage() collectgarbage()
       end)",
       "g", "finalized"},
      {"print: from a finalizer at close", R"(keep = newproxy(true) getmetatable(keep).__gc = function() print('closed', keep) end)",
       "c", "closed"},
  };
}

// values() yields 29 values, so the inner loop of the first row alone sends 29 * 29 = 841 pairs.
// Its count n is returned separately because v[1] is nil, which makes #v unreliable. Where a row
// calls outlet without pcall and expects its final "done" text, outlet must put up with the
// arguments without raising, as go would otherwise stop before that print.
std::vector<fuzz_case> outlet_cases() {
  return {
      {"outlet: every kind in every position", R"(function go()
         local v, n = values()
         for i = 1, n do
           pcall(outlet, v[i]) pcall(outlet, v[i], v[i]) pcall(outlet, 0, v[i])
           for j = 1, n do pcall(outlet, 0, v[i], v[j]) end
           pcall(outlet, 0, v[i], v[i], v[i], v[i], v[i])
           pcall(outlet, 0, {v[i], v[i], v[i]})
         end
         print('every kind done')
       end)",
       "g", "every kind done"},
      {"outlet: odd indices", R"(function go()
         for _, i in ipairs({2^31, -2^31 - 1, 2^32, 2^63, -2^63, 1e300, -1e300, 0/0, 1/0, -1/0, -1, 0.5, -0.5,
                             7.9, '1e999', ' 0x10 ', '-0', 65536, 32768, -32769}) do
           outlet(i, 'x')
         end
         print('indices done')
       end)",
       "g", "does not exist"},
      {"outlet: holes, nesting, cycles, metatables", R"(function go()
         local holes = {} for i = 1, 100 do holes[i] = i end for i = 1, 100, 2 do holes[i] = nil end
         local far = {} far[1e6] = 1 far[2^40] = 2
         local cycle = {} cycle[1] = cycle cycle[2] = 5 cycle[3] = cycle
         local deep = {} local d = deep for i = 1, 10000 do d[1] = {} d = d[1] end
         local meta = setmetatable({}, {__index = function(t, k) return k end, __len = function() return 2^40 end})
         local raising = setmetatable({1, 2}, {__index = function() error('no') end, __len = function() error('no') end})
         for _, t in ipairs({{1, nil, 3}, holes, far, cycle, deep, meta, raising, {{1, 2}, {3}}, {n = 5}}) do
           outlet(0, t) outlet(0, 'sel', t, t)
         end
         print('tables done')
       end)",
       "g", "tables done"},
      {"outlet: userdata of other kinds", R"(function go()
         local lfo = zek.new('zek.lfo')
         for _, u in ipairs({io.stdout, io.stdin, newproxy(), newproxy(true), this, lfo, coroutine.create(function() end)}) do
           outlet(0, u) outlet(0, 'sel', u) outlet(0, {u, u})
         end
         print('userdata done')
       end)",
       "g", "userdata done"},
      {"outlet: thousands of arguments", R"(function go()
         local t = {} for i = 1, 7000 do t[i] = i end
         outlet(0, unpack(t))
         local big = {} for i = 1, 40000 do big[i] = i end
         outlet(0, big)
       end)",
       "g", "too long for an outlet"},
      {"outlet: more results than the stack takes", R"(function go() local t = {} outlet(0, unpack(t, 1, 1e6)) end)", "g",
       "too many results"},
      {"outlet: bad first arguments", R"(function go()
         for _, v in ipairs({{}, 'x', true, print, io.stdout, coroutine.create(function() end)}) do
           local ok, err = pcall(outlet, v, 1) print(ok, err)
         end
         local ok, err = pcall(outlet) print(ok, err)
       end)",
       "g", "argument 1 for outlet must be an integer"},
      {"outlet: from a coroutine", R"(function go()
         local co = coroutine.wrap(function() outlet(0, 'co', 1) coroutine.yield() outlet(0, 'co', 2) end)
         co() co() print('co done')
       end)",
       "g", "co done"},
      {"outlet: from a finalizer", R"(function go()
         local p = newproxy(true) getmetatable(p).__gc = function() outlet(0, 'finalized') print('fin') end
         p = nil collectgarbage() collectgarbage()
       end)",
       "g", "fin"},
      {"outlet: from a finalizer at close", R"(keep = newproxy(true)
         getmetatable(keep).__gc = function() outlet(0, 'closing', keep, this, {keep}) print('fin at close') end)",
       "c", "fin at close"},
      {"outlet: while the script loads", R"(outlet(0, 'loading') outlet(0, {1, 2}) outlet(5) print('loaded'))", "",
       "loaded"},
      {"outlet: from closebang", R"(function closebang() outlet(0, 'bye') outlet(3, 'bye') print('bye') end)", "c",
       "bye"},
      {"outlet: huge and odd symbols", R"(function go()
         outlet(0, string.rep('x', 1e6)) outlet(0, 'a\0b', '\0') outlet(0, '', '')
         print('symbols done')
       end)",
       "g", "symbols done"},
  };
}

// In the first row sub/x.lua is there to make 'sub' an existing directory, so 'sub' and 'sub/'
// name something that can't be read as a script. The names are passed without pcall, so importfile
// has to return from each for "names done" to appear. The self-importing rows end at whichever
// limit is hit first, hence their two alternatives.
std::vector<fuzz_case> importfile_cases() {
  return {
      {"importfile: odd names", R"(function go()
         for _, name in ipairs({'', '/', '..', '.', 'sub', 'sub/', '/sub', string.rep('a', 10000), 'missing\0t.lua',
                                '\0', 'sub/x.lua\0', string.rep('../', 100) .. 'etc/passwd', '/dev/null',
                                '/proc/self/status'}) do
           importfile(name)
         end
         print('names done')
       end)",
       "g",
       "names done",
       {{"sub/x.lua", "print('x imported')"}}},
      {"importfile: wrong kinds", R"(function go()
         for _, v in ipairs({{}, true, print, io.stdout, coroutine.create(function() end)}) do print(pcall(importfile, v)) end
         print(pcall(importfile)) print(pcall(importfile, nil)) importfile(5)
       end)",
       "g", "argument 1 for importfile must be a string"},
      // Lua's parser shares the C call depth: the deepest import may fail to compile instead.
      {"importfile: itself", R"(depth = (depth or 0) + 1 importfile('t.lua') print('depth', depth))", "",
       "stack overflow|too many syntax levels"},
      {"importfile: itself from a call", R"(function go() importing = true importfile('t.lua') end
         if importing then importfile('t.lua') end)",
       "g", "stack overflow|too many syntax levels"},
      {"importfile: a file that imports itself", R"(importfile('self.lua') print('after self'))", "", "after self", {{"self.lua", "importfile('self.lua')"}}},
      {"importfile: two files that import each other", R"(function go() importfile('a.lua') print('after a') end)", "g", "after a", {{"a.lua", "importfile('b.lua')"}, {"b.lua", "importfile('a.lua')"}}},
      {"importfile: chunks that fail", R"(function go()
         importfile('syntax.lua') importfile('table.lua') importfile('nil.lua') importfile('string.lua') print('failed done')
       end)",
       "g",
       "(error object is not a string)",
       {{"syntax.lua", "function ("}, {"table.lua", "error({})"}, {"nil.lua", "error()"}, {"string.lua", "error('s')"}}},
      {"importfile: a chunk that closes the box's file", R"(function go() importfile('setfile.lua') end)", "g", "asked for a reload", {{"setfile.lua", "this.file = 't.lua' print('asked for a reload')"}}},
  };
}

// Attacks the proxy `this` and the class metatables reachable from it. In the row on metatable
// functions the 29 values plus an lfo make 30, so the pair loop makes 2 owners * 6 functions * 900
// pairs = 10800 calls. All of them sit in pcall, so an error is a fair outcome and only a crash, a
// stall or damage to the box counts.
std::vector<fuzz_case> this_cases() {
  std::vector<fuzz_case> cases;
  // `this` replaced by values of every kind, then the globals that read it.
  for (const char *value : {"nil", "5", "{}", "io.stdout", "newproxy()", "newproxy(true)", "print", "'x'",
                            "zek.new('zek.lfo')", "coroutine.create(function() end)", "getmetatable(__this).class"}) {
    // `__this = this` runs while the script loads, so the saved proxy is the one from before go
    // overwrites the global. ping later puts it back before it replies, which is how the closing
    // check can pass with `this` left as nil or 5. Each use has its own pcall, so one that raises
    // doesn't keep the next from running.
    cases.push_back({std::string("this = ") + value,
                     "__this = this function go() this = " + std::string(value) +
                         " print(pcall(outlet, 0, 'x')) print(pcall(print, this)) print(pcall(tostring, this))"
                         " print(pcall(zek.classname, this)) print(pcall(function() return this.file end))"
                         " print(pcall(function() this.file = 'x.lua' end)) print('replaced done') end",
                     "g", "replaced done"});
  }
  // The class metatable's functions with every kind of argument.
  cases.push_back({"metatable functions with every kind of argument", R"(function go()
      local v, n = values()
      local lfo = zek.new('zek.lfo')
      v[n + 1] = lfo n = n + 1
      for _, owner in ipairs({this, lfo}) do
        local mt = getmetatable(owner)
        for _, key in ipairs({'object_method', 'attribute', 'getattribute', '__index', '__newindex', '__tostring'}) do
          local f = mt[key]
          pcall(f)
          for i = 1, n do
            pcall(f, v[i]) pcall(f, owner, v[i]) pcall(f, v[i], 'freq') pcall(f, v[i], v[i], v[i])
            for j = 1, n do pcall(f, owner, v[i], v[j]) end
          end
        end
      end
      print('metatable done')
    end)",
                   "g", "metatable done"});
  // The wrong arguments go through pcall, but gc(this) is called twice without it. Both calls must
  // therefore return quietly and leave the proxy usable, since this.gc is read straight afterwards
  // and "gc done" comes last.
  cases.push_back({"__gc of the metatable on wrong things", R"(function go()
      local gc = getmetatable(this).__gc
      for _, v in ipairs({io.stdout, newproxy(), newproxy(true), 5, 'x', {}, print}) do print(pcall(gc, v)) end
      print(pcall(gc)) gc(this) gc(this) print(this.gc) print('gc done')
    end)",
                   "g", "gc done"});
  // Setting the entries of the class's instance table to true marks the box's own proxy as one
  // that Lua owns, and calling __gc directly then asks for the box's object to be freed. The
  // refusal must show on the console. The direct call matters because ping's __this still refers
  // to the proxy during the two collections. Assigning to existing keys inside pairs is allowed by
  // Lua.
  cases.push_back({"this made owned, then collected", R"(function go()
      local inst = getmetatable(this).instance
      for k in pairs(inst) do inst[k] = true end
      getmetatable(this).__gc(this)
      local copy = this this = nil copy = nil collectgarbage() collectgarbage()
      print('still here')
    end)",
                   "g", "can't free a render object"});
  // Same marking, but done at load, so that the finalizer meets it while the state closes. No text
  // is expected; the case rests on the child surviving and on the live object count, which would
  // also differ if an object were freed too often.
  cases.push_back({"this made owned at close", R"(local inst = getmetatable(this).instance
      for k in pairs(inst) do inst[k] = true end)",
                   "c", ""});
  // lfo gets its own metatable back before the last reference goes, because Lua finds __gc through
  // the metatable at collection time. With a foreign one in place the lfo's finalizer would not
  // run and the object could outlive the box. The metatable of `this` is restored for the same
  // kind of reason, ahead of the later checks and the close.
  cases.push_back({"metatables of proxies replaced", R"(function go()
      print(pcall(setmetatable, this, {}))
      local lfo = zek.new('zek.lfo')
      local lfo_mt = getmetatable(lfo)
      debug.setmetatable(lfo, {__index = function() error('idx') end})
      print(pcall(function() return lfo.freq end))
      debug.setmetatable(lfo, getmetatable(this)) print(pcall(function() return lfo.freq end))
      debug.setmetatable(lfo, lfo_mt) lfo = nil collectgarbage()
      local mt = getmetatable(this)
      debug.setmetatable(this, nil)
      print(pcall(function() return this.file end)) outlet(0, 'bare')
      debug.setmetatable(this, mt)
      print('metatables done')
    end)",
                   "g", "metatables done"});
  // The order goes from small damage to large: odd entries first, then whole tables removed,
  // because lookups after that can no longer reach the entries. mt.instance is held in a local
  // while it is 5 and put back before the rest. lfo.extra3 is read outside pcall, so a plain
  // string in zek_methods must not make the lookup raise.
  cases.push_back({"class metatable tables replaced", R"(function go()
      local lfo = zek.new('zek.lfo')
      local mt = getmetatable(lfo)
      mt.methods.fake = getmetatable(this).methods.call print(pcall(function() return lfo:fake('ping') end))
      mt.methods.fake2 = getmetatable(this).class print(pcall(function() return lfo:fake2() end))
      mt.methods.fake3 = 5 print(pcall(function() return lfo:fake3() end))
      mt.zek_methods.extra = getmetatable(this).object_method print(pcall(function() return lfo.extra() end))
      mt.zek_methods.extra2 = print print(pcall(function() return lfo.extra2('x') end))
      mt.zek_methods.extra3 = 'text' print(lfo.extra3)
      local instance = mt.instance
      mt.instance = 5 local other = zek.new('zek.lfo') other = nil collectgarbage() mt.instance = instance
      mt.methods = nil print(pcall(function() return lfo.value end))
      mt.zek_methods = nil print(pcall(function() return lfo.freq end))
      mt.attributes = nil
      print('tables replaced done')
    end)",
                   "g", "tables replaced done"});
  // Each operation has a pcall of its own, so an error stays with it and the rest still run.
  // Whether an operation raises is left open; "raw done" needs only that all of them come back.
  cases.push_back({"raw access and odd keys on proxies", R"(function go()
      print(pcall(rawset, this, 'x', 1)) print(pcall(rawget, this, 'x'))
      print(pcall(function() this[{}] = 1 end)) print(pcall(function() this[1] = 1 end))
      print(pcall(function() return this[{}] end)) print(pcall(function() return this[1] end))
      print(pcall(function() return this[io.stdout] end)) print(pcall(function() this[true] = 1 end))
      print(pcall(function() return #this end)) print(pcall(function() return this() end))
      print(pcall(function() return this .. 'x' end)) print(pcall(function() return this < this end))
      print(pcall(function() return this + 1 end))
      print('raw done')
    end)",
                   "g", "raw done"});
  // The script asks for a reload of its own file from inside the function that is running. "drawn"
  // proves that draw goes on past the assignment, and since t.lua carries the prelude, ping exists
  // whether the old or the reloaded script answers.
  cases.push_back({"this.file set from draw", R"(function draw() this.file = 't.lua' print('drawn') end)", "d",
                   "drawn"});
  // Loading t.lua asks for t.lua again, which could go on for ever. If it did, the settle after
  // loading would return false and be reported as deferred work that never ends.
  cases.push_back({"this.file set while loading", R"(this.file = 't.lua' print('loading went on'))", "",
                   "loading went on"});
  // other.lua has no ping, so this works only with 'c': check_alive runs before the free, while
  // t.lua is still the loaded script, and closebang switches the file afterwards.
  cases.push_back({"this.file set from closebang", R"(function closebang() this.file = 'other.lua' print('closing') end)", "c", "closing", {{"other.lua", "print('other loaded')"}}});
  // Ten names times 29 values make 290 guarded writes, followed by a read of each name. The
  // assignments on the last lines have no pcall, so they must report or ignore a bad value rather
  // than raise, or "attributes done" would not be printed.
  cases.push_back({"attributes of this set to every kind", R"(function go()
      local v, n = values()
      for _, name in ipairs({'gc', 'inlets', 'outlets', 'autowatch', 'autogarbage', 'memsize', 'context',
                             'last_inlet', 'lua_unique_name', 'nosuch'}) do
        for i = 1, n do pcall(function() this[name] = v[i] end) end
        pcall(function() return this[name] end)
      end
      this.gc = 'x' this.inlets = 99 this.gc = 1 this.file = {} this.file = {{}}
      print('attributes done', this.inlets)
    end)",
                   "g", "attributes done"});
  // These are assignments to Lua globals, not to fields of `this`, and must not stop the script.
  // No event is needed: loading runs the body, and the usual closing check follows.
  cases.push_back({"a global named like an attribute", "gc = 'x' inlets = 99 autowatch = {} memsize = print file = 5\n"
                                                       "context = io.stdout print('globals went on')",
                   "", "globals went on"});
  return cases;
}

// Exercises object creation, proxies and their methods. Most rows print the result of pcall, so
// success and error alike pass through print, and a last "done" line proves that go reached its
// end.
std::vector<fuzz_case> zek_cases() {
  std::vector<fuzz_case> cases;
  // Objects made by the calls that succeed are handed to print and not kept, so the collection
  // before "new done" can release them while the script is still running. Any that remain are
  // caught by the object count after the box is freed.
  cases.push_back({"zek.new with every kind of argument", R"(function go()
      local v, n = values()
      for i = 1, n do
        print(pcall(zek.new, v[i])) print(pcall(zek.new, 'zek.lfo', v[i])) print(pcall(zek.new, v[i], v[i]))
      end
      print(pcall(zek.new)) print(pcall(zek.new, 'zek.lfo', 'tri', 1, {}, nil))
      collectgarbage()
      print('new done')
    end)",
                   "g", "new done"});
  // Runs of 254, 255 and 256 characters step across one length boundary a character at a time. The
  // length is printed instead of the name, since names here hold NULs or run to 100000 characters,
  // and `ok or err` prints true for success and the message for a failure.
  cases.push_back({"zek.new with odd names", R"(function go()
      for _, name in ipairs({'', '.', '..', '...', 'zek.', 'zek..', '.zek', 'zek.lfo.', '.zek.lfo', 'zek_lfo',
                             'ZEK.LFO', 'zek.lfo\0junk', '\0', 'zek.nosuch', 'print', 'outlet', '/', 'zek/lfo',
                             '../externals/zek.lfo', string.rep('../', 20) .. 'tmp/zek', 'zek.matrix', 'zek.submatrix',
                             'zek.matrix\0', string.rep('z', 254), string.rep('z', 255), string.rep('z', 256),
                             string.rep('.', 255), string.rep('.', 256), string.rep('z', 100000)}) do
        local ok, err = pcall(zek.new, name) print(ok, #name, ok or err)
      end
      collectgarbage()
      print('names done')
    end)",
                   "g", "names done"});
  // The third call passes a valid proxy first, so that the second argument is reached at all; the
  // other two give the odd value as the first argument, where it may be turned down straight away.
  cases.push_back({"zek.classname and zek.class with wrong kinds", R"(function go()
      local v, n = values()
      for i = 1, n do
        print(pcall(zek.classname, v[i])) print(pcall(zek.class, v[i])) print(pcall(zek.class, this, v[i]))
      end
      print(pcall(zek.classname)) print(pcall(zek.class))
      print('class done')
    end)",
                   "g", "class done"});
  // The method `value` and the alias from zek.class are fetched before the free, because they are
  // what a script could still hold afterwards. Calling __gc twice without pcall requires the
  // second call to do nothing harmful and not raise. `value` is then called once more after the
  // lfo proxy itself has been collected.
  cases.push_back({"proxies of freed objects", R"(function go()
      local lfo = zek.new('zek.lfo')
      local value, alias = lfo.value, zek.class(lfo)
      getmetatable(lfo).__gc(lfo)
      getmetatable(lfo).__gc(lfo)
      print(pcall(function() return lfo.freq end)) print(pcall(function() lfo.freq = 2 end))
      print(pcall(function() return lfo:value() end)) print(pcall(value, lfo)) print(tostring(lfo))
      print(pcall(zek.classname, lfo)) print(pcall(outlet, 0, lfo)) print(pcall(outlet, 0, {lfo}))
      print(pcall(function() return alias.shape end))
      lfo = nil alias = nil collectgarbage() print(pcall(value)) value = nil collectgarbage()
      print('freed done')
    end)",
                   "g", "freed done"});
  // Sending lfo through this:call takes it out to the host and back into keep, so `kept` is a
  // reference gained by another road than zek.new. Dropping lfo and collecting lets its finalizer
  // run while kept is still held, and the reads through kept must then end in a value or a Lua
  // error.
  cases.push_back({"two proxies of one object", R"(function keep(p) kept = p end
    function go()
      local lfo = zek.new('zek.lfo')
      this:call('keep', lfo)
      print(kept ~= nil and zek.classname(kept))
      lfo = nil collectgarbage() collectgarbage()
      print(pcall(function() return kept.freq end)) print(pcall(function() return kept:value() end))
      kept = nil collectgarbage()
      print('two done')
    end)",
                   "g", "two done"});
  // `lfo[m]` fetches the method without a receiver, which lets the loop pass none, the wrong one,
  // or the right one with up to ten extra arguments. `value` is taken from an object that is then
  // dropped and collected, and called with lfo as its receiver. The calls written with a colon
  // outside pcall must return even for 1e300 and NaN.
  cases.push_back({"methods with dot, colon and wrong receivers", R"(function go()
      local v, n = values()
      local lfo = zek.new('zek.lfo')
      for _, m in ipairs({'value', 'tick', 'sample', 'reset', 'snapshot'}) do
        pcall(lfo[m]) pcall(lfo[m], lfo) pcall(lfo[m], this)
        for i = 1, n do
          pcall(lfo[m], v[i]) pcall(lfo[m], lfo, v[i]) pcall(lfo[m], v[i], v[i], v[i])
          pcall(lfo[m], lfo, v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i])
        end
      end
      local other = zek.new('zek.lfo')
      local value = other.value other = nil collectgarbage()
      print(pcall(value, lfo)) print(lfo:tick(1e300)) print(lfo:tick(-2^31)) print(lfo:tick(0/0))
      print(lfo:sample(1e9)) print(lfo:sample(-5)) print(lfo:snapshot()) print(lfo:reset('x'))
      local t = {} for i = 1, 3000 do t[i] = i end print(pcall(lfo.value, lfo, unpack(t)))
      print('methods done')
    end)",
                   "g", "methods done"});
  // The loop takes the method names from the class metatable, so a method added to the class is
  // covered here without touching this case. Calling them with the proxy alone checks that missing
  // arguments are handled.
  cases.push_back({"methods of this", R"(function go()
      print(pcall(this.call, this)) print(pcall(this.call, this, 5)) print(pcall(this.call, this, {}))
      print(pcall(this.call, this, this)) print(pcall(this.call, this, io.stdout)) print(pcall(this.call, this, 'nosuch'))
      print(pcall(this.call, this, 'ping', this, io.stdout, newproxy(true)))
      print(pcall(this.call_list, this)) print(pcall(this.call_list, this, 1, 'x', this))
      for k in pairs(getmetatable(this).methods) do print(k, pcall(this[k], this)) end
      print('this methods done')
    end)",
                   "g", "this methods done"});
  // Each round passes through the host as well as Lua, so either Lua's own stack limit or a depth
  // limit outside it may be reached first. Both texts are accepted, but one of them must appear.
  cases.push_back({"a call into itself without end", R"(function go() this:call('go') end)", "g", "stack overflow|too deeply"});
  // Six names times 29 values make 174 writes, each in its own pcall. Reading every attribute back
  // afterwards shows whether a write that was accepted left a value that can't be turned into Lua
  // again.
  cases.push_back({"lfo attributes set to every kind", R"(function go()
      local v, n = values()
      local lfo = zek.new('zek.lfo')
      for _, name in ipairs({'freq', 'shape', 'rate', 'time', 'values', 'nosuch'}) do
        for i = 1, n do pcall(function() lfo[name] = v[i] end) end
        print(name, pcall(function() return lfo[name] end))
      end
      print('lfo attributes done')
    end)",
                   "g", "lfo attributes done"});
  // Sizes and lengths here are claims that a conversion must bound: a table of 100000 numbers, one
  // with holes up to index 5000, one whose __len says 1e9 and whose __index always answers. Code
  // that honoured both metamethods without a limit would work through a billion elements and run
  // into the time limit. These assignments have no pcall, so they must not raise.
  cases.push_back({"array attributes from odd tables", R"(function go()
      local lfo = zek.new('zek.lfo')
      local huge = {} for i = 1, 100000 do huge[i] = i end
      lfo.values = huge print(#lfo.values)
      lfo.values = {{1}, {2, 3}} lfo.values = {'a', true, print, io.stdout, 0/0, 1e300, -1e300}
      local holes = {} holes[1] = 1 holes[5000] = 2 lfo.values = holes
      lfo.values = setmetatable({}, {__len = function() return 1e9 end, __index = function() return 1 end})
      lfo.values = {} print(#lfo.values)
      local cycle = {} cycle[1] = cycle lfo.values = cycle
      print(pcall(getmetatable(lfo).attribute, lfo, 'values', huge))
      print('arrays done')
    end)",
                   "g", "arrays done"});
  return cases;
}

std::vector<fuzz_case> nested_cases() {
  // A box made with zek.new runs inside another box's script, so the rows test ownership and depth
  // across the two. Rows that load themselves or call back and forth must be stopped with "too
  // deeply". In the nested row, `m` is a global of the inner script, so the innermost box is
  // released only when the inner one goes. The `take` functions mark a proxy as owned and finalize
  // it while its script is on the call stack.
  return {
      {"nested: made and collected", R"(function go()
         local n = zek.new('zek.gl.lua') print(zek.classname(n), n.drawto) n = nil collectgarbage() collectgarbage()
         n = zek.new('zek.gl.lua', 'ctx') getmetatable(n).__gc(n) getmetatable(n).__gc(n) print(pcall(function() return n.file end))
         print('nested collected')
       end)",
       "g", "nested collected"},
      {"nested: its methods and attributes", R"(function go()
         local n = zek.new('zek.gl.lua', 'ctx')
         for k in pairs(getmetatable(n).methods) do print(k, pcall(n[k], n)) print(k, pcall(n[k], n, 'x', 1, this)) end
         print(pcall(function() n.file = 'missing.lua' end)) print(pcall(function() n.gc = 0 end))
         n.file = 'inner.lua' n:call('hello', 1) n:call_list('list', 1, 2)
         n.file = 'inner.lua'
         print('nested methods done')
       end)",
       "g",
       "inner hello",
       {{"inner.lua", "function hello(x) print('inner hello', x) outlet(0, 'inner') end"}}},
      {"nested: one that makes another", R"(function go()
         local n = zek.new('zek.gl.lua') n.file = 'inner.lua' n:call('deeper') n = nil collectgarbage()
         print('nesting done')
       end)",
       "g",
       "innermost",
       {{"inner.lua", "m = zek.new('zek.gl.lua') m.file = 'innermost.lua' function deeper() m:call('hi') end"}, {"innermost.lua", "function hi() print('innermost') end"}}},
      {"nested: one that loads the same script", R"(local n = zek.new('zek.gl.lua') n.file = 't.lua' print('came back'))", "",
       "too deeply"},
      {"nested: calls back and forth", R"(function go() inner = zek.new('zek.gl.lua') inner.file = 'inner.lua' inner:call('back', this) end
        function again() inner:call('back', this) end)",
       "g",
       "too deeply",
       {{"inner.lua", "function back(outer) outer:call('again') end"}}},
      {"nested: frees its caller", R"(function go() inner = zek.new('zek.gl.lua') inner.file = 'inner.lua' inner:call('take', this) print('caller lives') end)", "g", "can't free a render object", {{"inner.lua", "function take(outer)\n"
                                                                                                                                                                                                                   "  local inst = getmetatable(outer).instance for k in pairs(inst) do inst[k] = true end\n"
                                                                                                                                                                                                                   "  getmetatable(outer).__gc(outer) outer = nil collectgarbage()\n"
                                                                                                                                                                                                                   "end"}}},
      {"nested: freed from its own script", R"(function go() inner = zek.new('zek.gl.lua') inner.file = 'inner.lua' inner:call('take', inner)
          print('inner freed itself', pcall(function() return inner.autowatch end)) end)",
       "g",
       " proxy of a freed object",
       {{"inner.lua", "function take(me)\n"
                      "  local inst = getmetatable(me).instance for k in pairs(inst) do inst[k] = true end\n"
                      "  getmetatable(me).__gc(me) me = nil collectgarbage()\n"
                      "end"}}},
  };
}

// Error objects of every kind raised in every hook and call.
std::vector<fuzz_case> hook_error_cases() {
  // Ten error objects times eight hooks, plus ten failing script bodies and six rows of hooks that
  // aren't functions, come to 96 cases. They are generated so that a new error object or hook is
  // combined with all the others by adding one entry.
  std::vector<fuzz_case> cases;
  // Most of these aren't strings, so code that reports them can't count on getting text from
  // lua_tostring. With __tostring = error, even the attempt to describe the object raises. The
  // doubled backslash in the last one leaves the escape for Lua to read, giving a string that
  // starts with a NUL; a bare \0 would end the C string early.
  const char *const errors[] = {"error({})", "error(nil)", "error()", "error(setmetatable({}, {__tostring = error}))",
                                "error(5)", "error(true)", "error(io.stdout)", "error(coroutine.create(function() end))",
                                "error(print)", "error('\\0')"};
  // Pairs the name of a Lua function with the event that makes the box call it. script_load has no
  // event because loading alone triggers it.
  struct hook {
    const char *name, *event;
  } hooks[] = {{"draw", "d"}, {"msg_int", "i"}, {"msg_float", "f"}, {"list", "l"}, {"script_load", ""}, {"loadbang", "b"}, {"closebang", "c"}, {"go", "g"}};
  for (const char *e : errors) {
    for (const hook &h : hooks)
      cases.push_back({std::string(h.name) + " raises " + e, "function " + std::string(h.name) + "() " + e + " end",
                       h.event, "lua pcall error|error calling"});
    // The prelude comes first in the same chunk, so ping is already defined when the body raises,
    // and the box must still answer it after a failed load.
    cases.push_back({std::string("the script body raises ") + e, e, "", "lua pcall error"});
  }
  // Hooks that are not functions, callable tables among them.
  for (const char *value : {"{}", "5", "'draw'", "io.stdout", "setmetatable({}, {__call = function() print('called') end})",
                            "coroutine.create(function() end)"}) {
    std::string assign;
    // For the value 5 this builds "draw = 5 msg_int = 5 ... go = 5 ". Lua needs no separator
    // between the statements, since the next one starts with a name.
    for (const hook &h : hooks) assign += std::string(h.name) + " = " + value + " ";
    // 'c' has to be the last event, because run_case stops once the box is freed. No text is
    // expected: the callable table prints "called" if it is accepted as a hook, the others may be
    // reported or ignored.
    cases.push_back({std::string("hooks that are ") + value, assign, "dbilfgc", ""});
  }
  return cases;
}

std::vector<fuzz_case> limit_cases() {
  // In "gzgu" the first go sets n to 1 and raises 1.25; the second, under a cap of nothing, sets n
  // to 2 and raises 2.25, the number that must be shown. Level 0 keeps error from prefixing a
  // position, which would turn the number into a string. 'u' lifts the cap again so that ping has
  // memory to answer with. The 'm' rows load uncapped and meet the cap only in the call or draw.
  return {
      {"deep recursion", R"(function go() local function f() return f() + 1 end f() end)", "g", "stack overflow"},
      {"deep recursion through pcall", R"(function go() local function f() pcall(f) end f() print('pcall depth done') end)",
       "g", "pcall depth done"},
      {"deep recursion in draw", R"(function draw() local function f() return 1 + f() end f() end)", "d",
       "stack overflow"},
      {"deep recursion in a metamethod", R"(function go() local t = setmetatable({}, {}) getmetatable(t).__index = function(s, k) return s[k] end print(t.x) end)",
       "g", "stack overflow"},
      // Under the cap ("m"): uncapped, Lua 5.1 and LuaJIT would really allocate the gigabyte.
      {"a huge string", R"(function go() local s = string.rep('x', 2^30) print(#s) end)", "mg", "not enough memory"},
      // The second go is the function alone, its names seen: a number never written before is
      // reported as text with no memory to make one.
      {"a number raised when no memory is left", "function go() n = (n or 0) + 1 error(n + 0.25, 0) end", "gzgu",
       "error calling go: 2.25"},
      {"a fraction raised by a hook when no memory is left", "function draw() error(-1.5, 0) end", "zdu",
       "lua pcall error -1.5"},
      {"a huge table", R"(function go() local t = {} for i = 1, 2^30 do t[i] = i end end)", "mg",
       "not enough memory"},
      {"a huge concatenation in a hook", R"(function draw() local s = 'x' while true do s = s .. s end end)", "md",
       "not enough memory"},
      {"memory runs out in the bridge", R"(function go()
         local head
         pcall(function() while true do head = {head} end end) -- memory is all but gone
         local made = 0
         for i = 1, 1000 do if pcall(zek.new, 'zek.lfo') then made = made + 1 end end
         head = nil collectgarbage()
         print('made under shortage', made)
       end)",
       "mg", "made under shortage"},
      {"every entry under every memory shortage", R"(
         function go()
           local lfo = zek.new('zek.lfo', 'tri')
           lfo.freq = 2 lfo.shape = 'saw' lfo.values = {1, 2, 3} print(lfo.freq, lfo:value(0.5), #lfo.values)
           lfo:sample(20) local snap = lfo:snapshot() local values = lfo.values print(#snap, #values, this.file)
           print(this.position, this.color, this.drawto, this.scale)
           print(lfo:reset(1, 'x', {2, 3}, lfo), getmetatable(lfo).getattribute(lfo, 'values'))
           outlet(0, 'x', 1, {2, 3}, lfo) print(tostring(lfo), zek.classname(this), this.gc)
           importfile('small.lua') this:call('ping') this:call_list(1, 'y')
           local co = coroutine.wrap(function() outlet(0, 'co') coroutine.yield() end) co()
           local n = zek.new('zek.gl.lua') n = nil
           lfo = nil collectgarbage()
         end
         function draw() local t = {} for i = 1, 50 do t[i] = vec3.add({i, 0, 0}, {0, i, 0}) end outlet(0, t[50]) end
         function list(t) print(#t, t[1], t[3]) outlet(0, t) end)",
       "n",
       "",
       {{"small.lua", "small = (small or 0) + 1 print('small', small)"}}},
      {"yield across a C call", R"(function go()
         local co = coroutine.wrap(function() table.sort({3, 2, 1}, function(a, b) coroutine.yield() return a < b end) end)
         co()
       end)",
       "g", "attempt to yield"},
      {"yield in metamethods called from C", R"(function go()
         local t = setmetatable({}, {__index = function() coroutine.yield() end, __tostring = function() coroutine.yield() end})
         print(pcall(coroutine.wrap(function() print(t) end)))
         print(pcall(coroutine.wrap(function() outlet(0, t) return t.x end)))
         print(pcall(coroutine.wrap(function() return this.nosuch end)))
         print('yield done')
       end)",
       "g", "yield done"},
      {"yield from hooks", R"(function draw() coroutine.yield(1) end function go() coroutine.yield() end)", "dg",
       "yield"},
      {"a coroutine kept across calls", R"(co = coroutine.wrap(function() while true do outlet(0, 'tick') coroutine.yield() end end)
        function go() co() co() print('kept done') end)",
       "gg", "kept done"},
      {"collectgarbage inside finalizers", R"(function go()
         for i = 1, 20 do
           local p = newproxy(true) getmetatable(p).__gc = function() collectgarbage('collect') collectgarbage('step') end
         end
         collectgarbage() collectgarbage() print('gc in gc done')
       end)",
       "g", "gc in gc done"},
      {"finalizers that raise", R"(function go()
         for i = 1, 5 do local p = newproxy(true) getmetatable(p).__gc = function() error('in gc') end end
         pcall(collectgarbage) print('raised in gc done')
       end
       keep = newproxy(true) getmetatable(keep).__gc = function() error({}) end)",
       "gc", "raised in gc done"},
      {"a finalizer that frees proxies", R"(function go()
         for i = 1, 10 do
           local lfo = zek.new('zek.lfo')
           local p = newproxy(true) getmetatable(p).__gc = function() getmetatable(lfo).__gc(lfo) print(pcall(function() return lfo.freq end)) end
         end
         collectgarbage() collectgarbage() print('freeing gc done')
       end)",
       "g", "freeing gc done"},
      {"the collector stopped", R"(function go() collectgarbage('stop') for i = 1, 100 do zek.new('zek.lfo') end this.gc = 0 print('stopped') end)",
       "gc", "stopped"},
  };
}

std::vector<fuzz_case> loop_cases() {
  // 'L' comes first so that the loop exists before the message that starts it. For "Li" the 7
  // reaches msg_int, which sends it back into the same inlet until a depth limit ends it. The
  // connection stays in place for the closing check, so ping's "pong" also enters the box and must
  // not be reported there as an error.
  return {
      {"an outlet into its own inlet", R"(function msg_int(n) outlet(0, n) end function list(t) outlet(0, t[1] + 1) end)",
       "Li", "stack overflow|too deeply"},
      {"call messages into its own inlet", R"(function go() outlet(0, 'call', 'go') end)", "Lg", "stack overflow|too deeply"},
      {"a file message into its own inlet while running", R"(function go() outlet(0, 'file', 't.lua') print('sent') end)",
       "Lg", "sent"},
      {"box messages into its own inlet", R"(function go()
         for _, m in ipairs({{'gc', 0}, {'gc', 1}, {'inlets', 5}, {'getgc'}, {'getfile'}, {'loadbang'}, {'autowatch', 0},
                             {'memsize', 1}, {'call'}, {'call_list'}, {'bang'}, {'int'}, {'float', 'x'}, {'list'},
                             {'out_list', 0, 1}, {'nosuch', 1}, {'file'}, {'file', ''}, {'dest_changed'},
                             {'ob3d_draw'}, {'drawinfo'}}) do
           outlet(0, m)
         end
         print('messages done')
       end)",
       "Lg", "messages done"},
  };
}

std::vector<fuzz_case> all_cases() {
  std::vector<fuzz_case> all;
  // A new group function has to be listed here, or its cases never run. The order fixes the
  // indices by which the test refers to cases. Moving out of the vector is fine because group()
  // returns a fresh one on each call.
  for (auto group : {print_cases, outlet_cases, importfile_cases, this_cases, zek_cases, nested_cases,
                     hook_error_cases, limit_cases, loop_cases})
    for (fuzz_case &c : group()) all.push_back(std::move(c));
  return all;
}

// ---- the child: one case in its own session --------------------------------------------------

// The state's allocator, capped: what Lua asks beyond the cap fails as a real shortage would.
struct capped_allocator {
  // The state's former allocator and its user data, to which capped_alloc passes on the requests
  // it allows and which remove_cap puts back.
  lua_Alloc f;
  void *ud;
  long long used; // bytes allocated since the cap was set, less those freed
  // How far `used` may rise above zero. It bounds growth since the cap was set, not the state's
  // total size.
  long long limit;
};
// Global because the Lua state keeps a pointer to it as its allocator data, so it must outlive the
// state. One is enough, since a child runs one case and caps only the state of that case's box.
capped_allocator cap;

// Follows Lua's allocator contract: nsize 0 frees the block, a null ptr allocates, anything else
// resizes, and a null result for a nonzero size means no memory. With limit 40 and used 30,
// growing a block from 16 to 32 bytes would bring used to 46, so it is refused and the old block
// stays as it was.
void *capped_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  auto *c = static_cast<capped_allocator *>(ud);
  // Both sizes are made signed before subtracting, as a shrinking block would wrap around in
  // size_t. osize counts only when there is a block: for a null ptr, later Lua versions pass a
  // type tag there instead of a size.
  long long grow = (long long)nsize - (long long)(ptr ? osize : 0);
  // Only growth can be refused. Lua assumes that freeing and shrinking succeed, so failing those
  // would break the state in a way that a real shortage doesn't.
  if (nsize > 0 && grow > 0 && c->used + grow > c->limit) return nullptr;
  void *p = c->f(c->ud, ptr, osize, nsize);
  // A failed request changes nothing, so it isn't counted. Freeing blocks from before the cap
  // makes `used` negative: after 100 such bytes are released, even a limit of 0 lets 100 bytes be
  // taken again.
  if (nsize == 0 || p) c->used += nsize == 0 ? -(long long)(ptr ? osize : 0) : grow;
  return p;
}

// Goes from the box in the patcher to the object inside it and on to its Lua state. Gives null if
// either step has nothing, which the callers test for. They ask again at each use and don't hold
// on to a state.
lua_State *state_of(void *box) {
  void *x = box ? tavo_zek_obex_zekob_get(box) : nullptr;
  return x ? static_cast<t_zek_gl_lua *>(x)->lua : nullptr;
}

// Returns an empty string if the case passed, else one line per problem followed by the console.
// The order is fixed: warm up, count the live objects, load, send the events, check the box, read
// the console, free the box, count again.
std::string run_case(const fuzz_case &c) {
  std::string problems;
  // Problems are collected and the run goes on, so one report can show several. Failing to make
  // the box is the exception and returns at once, since nothing else could be tested.
  auto problem = [&](const std::string &p) { problems += p + "\n"; };
  Session s;
  // First use of the externals registers classes and attributes that live on: not the case's.
  s.write_file("warm.lua", "local a, b = zek.new('zek.lfo'), zek.new('zek.gl.lua') a:snapshot()");
  if (void *warm = s.make_box("zek.gl.lua @file warm.lua")) s.free_box(warm);
  s.settle();
  s.clear_console();
  // Counted after settle, because objects of the warm-up box whose release was deferred would
  // otherwise be included, and the comparison at the end would be off.
  size_t live_before = s.live_objects();

  s.write_file("t.lua", prelude + c.script + "\n");
  for (const auto &[name, text] : c.files) s.write_file(name, text);
  void *box = s.make_box("zek.gl.lua @file t.lua");
  if (!box) return "the box was not made\n";
  if (!s.settle()) problem("deferred work never ends after loading");
  // From now on the state may take only `headroom` bytes more than it holds.
  auto install_cap = [&](long long headroom) {
    lua_State *L = state_of(box);
    if (!L) return;
    void *ud = nullptr;
    lua_Alloc f = lua_getallocf(L, &ud);
    // On a second install only the counters are reset. Saving the current allocator again would
    // store capped_alloc as its own underlying allocator, and the next request would recurse
    // without end.
    if (f != capped_alloc) {
      cap.f = f;
      cap.ud = ud;
      lua_setallocf(L, capped_alloc, &cap);
    }
    // Restarts the count, so the headroom is measured from what the state holds at this moment,
    // whatever earlier caps allowed.
    cap.used = 0;
    cap.limit = headroom;
  };
  // The state's own allocator back before the state closes: LuaJIT frees the arena of its
  // built-in allocator only when that is the allocator in place at lua_close.
  auto remove_cap = [&] {
    lua_State *L = state_of(box);
    void *ud = nullptr;
    // The comparison leaves alone a state that was never capped. Without it, the empty f of `cap`
    // would be installed as the allocator.
    if (L && lua_getallocf(L, &ud) == capped_alloc) lua_setallocf(L, cap.f, cap.ud);
  };
  // LuaJIT 2.1's compiled code does not survive an allocation failure: a helper called from a
  // trace (making a table, say) raises the memory error from the interpreter's last base rather
  // than the trace's, and so reads a frame that is gone. The box never limits its state's memory,
  // so under the shortages of 'n' the state runs interpreted: traces flushed, compiler off.
  auto interpret_only = [&](bool only) {
#ifdef LUAJIT_VERSION
    if (lua_State *L = state_of(box)) {
      if (only) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
      luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | (only ? LUAJIT_MODE_OFF : LUAJIT_MODE_ON));
    }
#else
    (void)only;
#endif
  };
  // The box still answers, with a balanced stack, before it is freed.
  auto check_alive = [&] {
    // Between events no Lua code is running, so a nonempty stack means that some path pushed a
    // value and returned without popping it. Repeated often enough, that would fill the stack.
    if (lua_State *L = state_of(box); L && lua_gettop(L) != 0)
      problem("the Lua stack holds " + std::to_string(lua_gettop(L)) + " values after the events");
    // Errors from the case itself are expected, so only ones added by this ping count.
    size_t errors_before = s.errors().size();
    // Some cases call ping themselves, so an earlier "pong" could otherwise pass for the answer to
    // this one.
    s.clear_messages(box);
    s.send(box, "call ping");
    s.settle();
    bool pong = false;
    for (const outlet_message &m : s.messages(box, 0)) pong = pong || m.text() == "pong";
    if (!pong) problem("call ping no longer answers through outlet 0");
    if (s.errors().size() != errors_before) problem("call ping reports: " + s.errors().back());
  };
  // Set by 'c', so that the closing check and the free further down aren't done a second time on a
  // box that is gone.
  bool freed = false;
  for (char e : c.events) {
    switch (e) {
    case 'g': s.send(box, "call go"); break;
    // Calls the draw method of the inner object directly, so draw runs here without a renderer
    // having to ask for it.
    case 'd': zek_object_method(tavo_zek_obex_zekob_get(box), gensym("ob3d_draw")); break;
    case 'i': s.send_int(box, 7); break;
    case 'f': s.send_float(box, 1.5); break;
    case 'l': s.send(box, "1 2.5 x"); break;
    case 'b': s.send(box, "loadbang"); break;
    case 'm': install_cap(4ll << 20); break;
    case 'z': install_cap(0); break;
    // Lifting only raises the limit to 2^40 bytes; capped_alloc stays installed until remove_cap.
    case 'u': install_cap(1ll << 40); break;
    case 'n':
      // Every call, draw and list runs out of memory somewhere else along the way.
      interpret_only(true);
      // Headrooms 0, 40, 80 up to 11960 give 300 rounds. go, draw and the list share one budget
      // per round, as the count isn't reset between them, so the failing allocation moves a little
      // further along from round to round.
      for (long long headroom = 0; headroom < 12000; headroom += 40) {
        install_cap(headroom);
        s.send(box, "call go");
        zek_object_method(tavo_zek_obex_zekob_get(box), gensym("ob3d_draw"));
        s.send(box, "1 2.5 x");
        // Memory comes back before settle, so work deferred by the failed calls runs without the
        // shortage and its own failure isn't mistaken for the result of this round.
        install_cap(1ll << 40);
        if (!s.settle()) problem("deferred work never ends under a memory shortage");
      }
      interpret_only(false);
      break;
    case 'L': tavo::connect(box, 0, box, 0); break;
    case 'c':
      // ping can be tested only while the box exists, so the check comes before the free. The free
      // then runs closebang and the finalizers, whose output is still captured because the console
      // is read after the loop.
      check_alive();
      remove_cap();
      s.free_box(box);
      freed = true;
      break;
    }
    // Draining after each event keeps deferred work, such as a reload, from mixing with the next
    // event, and the letter in the message tells which event set off work that doesn't end.
    if (!s.settle()) problem(std::string("deferred work never ends after event ") + e);
    if (freed) break;
  }
  if (!freed) check_alive();
  // For cases without 'c' this is read before the box is freed, so text printed during closing is
  // neither searched for the expectation nor for "(null)".
  std::string console = s.console_text();
  if (!c.expect.empty()) {
    bool shown = false;
    // Tries the alternatives in turn. For "stack overflow|too deeply", 25 characters long, the
    // first pass compares positions 0 to 13 and sets at to 15; the second finds no further bar,
    // uses 25 as the end and sets at to 26, which ends the loop.
    for (size_t at = 0; at <= c.expect.size();) {
      size_t bar = std::min(c.expect.find('|', at), c.expect.size());
      shown = shown || console.find(c.expect.substr(at, bar - at)) != std::string::npos;
      at = bar + 1;
    }
    if (!shown) problem("the console does not show \"" + c.expect + "\"");
  }
  // Common C libraries print "(null)" when a null pointer is formatted as a string, so its
  // presence means a message was built from a missing name or text. This applies to cases that
  // expect nothing as well.
  if (console.find("(null)") != std::string::npos) problem("the console shows (null)");
  if (!freed) {
    // The original allocator goes back before the free, while the state can still be reached
    // through the box.
    remove_cap();
    s.free_box(box);
  }
  // Releases may be deferred, so the pending work is run before the objects are counted.
  s.settle();
  // Unequal in either direction is a problem: more objects means some were left behind, fewer
  // means something was freed that didn't belong to the case. The casts keep a drop from 5 to 3
  // readable as -2.
  if (s.live_objects() != live_before)
    problem(std::to_string((long)s.live_objects() - (long)live_before) + " host objects outlive the box");
  if (!problems.empty()) {
    std::string shown = s.console_text();
    // Keeps the report small when a case prints thousands of lines: of 10000 characters the first
    // and last 2000 remain. The console is read anew here, so output from closing the box is
    // included.
    if (shown.size() > 4000) shown = shown.substr(0, 2000) + "\n...\n" + shown.substr(shown.size() - 2000);
    problems += "---- console ----\n" + shown;
  }
  return problems;
}

// ---- the parent -------------------------------------------------------------------------------

TEST(ScriptFuzz, HostileScriptsEndInAResultAnErrorOrAConsoleLine) {
  // Built before any fork, so parent and children hold the same list and an index means the same
  // case in both.
  std::vector<fuzz_case> cases = all_cases();
  const char *only = std::getenv("ZEK_SCRIPT_FUZZ_ONLY"); // a part of a case's name, when chasing one
  std::vector<size_t> chosen;
  for (size_t i = 0; i < cases.size(); i++)
    if (!only || cases[i].name.find(only) != std::string::npos) chosen.push_back(i);
  // A filter that matches no name would otherwise run nothing and pass.
  ASSERT_FALSE(chosen.empty());
  // The first function runs in the child, the second names the case for the parent. The child's
  // copy of memory holds cases and chosen, so capturing them by reference works across the fork.
  run_forked(
      chosen.size(),
      [&](size_t i, int fd) {
        // The report is complete before anything is written to fd. The child's result is 0 for a
        // pass, 1 for reported problems and 2 if the report couldn't be written, so a case doesn't
        // pass merely because its text was lost.
        std::string report = run_case(cases[chosen[i]]);
        if (!report.empty() && write(fd, report.data(), report.size()) < 0) return 2;
        return report.empty() ? 0 : 1;
      },
      [&](size_t i) { return cases[chosen[i]].name; }, std::chrono::seconds(60)); // a stall counts as a failure
}

} // namespace
