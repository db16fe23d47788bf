// bench_patch.cpp: opening a patch of N script boxes, and a frame of them, per box for N = 10, 100, 1000.
//
// Each box is a zek.gl.lua box with a Lua state of its own. The figures: time and memory to
// open (make and free) a patch, per box, at 1000 boxes against 10 (flat: at most 1.5); a
// frame's time per box; and a whole box (its wrapper, render object, state, file search and
// load, outlets, freeing) against a bare Lua state with the standard libraries and the gl
// enumerant tables, the least a script state costs. The state build alone against that
// floor (at most 2) is bench_state's figure.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "ratio.h"

#include "core/host.h"
#include "gl/gl_internal.h"
#include "run/patch_set.h"
#include "runtime/state_alloc.h"
#include "video/render_context.h"

namespace {

const char *script = "count = 0\nfunction draw() count = count + 1 end\nfunction bump() count = count + 1 end\n";

void start_host() {
  static bool started = [] {
    char dir[] = "/tmp/bench-patch-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::ofstream(std::string(dir) + "/box.lua") << script;
    tavo::start({[](tavo::console_level level, const std::string &line) {
                   if (level == tavo::console_level::error) std::fprintf(stderr, "error: %s\n", line.c_str());
                 },
                 {dir},
                 {TAVO_EXTERNALS_DIR}});
    return true;
  }();
  (void)started;
}

tavo::run::patch_text patch_of(int n) {
  std::string text = "ctx: zek.gl.render bench @size 64 64\n";
  for (int i = 0; i < n; i++) text.append("s").append(std::to_string(i)).append(": zek.gl.lua bench @file box.lua\n");
  tavo::run::patch_text p;
  std::vector<tavo::run::patch_error> errors;
  tavo::run::parse_patch(text, &p, &errors);
  return p;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

std::map<int, double> bytes_per_box; // by N, from the latest measure

void open_patch(benchmark::State &state) {
  start_host();
  const int n = int(state.range(0));
  tavo::run::patch_text p = patch_of(n);
  for (auto _ : state) {
    tavo::run::patch_set set;
    size_t before = heap_in_use();
    if (!set.apply(p).empty()) state.SkipWithError("the patch has errors");
    state.PauseTiming();
    bytes_per_box[n] = (double(heap_in_use()) - double(before)) / n;
    state.ResumeTiming();
    set.clear();
  }
  state.counters["bytes_per_box"] = bytes_per_box[n];
}
BENCHMARK(open_patch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void frame(benchmark::State &state) {
  start_host();
  const int n = int(state.range(0));
  tavo::run::patch_set set;
  set.apply(patch_of(n));
  tavo::RenderContext *ctx = tavo::RenderContext::of(set.box("ctx"));
  for (auto _ : state)
    if (!ctx || !ctx->render()) state.SkipWithError("no render pass");
}
BENCHMARK(frame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor of one box's state: a bare state, its standard libraries and the enum tables.
void bare_state_with_enums(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *L = new_script_state();
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    open_gl_enum_tables(L);
    lua_gc(L, LUA_GCRESTART, 0);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(bare_state_with_enums)->Unit(benchmark::kMicrosecond);

// One whole script box made and freed, into a context that is there already: a box's own
// cost, without the context a patch of few boxes spreads over them.
void one_box(benchmark::State &state) {
  start_host();
  // Its own context name: the patches measured alongside make theirs.
  static void *context = tavo::make_box("zek.gl.render one @size 64 64");
  if (!context) state.SkipWithError("no context");
  std::vector<atom> args = tavo::parse_atoms("one @file box.lua");
  symbol *name = gensym("zek.gl.lua");
  for (auto _ : state) {
    void *b = tavo::make_box(name, args);
    if (!b) state.SkipWithError("no box");
    tavo::free_box(b);
  }
}
BENCHMARK(one_box)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  bench_times t;
  run_benchmarks_with_ratios(argc, argv,
                             {{"one whole box / bare state with the enum tables", "one_box", "bare_state_with_enums"}},
                             &t);
  // Each figure only when its benchmarks ran (a --benchmark_filter may leave some out).
  auto ran = [&](const char *name, std::initializer_list<int> ns) {
    for (int n : ns)
      if (!t.has(std::string(name) + "/" + std::to_string(n))) return false;
    return true;
  };
  auto per_box_min = [&](const char *name, int n) { return t.min(std::string(name) + "/" + std::to_string(n)) / n; };
  auto per_box_median = [&](const char *name, int n) {
    return t.median(std::string(name) + "/" + std::to_string(n)) / n;
  };
  for (int n : {10, 100, 1000})
    if (ran("open_patch", {n}) && ran("frame", {n}))
      std::printf("N = %4d: open %.1f us per box (min), %.1f (median); frame %.2f us per box (min), %.2f (median); "
                  "%.0f bytes per box\n",
                  n, per_box_min("open_patch", n) / 1000, per_box_median("open_patch", n) / 1000,
                  per_box_min("frame", n) / 1000, per_box_median("frame", n) / 1000, bytes_per_box[n]);
  if (ran("open_patch", {10, 1000})) {
    print_figure("open per box, N = 1000 / N = 10", per_box_min("open_patch", 1000) / per_box_min("open_patch", 10),
                 per_box_median("open_patch", 1000) / per_box_median("open_patch", 10), 1.5);
    if (bytes_per_box[10] > 0)
      print_figure("memory per box, N = 1000 / N = 10", bytes_per_box[1000] / bytes_per_box[10],
                   bytes_per_box[1000] / bytes_per_box[10], 1.5);
  }
  if (ran("frame", {10, 1000}))
    print_figure("frame per box, N = 1000 / N = 10", per_box_min("frame", 1000) / per_box_min("frame", 10),
                 per_box_median("frame", 1000) / per_box_median("frame", 10), 1.5);
  if (t.has("bare_state_with_enums"))
    for (int n : {100, 1000})
      if (ran("open_patch", {n}))
        print_figure(("open per box (N = " + std::to_string(n) + ") / bare state with the enum tables").c_str(),
                     per_box_min("open_patch", n) / t.min("bare_state_with_enums"),
                     per_box_median("open_patch", n) / t.median("bare_state_with_enums"));
  return 0;
}
