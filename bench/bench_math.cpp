// bench_math.cpp: vec3.add and mat4.mult called from a script against the same arithmetic
// written in plain Lua, in the same interpreter; prints native time / plain-Lua time.
#include "math/math_modules.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>

#include "ratio.h"

namespace {

// runs[name](n) does n operations.
const char *const prelude = R"(
  local a3, b3 = {1.5, -2, 3}, {0.25, 4, -1}
  local ma = {2, 0.5, -1, 0, 1, 3, 0.25, 0, -2, 1, 4, 0, 5, -6, 7, 1}
  local mb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}

  local function lua_vec3_add(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end

  local function lua_mat4_mult(a, b)
    local r = {}
    for c = 0, 12, 4 do
      local b1, b2, b3, b4 = b[c + 1], b[c + 2], b[c + 3], b[c + 4]
      for row = 1, 4 do
        r[row + c] = a[row] * b1 + a[row + 4] * b2 + a[row + 8] * b3 + a[row + 12] * b4
      end
    end
    return r
  end

  local add, mult = vec3.add, mat4.mult
  -- Every result is stored where the script could see it, so that no form gets away without
  -- making its table (LuaJIT would otherwise sink the plain-Lua allocations).
  kept = nil
  runs = {
    native_vec3_add = function(n) for i = 1, n do kept = add(a3, b3) end end,
    lua_vec3_add = function(n) for i = 1, n do kept = lua_vec3_add(a3, b3) end end,
    native_mat4_mult = function(n) for i = 1, n do kept = mult(ma, mb) end end,
    lua_mat4_mult = function(n) for i = 1, n do kept = lua_mat4_mult(ma, mb) end end,
  }
)";

// Both the n handed to the script function and the factor in SetItemsProcessed come from this
// constant, so the reported rate stays per operation when it changes.
constexpr int batch = 1000; // operations per benchmark iteration

// The caller owns the returned state and must close it; nullptr means that the prelude failed and
// the state is already closed. The modules are opened before the prelude runs because it reads
// vec3.add and mat4.mult into locals at load time.
lua_State *make_state() {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  open_math_modules(L);
  lua_settop(L, 0);
  if (luaL_dostring(L, prelude) != 0) {
    // The message belongs to the state, so it is printed before the state is closed.
    std::fprintf(stderr, "bench_math: %s\n", lua_tostring(L, -1));
    lua_close(L);
    return nullptr;
  }
  return L;
}

// Each call builds its own state outside the timed loop, so the garbage of one form is never
// collected during another's measurement.
void run_script(benchmark::State &state, const char *name) {
  lua_State *L = make_state();
  if (!L) {
    state.SkipWithError("script failed");
    return;
  }
  lua_getglobal(L, "runs");
  lua_getfield(L, -1, name);
  // The stack now holds runs at 1 and the function at 2. lua_pcall consumes the function it calls,
  // so each iteration pushes a copy of slot 2 and the stack is back to two entries after a
  // successful call.
  int fn = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, fn);
    lua_pushinteger(L, batch);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  lua_close(L);
}

// BENCHMARK registers these under their C++ names, and the ratios in main look them up by the same
// strings, so a rename has to be made in both places.
void native_vec3_add(benchmark::State &state) { run_script(state, "native_vec3_add"); }
void lua_vec3_add(benchmark::State &state) { run_script(state, "lua_vec3_add"); }
void native_mat4_mult(benchmark::State &state) { run_script(state, "native_mat4_mult"); }
void lua_mat4_mult(benchmark::State &state) { run_script(state, "lua_mat4_mult"); }

BENCHMARK(native_vec3_add);
BENCHMARK(lua_vec3_add);
BENCHMARK(native_mat4_mult);
BENCHMARK(lua_mat4_mult);

} // namespace

int main(int argc, char **argv) {
  return run_benchmarks_with_ratios(argc, argv,
                                    {{"vec3.add / the same in plain Lua", "native_vec3_add", "lua_vec3_add", 1.0},
                                     {"mat4.mult / the same in plain Lua", "native_mat4_mult", "lua_mat4_mult"}});
}
