// bench_object.cpp: messages through the box into a script, outlet() out of it, and a reload.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <string>

#include "gl/gl_internal.h"
#include "object/zek_gl_lua.h"
#include "ratio.h"
#include "runtime/state_alloc.h"
#include "support/session.h"
#include "host/zeklib.h"

namespace {

Session &session() {
  static Session *s = new Session; // lives to the end of the process
  return *s;
}

const char *script = "function foo(a, b, c) n = (n or 0) + a end\n"
                     "function out(k) for i = 1, k do outlet(0, 'set', 5) end end\n"
                     "function native(k) local f = empty for i = 1, k do f(0, 'set', 5) end end\n";

void *script_box() {
  static void *box = [] {
    session().write_file("bench.lua", script);
    // Made by the host directly: the session would connect a recorder to every outlet,
    // and outlet() would measure the recorder's growing list instead of the patch.
    void *b = tavo::make_box("zek.gl.lua @file bench.lua");
    void *sink = tavo::make_box("zek.gl.lua");
    tavo::connect(b, 0, sink, 0);
    return b;
  }();
  return box;
}

lua_State *state_of(void *box) { return ((t_zek_gl_lua *)tavo_zek_obex_zekob_get(box))->lua; }

int empty_native(lua_State *) { return 0; }

void call_through_box(benchmark::State &state) {
  void *box = script_box();
  std::vector<atom> args = {sym_atom("foo"), long_atom(1), float_atom(2.5), sym_atom("bar")};
  symbol *call = gensym("call");
  for (auto _ : state) tavo::send_anything(box, call, args);
}
BENCHMARK(call_through_box);

void call_with_lua_pcall(benchmark::State &state) {
  lua_State *L = state_of(script_box());
  for (auto _ : state) {
    lua_getglobal(L, "foo");
    lua_pushinteger(L, 1);
    lua_pushnumber(L, 2.5);
    lua_pushstring(L, "bar");
    if (lua_pcall(L, 3, 0, 0) != 0) lua_pop(L, 1);
  }
}
BENCHMARK(call_with_lua_pcall);

const int calls_per_run = 1000;

void lua_loop(benchmark::State &state, const char *fn) {
  lua_State *L = state_of(script_box());
  lua_pushcfunction(L, empty_native);
  lua_setglobal(L, "empty");
  for (auto _ : state) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, calls_per_run);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
  }
}
void outlet_set_5(benchmark::State &state) { lua_loop(state, "out"); }
void empty_native_function(benchmark::State &state) { lua_loop(state, "native"); }
BENCHMARK(outlet_set_5);
BENCHMARK(empty_native_function);

std::string script_of_200_lines() {
  std::string text = "function script_load() loaded = true end\n";
  for (int i = 1; i < 200; i++)
    text += "function f" + std::to_string(i) + "(x) return x * " + std::to_string(i) + " + 1 end\n";
  return text;
}

// What Lua alone needs for the same script: a bare state from the same allocator as a
// script's, the text compiled and run.
template <bool with_enum_tables> void lua_alone(benchmark::State &state) {
  std::string text = script_of_200_lines();
  for (auto _ : state) {
    lua_State *L = new_script_state();
    if (with_enum_tables) lua_gc(L, LUA_GCSTOP, 0); // as a script's state is built
    luaL_openlibs(L);
    if (with_enum_tables) {
      open_gl_enum_tables(L);
      lua_settop(L, 0);
      lua_gc(L, LUA_GCRESTART, 0);
    }
    if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) state.SkipWithError("script failed");
    lua_close(L);
  }
}
void lua_alone_200_lines(benchmark::State &state) { lua_alone<false>(state); }
BENCHMARK(lua_alone_200_lines);
// The same with the gl module's two enum tables, which every state builds, made with the
// collector stopped as in a script's state: the least a reload can cost.
void lua_alone_200_lines_and_enum_tables(benchmark::State &state) { lua_alone<true>(state); }
BENCHMARK(lua_alone_200_lines_and_enum_tables);

void reload_200_lines(benchmark::State &state) {
  static void *box = [] {
    session().write_file("reload.lua", script_of_200_lines());
    return session().make_box("zek.gl.lua @autowatch 0 @file reload.lua");
  }();
  std::vector<atom> file = {sym_atom("reload.lua")};
  for (auto _ : state) {
    tavo::send_anything(box, gensym("file"), file);
    tavo::run_pending();
  }
}
BENCHMARK(reload_200_lines);

} // namespace

int main(int argc, char **argv) {
#ifdef LUAJIT_VERSION
  const double call_goal = 2.0;
#else
  const double call_goal = 1.6;
#endif
  bench_times t;
  run_benchmarks_with_ratios(
      argc, argv,
      {{"call foo 1 2.5 bar through the box / lua_pcall from C", "call_through_box", "call_with_lua_pcall",
        call_goal},
       {"outlet(0, 'set', 5) into a box / an empty native function", "outlet_set_5", "empty_native_function"},
       {"reload of a 200-line script / Lua alone: bare state, compile, run", "reload_200_lines",
        "lua_alone_200_lines", 1.2},
       {"Lua alone with the enum tables / Lua alone (the least a reload costs)",
        "lua_alone_200_lines_and_enum_tables", "lua_alone_200_lines"}},
      &t);
  std::printf("reload of a 200-line script: %.1f us; Lua alone, bare state: %.1f us (minima)\n",
              t.min("reload_200_lines") / 1000.0, t.min("lua_alone_200_lines") / 1000.0);
  return 0;
}
