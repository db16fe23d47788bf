// bench_gl.cpp: the cost of the gl bindings: a vertex call against an empty native function,
// a name argument against a number, and a scripted frame against the same calls from C.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/scene_frame.h"
#include "ratio.h"

#include "gl/gl_internal.h"
#include "support/gl_test_context.h"

namespace {

constexpr int CALLS = 1000;        // calls per iteration of the call benchmarks
constexpr int FRAME_PAIRS = 30000; // colour and vertex pairs in a frame

int empty_native(lua_State *) { return 0; }

// A state with gl and an empty native function `empty`, current context made once.
lua_State *bench_state() {
  static lua_State *L = [] {
    std::string why;
    if (!make_gl_test_context_current(&why)) {
      std::fprintf(stderr, "no OpenGL context: %s\n", why.c_str());
      std::exit(1);
    }
    lua_State *s = luaL_newstate();
    luaL_openlibs(s);
    open_gl_module(s);
    lua_register(s, "empty", empty_native);
    lua_settop(s, 0);
    return s;
  }();
  return L;
}

// Compiles chunk, which must define the global function `run`, and times calls of run.
// The call loops keep the function in a local, as scripts do in hot loops, so that what
// differs between two loops is the call itself.
void time_script(benchmark::State &state, const char *chunk) {
  lua_State *L = bench_state();
  if (luaL_dostring(L, chunk) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_settop(L, 0);
    return;
  }
  for (auto _ : state) {
    lua_getglobal(L, "run");
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_settop(L, 0);
      break;
    }
  }
}

const char *const VERTEX_LOOP = R"(
  function run()
    local vertex, x, y, z = gl.Vertex, 0.25, 0.5, 0.75
    for i = 1, 1000 do vertex(x, y, z) end
  end)";

const char *const EMPTY_LOOP = R"(
  function run()
    local empty, x, y, z = empty, 0.25, 0.5, 0.75
    for i = 1, 1000 do empty(x, y, z) end
  end)";

// Vertices go into a primitive, as in a script; the rasterizer discards them so that the
// measure is the call, not the drawing.
void vertex_call(benchmark::State &state) {
  bench_state();
  glEnable(GL_RASTERIZER_DISCARD);
  glBegin(GL_POINTS);
  time_script(state, VERTEX_LOOP);
  glEnd();
  glDisable(GL_RASTERIZER_DISCARD);
  glFinish();
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(vertex_call);

// The OpenGL call alone, from C, in the same kind of primitive.
void vertex_from_c(benchmark::State &state) {
  bench_state();
  glEnable(GL_RASTERIZER_DISCARD);
  glBegin(GL_POINTS);
  const double v[3] = {0.25, 0.5, 0.75};
  for (auto _ : state)
    for (int i = 0; i < CALLS; i++) {
      benchmark::DoNotOptimize(v);
      glVertex3dv(v);
    }
  glEnd();
  glDisable(GL_RASTERIZER_DISCARD);
  glFinish();
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(vertex_from_c);

void empty_native_call(benchmark::State &state) {
  time_script(state, EMPTY_LOOP);
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(empty_native_call);

void enable_by_name(benchmark::State &state) {
  time_script(state, "function run() local enable = gl.Enable for i = 1, 1000 do enable('DEPTH_TEST') end end");
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(enable_by_name);

void enable_by_number(benchmark::State &state) {
  time_script(state, "function run() local enable = gl.Enable for i = 1, 1000 do enable(2929) end end");
  state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(enable_by_number);

// A 512 x 512 colour buffer for the scene, as a window would be; the test context's own
// framebuffer is much smaller and would hide the cost of filling triangles.
constexpr int SCENE_SIZE = 512;

void bind_scene_framebuffer() {
  static GLuint fbo = [] {
    auto gen_fb = (PFNGLGENFRAMEBUFFERSPROC)eglGetProcAddress("glGenFramebuffers");
    auto bind_fb = (PFNGLBINDFRAMEBUFFERPROC)eglGetProcAddress("glBindFramebuffer");
    auto gen_rb = (PFNGLGENRENDERBUFFERSPROC)eglGetProcAddress("glGenRenderbuffers");
    auto bind_rb = (PFNGLBINDRENDERBUFFERPROC)eglGetProcAddress("glBindRenderbuffer");
    auto storage = (PFNGLRENDERBUFFERSTORAGEPROC)eglGetProcAddress("glRenderbufferStorage");
    auto attach = (PFNGLFRAMEBUFFERRENDERBUFFERPROC)eglGetProcAddress("glFramebufferRenderbuffer");
    if (!gen_fb || !bind_fb || !gen_rb || !bind_rb || !storage || !attach) {
      std::fprintf(stderr, "no framebuffer objects\n");
      std::exit(1);
    }
    GLuint f = 0, rb = 0;
    gen_fb(1, &f);
    bind_fb(GL_FRAMEBUFFER, f);
    gen_rb(1, &rb);
    bind_rb(GL_RENDERBUFFER, rb);
    storage(GL_RENDERBUFFER, GL_RGBA8, SCENE_SIZE, SCENE_SIZE);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    return f;
  }();
  auto bind_fb = (PFNGLBINDFRAMEBUFFERPROC)eglGetProcAddress("glBindFramebuffer");
  bind_fb(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, SCENE_SIZE, SCENE_SIZE);
}

// One frame: clear, 10,000 triangles on a 100 x 100 grid, each corner with its colour, then
// wait for the drawing. The script and the C loop make the same calls. The triangles' side
// is the benchmark's argument in thousandths of the frame's half width: 0 makes every
// triangle a point (nothing to fill, the calls alone), 15 makes them about 4 pixels a side.
// The script side is the peers' scene.lua, so both measure the same frame.
const char *const FRAME_SCRIPT = "dofile('" ZEK_BENCH_DIR "/peers/scene.lua') function run() frame(side) end";

// The same frame written without locals: two table lookups before every call.
const char *const FRAME_SCRIPT_FIELDS = R"(
  function run()
    local s = side
    gl.Clear("COLOR_BUFFER_BIT")
    gl.Begin("TRIANGLES")
    for row = 0, 99 do
      local y = row * 0.02 - 1
      for col = 0, 99 do
        local x = col * 0.02 - 1
        gl.Color(1, 0, 0)
        gl.Vertex(x, y, 0)
        gl.Color(0, 1, 0)
        gl.Vertex(x + s, y, 0)
        gl.Color(0, 0, 1)
        gl.Vertex(x, y + s, 0)
      end
    end
    gl.End()
    gl.Finish()
  end)";

double side_of(const benchmark::State &state) { return state.range(0) / 1000.0; }

void frame_script(benchmark::State &state) {
  lua_State *L = bench_state();
  bind_scene_framebuffer();
  lua_pushnumber(L, side_of(state));
  lua_setglobal(L, "side");
  time_script(state, FRAME_SCRIPT);
  state.SetItemsProcessed(state.iterations() * FRAME_PAIRS);
}
BENCHMARK(frame_script)->Arg(0)->Arg(15)->Unit(benchmark::kMicrosecond);

void frame_script_fields(benchmark::State &state) {
  lua_State *L = bench_state();
  bind_scene_framebuffer();
  lua_pushnumber(L, side_of(state));
  lua_setglobal(L, "side");
  time_script(state, FRAME_SCRIPT_FIELDS);
  state.SetItemsProcessed(state.iterations() * FRAME_PAIRS);
}
BENCHMARK(frame_script_fields)->Arg(0)->Arg(15)->Unit(benchmark::kMicrosecond);

void frame_native(benchmark::State &state) {
  bench_state();
  bind_scene_framebuffer();
  const double s = side_of(state);
  for (auto _ : state) scene_frame(s);
  state.SetItemsProcessed(state.iterations() * FRAME_PAIRS);
}
BENCHMARK(frame_native)->Arg(0)->Arg(15)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
#ifdef LUAJIT_VERSION
  const double frame_goal = 1.3, share_goal = 0.3;
#else
  const double frame_goal = 2.0, share_goal = 0.7;
#endif
  bench_times t;
  run_benchmarks_with_ratios(
      argc, argv,
      {{"gl.Vertex(x, y, z) / empty native function", "vertex_call", "empty_native_call"},
       {"(gl.Vertex - glVertex3dv from C) / empty native function", "vertex_call", "empty_native_call", 0,
        "vertex_from_c"},
       {"gl.Enable(\"DEPTH_TEST\") / gl.Enable(2929)", "enable_by_name", "enable_by_number", 1.5},
       {"frame of 30,000 gl.Color + gl.Vertex, points, script / C", "frame_script/0", "frame_native/0",
        frame_goal},
       {"the same frame, triangles of 4 pixels, script / C", "frame_script/15", "frame_native/15", frame_goal},
       {"the frame of points calling through gl.Color and gl.Vertex fields / C", "frame_script_fields/0",
        "frame_native/0"},
       {"the frame of triangles calling through fields / C", "frame_script_fields/15", "frame_native/15"}},
      &t);
  // How a gl.Vertex call divides: the Lua call of a native function, OpenGL's own work, and
  // what the binding adds (argument reading and tests). The binding's share is the last
  // in units of the first; no binding of a classic native function goes below 0.
  if (t.has("vertex_call") && t.has("vertex_from_c") && t.has("empty_native_call")) {
    auto share = [&](auto of) {
      double e = of("empty_native_call");
      return (of("vertex_call") - of("vertex_from_c") - e) / e;
    };
    print_figure("gl.Vertex's binding share: (gl.Vertex - glVertex3dv from C - empty call) / empty call",
                 share([&](const char *n) { return t.min(n); }), share([&](const char *n) { return t.median(n); }),
                 share_goal);
    double call = t.min("empty_native_call") / CALLS, gl = t.min("vertex_from_c") / CALLS,
           total = t.min("vertex_call") / CALLS;
    std::printf("gl.Vertex (minima): %.1f ns = Lua call %.1f + OpenGL %.1f + binding %.1f\n", total, call, gl,
                total - call - gl);
  }
  for (const char *side : {"0", "15"}) {
    std::string s = side;
    if (t.has("frame_script/" + s))
      std::printf("per pair, side %s: script %.3f us, C %.3f us (minima)\n", side,
                  t.min("frame_script/" + s) / FRAME_PAIRS / 1000, t.min("frame_native/" + s) / FRAME_PAIRS / 1000);
  }
  lua_close(bench_state());
  return 0;
}
