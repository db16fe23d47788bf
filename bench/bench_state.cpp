// bench_state.cpp: the cost of building one complete script state, against a bare Lua state.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>

#include "ratio.h"

#include "core/host.h"
#include "bridge/zek_module.h"
#include "gl/gl_internal.h"
#include "math/math_modules.h"
#include "object/zek_gl_lua.h"

static t_zek_gl_lua *render_object() {
  static t_zek_gl_lua *x = [] {
    tavo::start({[](tavo::console_level, const std::string &) {}, {}, {}});
    zek_gl_lua_class_init();
    return (t_zek_gl_lua *)zek_object_new(gensym("zek_gl_lua"), _zek_sym_nothing);
  }();
  return x;
}

static void bare_state(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(bare_state);

// What each module adds to a bare state, to see where construction time goes.
template <int (*open)(lua_State *)> static void bare_state_plus(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    open(L);
    benchmark::DoNotOptimize(L);
    lua_close(L);
  }
}
BENCHMARK(bare_state_plus<open_gl_module>);
BENCHMARK(bare_state_plus<open_glu_module>);
BENCHMARK(bare_state_plus<open_zek_module>);
BENCHMARK(bare_state_plus<open_math_modules>);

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
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter({{"complete state / bare luaL_newstate + luaL_openlibs", "complete_state",
                            "bare_state"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("complete state: %.1f us per state\n", reporter.time_of("complete_state") / 1000.0);
  return 0;
}
