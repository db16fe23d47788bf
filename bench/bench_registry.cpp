// bench_registry.cpp: a notification into a script listener, and zek.gl.support reads.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "object/zek_gl_lua.h"
#include "ratio.h"
#include "support/session.h"
#include "video/render_context.h"

namespace {

Session &session() {
  static Session *s = new Session; // lives to the end of the process
  return *s;
}

// The globals keep the notifier, the listener and the prebuilt event reachable from Lua between
// runs. The two read functions have the same loop and differ only in the table they index, so
// their times can be compared directly.
const char *script = "count = 0\n"
                     "function heard(e) count = count + 1 end\n"
                     "notifier = zek.new('zek.notifier', 'bench_src')\n"
                     "l = zek.listener('bench_src', heard)\n"
                     "event = {subjectname = 'bench_src', eventname = 'modified', args = {'freq', 2}}\n"
                     "function support_reads(k) local s = zek.gl.support for i = 1, k do local v = s.texture_units end end\n"
                     "function plain_reads(k) local t = {texture_units = 8} for i = 1, k do local v = t.texture_units end end\n";

// The first call writes the script and loads it in a box; later calls return the same state, so
// the benchmarks share its globals. The file has to be written before the box that names it is
// made.
lua_State *script_state() {
  static lua_State *L = [] {
    session().write_file("bench_registry.lua", script);
    void *box = tavo::make_box("zek.gl.lua @file bench_registry.lua");
    return ((t_zek_gl_lua *)tavo_zek_obex_zekob_get(box))->lua;
  }();
  return L;
}

// What an attribute change sends: the event, then the attribute's name and value.
void notification_to_listener(benchmark::State &state) {
  // Called for its effect, not its result: loading the script creates the notifier that the next
  // line looks up by name.
  script_state();
  void *notifier = zek_object_findregistered(gensym("bench_src"));
  symbol *event = gensym("modified");
  // The same name and value as in the script's prebuilt event, which the baseline passes.
  atom args[2];
  tavo_atom_setsym(&args[0], gensym("freq"));
  tavo_atom_setfloat(&args[1], 2);
  for (auto _ : state) zek_object_notify_atoms(notifier, event, 2, args);
}
BENCHMARK(notification_to_listener);

void pcall_with_prebuilt_event(benchmark::State &state) {
  lua_State *L = script_state();
  for (auto _ : state) {
    lua_getglobal(L, "heard");
    lua_getglobal(L, "event");
    // A successful call leaves nothing on the stack, and a failed one leaves its error message,
    // popped here so that the stack stays level over many iterations.
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  }
}
BENCHMARK(pcall_with_prebuilt_event);

// Looping inside Lua spreads the cost of one lua_pcall over many reads. The printout divides by
// this count: 50000 ns an iteration would be 50 ns a read.
const int reads_per_run = 1000;

void read_loop(benchmark::State &state, const char *fn) {
  lua_State *L = script_state();
  // Made once and shared by both read benchmarks, but made current on each entry, before any
  // timing.
  static tavo::RenderContext *c = tavo::render_context_new("bench_support", 16, 16);
  if (!c || !c->make_current()) {
    state.SkipWithError("no render context");
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, reads_per_run);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  }
}
void support_texture_units(benchmark::State &state) { read_loop(state, "support_reads"); }
void plain_table_field(benchmark::State &state) { read_loop(state, "plain_reads"); }
BENCHMARK(support_texture_units);
BENCHMARK(plain_table_field);

} // namespace

int main(int argc, char **argv) {
  bench_times t;
  run_benchmarks_with_ratios(
      argc, argv,
      {{"notification into a listener's function / lua_pcall of it with a prebuilt event",
        "notification_to_listener", "pcall_with_prebuilt_event", 3.0},
       {"zek.gl.support.texture_units / a plain table's field", "support_texture_units", "plain_table_field"}},
      &t);
  std::printf("notification into a listener: %.0f ns; lua_pcall with a prebuilt event: %.0f ns (minima)\n",
              t.min("notification_to_listener"), t.min("pcall_with_prebuilt_event"));
  std::printf("zek.gl.support.texture_units: %.1f ns a read; plain table field: %.1f ns (minima)\n",
              t.min("support_texture_units") / reads_per_run, t.min("plain_table_field") / reads_per_run);
  return 0;
}
