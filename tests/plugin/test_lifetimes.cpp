// test_lifetimes.cpp: scripts against the lifetimes of states, proxies and the objects they own.
//
// Loads and frees while a state closes, proxies kept past their object while new objects take
// the freed addresses, boxes a script owns that reload their owner, objects made by finalisers
// during the close. Every case and every fuzzed sequence runs in a forked child with its own
// session; at its end the box still answers `call ping`, and once the box is freed the host's
// live set holds exactly what it held before. ctest runs this program twice, once with the
// allocator's reuse delay off (quarantine_size_mb=0), where a freed address comes back at once.
#include "support/forked.h"
#include "support/session.h"
#include "host/zeklib.h"

#include <lua.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every script file starts with this: ping answers through the box, whatever the script did.
const char prelude[] = "local __outlet, __this = outlet, this\n"
                       "function ping() this = __this __outlet(0, 'pong') end\n";

// True when a freed block's address comes back for the next one of its size at once.
bool addresses_come_back() {
#if defined(__SANITIZE_ADDRESS__)
  const char *options = std::getenv("ASAN_OPTIONS");
  return options && std::strstr(options, "quarantine_size_mb=0");
#else
  return true;
#endif
}

// One box, driven by events, checked at the end. Problems are collected as text.
class driven_box {
public:
  explicit driven_box(Session &s) : s_(s) {
    // The externals' first use registers classes that live on: not the case's objects.
    s_.write_file("warm.lua", "local a, b = zek.new('zek.lfo'), zek.new('zek.gl.lua')");
    if (void *warm = s_.make_box("zek.gl.lua @file warm.lua")) s_.free_box(warm);
    s_.settle();
    s_.clear_console();
    live_before_ = s_.live_objects();
  }

  void write(const std::string &name, const std::string &text) { s_.write_file(name, prelude + text + "\n"); }

  bool make() {
    box_ = s_.make_box("zek.gl.lua @file t.lua");
    if (!box_) problem("the box was not made");
    s_.settle();
    return box_ != nullptr;
  }

  // Objects the script's show() sent out as "child <object>": drawn by the event 'k'.
  std::vector<void *> children() {
    std::vector<void *> found;
    for (const outlet_message &m : s_.messages(box_, 0))
      if (m.selector == "child" && !m.atoms.empty() && m.atoms[0].type == TAVO_OBJ) found.push_back(m.atoms[0].value.as_obj);
    return found;
  }

  // g call go, h call go2, r the message "file t.lua", d draw the box, k call show and draw
  // the children shown (those still live), j call show and call tick on those children from
  // the host, c free the box.
  void event(char e) {
    switch (e) {
    case 'g': s_.send(box_, "call go"); break;
    case 'h': s_.send(box_, "call go2"); break;
    case 'r': s_.send(box_, "file t.lua"); break;
    case 'd': zek_object_method(tavo_zek_obex_zekob_get(box_), gensym("ob3d_draw")); break;
    case 'k':
      s_.send(box_, "call show");
      for (void *child : children())
        if (tavo_object_is_live(child)) zek_object_method(child, gensym("ob3d_draw"));
      break;
    case 'j':
      s_.clear_messages(box_); // only the children shown now: a freed one's address may be another's
      s_.send(box_, "call show");
      for (void *child : children()) {
        atom tick;
        tavo_atom_setsym(&tick, gensym("tick"));
        if (tavo_object_is_live(child)) zek_object_method(child, gensym("call"), gensym("call"), 1L, &tick);
      }
      break;
    case 'c':
      check_alive();
      s_.free_box(box_);
      box_ = nullptr;
      break;
    }
    if (!s_.settle()) problem(std::string("deferred work never ends after event ") + e);
  }

  // The box answers, with a balanced stack.
  void check_alive() {
    if (!box_) return;
    auto *x = (t_tavo_object *)tavo_zek_obex_zekob_get(box_);
    if (!x) return problem("the box lost its render object");
    s_.clear_messages(box_);
    s_.send(box_, "call ping");
    s_.settle();
    bool pong = false;
    for (const outlet_message &m : s_.messages(box_, 0)) pong = pong || m.text() == "pong";
    if (!pong) problem("call ping no longer answers through outlet 0");
  }

  // Frees the box (when the events did not) and compares the live set with the start.
  std::string finish(const std::vector<std::string> &expect) {
    if (box_) {
      check_alive();
      s_.free_box(box_);
      box_ = nullptr;
    }
    s_.settle();
    std::string console = s_.console_text();
    for (const std::string &text : expect)
      if (console.find(text) == std::string::npos) problem("the console does not show \"" + text + "\"");
    if (s_.live_objects() != live_before_)
      problem(std::to_string((long)s_.live_objects() - (long)live_before_) + " host objects outlive the box");
    if (!problems_.empty()) {
      if (console.size() > 4000) console = console.substr(0, 2000) + "\n...\n" + console.substr(console.size() - 2000);
      problems_ += "---- console ----\n" + console;
    }
    return problems_;
  }

  void problem(const std::string &p) { problems_ += p + "\n"; }

private:
  Session &s_;
  void *box_ = nullptr;
  size_t live_before_ = 0;
  std::string problems_;
};

// Runs jobs in forked children; a job returns its problems ("" when none).
void run_jobs(size_t count, const std::function<std::string(size_t)> &job,
              const std::function<std::string(size_t)> &name) {
  run_forked(
      count,
      [&](size_t i, int fd) {
        std::string report = job(i);
        if (!report.empty() && write(fd, report.data(), report.size()) < 0) return 2;
        return report.empty() ? 0 : 1;
      },
      name, std::chrono::seconds(60));
}

// ---- the cases -----------------------------------------------------------------------------

struct lifetime_case {
  std::string name;
  std::string script; // t.lua
  std::string events;
  std::vector<std::string> expect; // texts the console must show
  std::vector<std::pair<std::string, std::string>> files = {};
};

// A script that owns a render object running child.lua, which knows its owner as `owner`.
const char owns_child[] = "child = zek.new('zek.gl.lua') child.file = 'child.lua' child:call('own', this)\n"
                          "function show() outlet(0, 'child', child) end\n";
const char child_knows_owner[] = "function own(o) owner = o end\n";

std::vector<lifetime_case> cases() {
  const std::string loads_in_gc =
      "keep = newproxy(true) getmetatable(keep).__gc = function() this.file = 'other.lua' end";
  const std::string stale_uses = R"(function go()
      local reused, refused, kept = 0, 0, 0
      for i = 1, 100 do
        local old = zek.new('zek.lfo')
        local at = tostring(old):match('0x%x+')
        getmetatable(old).__gc(old)
        -- the address comes back for one of the next few objects of the size
        local new, others = nil, {}
        for k = 1, 8 do
          local made = zek.new('zek.lfo') made.freq = 2
          if tostring(made):match('0x%x+') == at then new = made else others[k] = made end
        end
        if new then reused = reused + 1 else new = others[1] end
        for _, use in ipairs({function() old.freq = 7 end, function() return old.freq end,
                              function() return old:value() end, function() return zek.classname(old) end,
                              function() outlet(0, old) end, function() outlet(0, {1, old}) end,
                              function() getmetatable(old).attribute(old, 'freq', 9) end}) do
          local ok, err = pcall(use)
          if not ok and tostring(err):find(' proxy of a freed object') then refused = refused + 1 end
        end
        getmetatable(old).__gc(old) -- a stale finaliser frees nothing
        if new.freq == 2 then kept = kept + 1 end
        getmetatable(new).__gc(new)
        for _, o in pairs(others) do getmetatable(o).__gc(o) end
      end
      print('reused ' .. tostring(reused > 0), 'refused ' .. refused, 'kept ' .. kept)
    end)";
  std::vector<lifetime_case> list = {
      {"a finaliser loads while the state closes for a reload", loads_in_gc, "r", {"can't load other.lua while the script closes"}},
      {"a finaliser loads while the state closes at free", loads_in_gc, "c", {"can't load other.lua while the script closes"}},
      {"an owned box's closebang loads its owner at reload",
       owns_child,
       "r",
       {"can't load other.lua while the script closes"},
       {{"child.lua", std::string(child_knows_owner) + "function closebang() owner.file = 'other.lua' end"}}},
      {"an owned box's closebang loads its owner at free",
       owns_child,
       "c",
       {"can't load other.lua while the script closes"},
       {{"child.lua", std::string(child_knows_owner) + "function closebang() owner.file = 'other.lua' end"}}},
      {"a finaliser has its owner free the box whose state closes",
       std::string(owns_child) +
           "function drop() getmetatable(child).__gc(child) print('dropped') end\n"
           "function go() child.file = 'child.lua' print(pcall(function() return child.autowatch end)) end",
       "g",
       {"dropped", " proxy of a freed object"},
       {{"child.lua", std::string(child_knows_owner) +
                          "keep = newproxy(true) getmetatable(keep).__gc = function() owner:call('drop') end"}}},
      {"a finaliser enters its closing owner",
       owns_child,
       "c",
       {"the script is closing"},
       {{"child.lua", std::string(child_knows_owner) +
                          "keep = newproxy(true) getmetatable(keep).__gc = function() owner:call('ping') end"}}},
      {"stale proxies never reach the object at their address", stale_uses, "g", {"refused 700", "kept 100"}},
      {"an owned box reloads its owner from its draw",
       owns_child,
       "kkk",
       {"child drew"},
       {{"child.lua", std::string(child_knows_owner) +
                          "function draw() owner.file = 'other.lua' print('child drew') end"}}},
      {"an owned box frees itself through its owner from its draw",
       std::string(owns_child) + "function drop() getmetatable(child).__gc(child) child = nil end",
       "kk",
       {"child drew"},
       {{"child.lua", std::string(child_knows_owner) + "function draw() owner:call('drop') print('child drew') end"}}},
      // The second tick enters the child's function alone: the child is let go while it runs.
      {"an owned box frees itself through its owner from a call the host makes",
       std::string(owns_child) + "function drop() getmetatable(child).__gc(child) child = nil end",
       "jjj",
       {"child ticked 2 direct"},
       {{"child.lua", std::string(child_knows_owner) +
                          "function tick() n = (n or 0) + 1\n"
                          "  print('child ticked ' .. n .. (debug.getinfo(2, 'S') and ' entry' or ' direct'))\n"
                          "  if n == 2 then owner:call('drop') end end"}}},
      {"finalisers make objects while the state closes",
       "local function chain(n)\n"
       "  local p = newproxy(true)\n"
       "  getmetatable(p).__gc = function() made = {zek.new('zek.lfo'), zek.new('zek.gl.lua')}\n"
       "    if n > 0 then keep = chain(n - 1) end end\n"
       "  return p\n"
       "end\n"
       "first = chain(12)",
       "rc",
       {}},
      {"an owned proxy loses its finaliser", "lost = zek.new('zek.lfo') debug.setmetatable(lost, nil)", "rc", {}},
  };
  for (auto &c : list) {
    c.files.push_back({"other.lua", "print('other loaded')"});
  }
  return list;
}

std::string run_case(const lifetime_case &c) {
  Session s;
  driven_box b(s);
  b.write("t.lua", c.script);
  for (const auto &[name, text] : c.files) b.write(name, text);
  if (!b.make()) return b.finish({});
  for (char e : c.events) b.event(e);
  std::vector<std::string> expect = c.expect;
  if (c.name.rfind("stale proxies", 0) == 0 && addresses_come_back()) expect.push_back("reused true");
  return b.finish(expect);
}

TEST(Lifetimes, HostileScriptsNeitherCorruptNorLeakTheHost) {
  std::vector<lifetime_case> all = cases();
  run_jobs(
      all.size(), [&](size_t i) { return run_case(all[i]); }, [&](size_t i) { return all[i].name; });
}

// ---- the reload family, fuzzed ----------------------------------------------------------------

// Pieces a script is made of, each safe alone; the fuzz puts random ones together and drives
// random events into them.
const char *const pieces[] = {
    // finalisers that call this, outlet, zek.new and this.file
    "k1 = newproxy(true) getmetatable(k1).__gc = function() this.file = 't.lua' end",
    "k2 = newproxy(true) getmetatable(k2).__gc = function() outlet(0, 'gc', this.autowatch) end",
    "k3 = newproxy(true) getmetatable(k3).__gc = function() made = zek.new('zek.lfo') made.freq = 3 end",
    "k4 = newproxy(true) getmetatable(k4).__gc = function() print(this.file, this:call('ping')) end",
    "k5 = newproxy(true) getmetatable(k5).__gc = function() local c = zek.new('zek.gl.lua') c.file = 'child.lua' end",
    // owned boxes that reload their owner, or have it free them
    "child = zek.new('zek.gl.lua') child.file = 'child.lua' child:call('own', this)\n"
    "function show() if child then outlet(0, 'child', child) end end",
    "function drop() if child then getmetatable(child).__gc(child) end end",
    "function go() if child then child.file = 'child.lua' end end",
    "function go2() if child then pcall(function() child:call('poke') end) end end",
    // objects kept and freed
    "lfos = {} for i = 1, 3 do lfos[i] = zek.new('zek.lfo') end",
    "function go2() for _, l in ipairs(lfos or {}) do getmetatable(l).__gc(l) pcall(function() l.freq = 1 end) end end",
    "function draw() collectgarbage() end",
};

const char *const child_scripts[] = {
    "function own(o) owner = o end function draw() owner.file = 't.lua' end",
    "function own(o) owner = o end function closebang() owner.file = 't.lua' end",
    "function own(o) owner = o end k = newproxy(true) getmetatable(k).__gc = function() owner:call('drop') end",
    "function own(o) owner = o end function poke() owner:call('drop') owner.file = 't.lua' end",
    "function own(o) owner = o end function draw() owner:call('drop') end",
    "function own(o) owner = o end k = newproxy(true) getmetatable(k).__gc = function() owner.file = 'u.lua' end",
};

std::string random_script(std::mt19937 &rng) {
  std::string text;
  for (const char *piece : pieces)
    if (rng() % 3 == 0) text += std::string(piece) + "\n";
  return text;
}

std::string run_sequence(size_t seed, std::string *shown) {
  std::mt19937 rng((unsigned)seed * 7919u + 17u);
  Session s;
  driven_box b(s);
  b.write("t.lua", random_script(rng));
  b.write("u.lua", random_script(rng));
  b.write("child.lua", child_scripts[rng() % std::size(child_scripts)]);
  if (!b.make()) return b.finish({});
  // Events: the box's own (g h r d k), and file work: s save t.lua anew, x delete it, n rename
  // u.lua over it, w let the watcher report (the box watches t.lua), C rewrite child.lua; F
  // frees the box (closebang, the close) and makes a new one from t.lua.
  const char events[] = "ghrdkghrdksxnwwCF";
  int count = 6 + (int)(rng() % 10);
  for (int i = 0; i < count; i++) {
    char e = events[rng() % (sizeof events - 1)];
    *shown += e;
    switch (e) {
    case 's': b.write("t.lua", random_script(rng)); break;
    case 'x': s.remove_file("t.lua"); break;
    case 'n': {
      b.write("u.lua", random_script(rng));
      std::string from = s.folder() + "u.lua", to = s.folder() + "t.lua";
      if (std::rename(from.c_str(), to.c_str()) != 0) b.problem("rename failed");
      break;
    }
    case 'w': s.run_for(60); break;
    case 'C': b.write("child.lua", child_scripts[rng() % std::size(child_scripts)]); break;
    case 'F':
      b.event('c');
      b.write("t.lua", random_script(rng)); // t.lua may have been deleted
      if (!b.make()) return b.finish({});
      break;
    default: b.event(e); break;
    }
  }
  // The box answers after all this: with its text gone, a saved one brings it back.
  b.write("t.lua", "");
  b.event('r');
  return b.finish({});
}

TEST(Lifetimes, FuzzedReloadsEndWithTheBoxAnsweringAndNothingLeft) {
  const size_t sequences = 40;
  run_jobs(
      sequences,
      [&](size_t i) {
        std::string events;
        std::string report = run_sequence(i, &events);
        return report.empty() ? report : "events " + events + "\n" + report;
      },
      [](size_t i) { return "sequence " + std::to_string(i); });
}

} // namespace
