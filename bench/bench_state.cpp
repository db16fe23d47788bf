// bench_state.cpp: the cost of building one complete script state, against a bare Lua state
// with the gl enumerant tables (at most 2x: what every state must build anyway).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>

#include "ratio.h"

#include "core/host.h"
#include "bridge/zek_module.h"
#include "gl/gl_internal.h"
#include "math/math_modules.h"
#include "object/zek_gl_lua.h"
#include "bridge/zek_gl_module.h"
#include "runtime/state_alloc.h"

static t_zek_gl_lua *render_object() {
  static t_zek_gl_lua *x = [] {
    tavo::start({[](tavo::console_level, const std::string &) {}, {}, {}});
    zek_gl_lua_class_init();
    return (t_zek_gl_lua *)zek_object_new(gensym("zek_gl_lua"), _zek_sym_nothing);
  }();
  return x;
}

// Both sides alike: a state from the same allocator as a script's, its collector stopped
// while the libraries open, as the complete state's is while it is built.
static lua_State *bare_with_libs() {
  lua_State *L = new_script_state();
  lua_gc(L, LUA_GCSTOP, 0);
  luaL_openlibs(L);
  return L;
}

static void bare_state(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *L = bare_with_libs();
    lua_gc(L, LUA_GCRESTART, 0);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(bare_state);

// What each module adds to a bare state, to see where construction time goes.
template <int (*open)(lua_State *)> static void bare_state_plus(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *L = bare_with_libs();
    open(L);
    lua_gc(L, LUA_GCRESTART, 0);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(bare_state_plus<open_gl_module>)->Name("plus_gl");
BENCHMARK(bare_state_plus<open_glu_module>)->Name("plus_glu");
BENCHMARK(bare_state_plus<open_zek_module>)->Name("plus_zek");
BENCHMARK(bare_state_plus<open_math_modules>)->Name("plus_math");

// The two enumerant tables alone, as the gl module builds them: what every state pays for
// them, whatever else gets cheaper.
static int open_enum_tables(lua_State *L) {
  open_gl_enum_tables(L);
  return 0;
}
BENCHMARK(bare_state_plus<open_enum_tables>)->Name("plus_enum_tables");

// zek.gl hangs under the zek module: measured on top of it, its own share against plus_zek.
static int open_zek_and_zek_gl(lua_State *L) {
  open_zek_module(L);
  lua_settop(L, 0);
  return open_zek_gl(L);
}
BENCHMARK(bare_state_plus<open_zek_and_zek_gl>)->Name("plus_zek_gl");

static void complete_state(benchmark::State &state) {
  t_zek_gl_lua *x = render_object();
  for (auto _ : state) {
    lua_close(x->lua);
    build_lua_state(x);
    benchmark::DoNotOptimize(x->lua);
  }
}
BENCHMARK(complete_state);

int main(int argc, char **argv) {
  bench_times t;
  run_benchmarks_with_ratios(argc, argv,
                             {{"complete state / (bare state with the enum tables), the least a state costs",
                               "complete_state", "plus_enum_tables", 2.0},
                              {"complete state / bare state with the standard libraries", "complete_state",
                               "bare_state"},
                              {"bare state with the enum tables / bare state", "plus_enum_tables", "bare_state"}},
                             &t);
  std::printf("complete state: %.1f us per state (minimum)\n", t.min("complete_state") / 1000.0);
  // The rows add up: the bare state plus what each module adds, against the complete state.
  // What is left over is the rest of the build (globals, the proxy of this, the entries).
  double sum = t.min("bare_state");
  std::printf("bare state %.1f us", sum / 1000.0);
  for (const char *m : {"plus_gl", "plus_glu", "plus_zek", "plus_math"}) {
    double d = t.min(m) - t.min("bare_state");
    sum += d;
    std::printf(" + %s %.1f", m + 5, d / 1000.0);
  }
  double zek_gl = t.min("plus_zek_gl") - t.min("plus_zek");
  sum += zek_gl;
  std::printf(" + zek.gl %.1f", zek_gl / 1000.0);
  std::printf(" = %.1f us; the rest of the build %.1f us\n", sum / 1000.0, (t.min("complete_state") - sum) / 1000.0);
  // The gl row holds the enum tables; their share of a complete state, of minima and of medians.
  double enums_min = t.min("plus_enum_tables") - t.min("bare_state");
  double enums_median = t.median("plus_enum_tables") - t.median("bare_state");
  std::printf("enum tables %.1f us (%.0f %% of the complete state); median %.1f us (%.0f %%)\n", enums_min / 1000.0,
              100.0 * enums_min / t.min("complete_state"), enums_median / 1000.0,
              100.0 * enums_median / t.median("complete_state"));
  return 0;
}
