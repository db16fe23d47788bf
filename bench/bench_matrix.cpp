// bench_matrix.cpp: a row of a matrix read and written with m[r], against copying a table of as
// many numbers in a Lua loop.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

#include "ratio.h"

#include "core/host.h"
#include "object/zek_gl_lua.h"

namespace {

// A render object's own script state with a 640 x 480 matrix of 4 planes of char, a table of
// one row's 2560 numbers, and the four functions measured.
lua_State *state() {
  static lua_State *L = [] {
    tavo::start({[](tavo::console_level, const std::string &) {}, {}, {}});
    zek_gl_lua_class_init();
    auto *x = (t_zek_gl_lua *)zek_object_new(gensym("zek_gl_lua"), _zek_sym_nothing);
    lua_State *s = x->lua;
    const char *setup = R"(
      m = zek.matrix(4, 'char', 640, 480)
      src, dst = {}, {}
      for i = 1, 640 * 4 do src[i] = i % 256 dst[i] = 0 end
      m[7] = src
      function read_row() return m[7] end
      function copy_table() local t = {} for i = 1, 2560 do t[i] = src[i] end return t end
      function write_row() m[7] = src end
      function copy_into_table() for i = 1, 2560 do dst[i] = src[i] end end
      assert(#read_row() == 2560 and read_row()[2560] == 0 and read_row()[5] == 5)
    )";
    if (luaL_dostring(s, setup) != 0) {
      std::fprintf(stderr, "bench_matrix: %s\n", lua_tostring(s, -1));
      std::exit(1);
    }
    return s;
  }();
  return L;
}

void call_global(benchmark::State &st, const char *name) {
  lua_State *L = state();
  for (auto _ : st) {
    lua_getglobal(L, name);
    lua_call(L, 0, 0);
  }
}

void read_row(benchmark::State &st) { call_global(st, "read_row"); }
void copy_table(benchmark::State &st) { call_global(st, "copy_table"); }
void write_row(benchmark::State &st) { call_global(st, "write_row"); }
void copy_into_table(benchmark::State &st) { call_global(st, "copy_into_table"); }
BENCHMARK(read_row);
BENCHMARK(copy_table);
BENCHMARK(write_row);
BENCHMARK(copy_into_table);

} // namespace

int main(int argc, char **argv) {
  return run_benchmarks_with_ratios(argc, argv,
                                    {{"m[r] read of 2560 numbers / Lua copy into a new table", "read_row",
                                      "copy_table", 0.5},
                                     {"m[r] = t write of 2560 numbers / Lua copy into a table", "write_row",
                                      "copy_into_table", 0.5}});
}
