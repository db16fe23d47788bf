// bench_mesh.cpp: a frame of a million points from a zek.gl.mesh, against C drawing the same
// buffer with the same state, and against the script drawing them through client arrays.
//
//   mesh_frame      a render pass of a context whose one drawable is a zek.gl.mesh holding
//                   1,000,000 points of float32 noise (uploaded once, before timing)
//   c_frame         the same context, a framebuffer of the same size, the same projection,
//                   camera, depth test and colour, one buffer of the same points drawn with
//                   glDrawArrays(GL_POINTS): what the mesh's frame cannot do without
//   client_frame    a render pass of a context whose drawable is a script that draws the
//                   same points from a Lua table with gl.VertexPointer and gl.DrawArrays
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ratio.h"
#include "support/session.h"
#include "host/zek_matrix.h"
#include "video/render_context.h"

namespace {

using tavo::RenderContext;

constexpr int SIDE = 1000; // points: SIDE x SIDE
constexpr int SIZE = 256;  // the contexts' width and height

// The script that makes the points: zek.noise into a float32 matrix of 3 planes (0 ... 1
// each, in front of the camera), then either given to a mesh or copied into a table for
// client arrays.
const char *const MAKE_POINTS = R"(
local side = %d
pts = zek.matrix("%s", 3, "float32", side, side)
local noise = zek.new("zek.noise")
noise.seed = 7
noise:matrixcalc({}, pts)
)";

const char *const MESH_SCRIPT = R"(
mesh = zek.new("zek.gl.mesh", "meshctx")
mesh:positions(pts)
)";

const char *const CLIENT_SCRIPT = R"(
local rows = {}
for y = 0, %d - 1 do
  local r = pts[y]
  for i = 1, #r do rows[#rows + 1] = r[i] end
end
points = rows
count = #rows / 3
function draw()
  gl.EnableClientState("VERTEX_ARRAY")
  gl.VertexPointer(points, 3)
  gl.DrawArrays("POINTS", 0, count)
  gl.DisableClientState("VERTEX_ARRAY")
end
)";

struct world {
  Session s;
  RenderContext *mesh_ctx = nullptr, *client_ctx = nullptr;
  unsigned fbo = 0, color = 0, depth = 0, vbo = 0;
  std::vector<float> points;
};

std::string with_side(const char *fmt, const char *name = "") {
  char buf[2048];
  std::snprintf(buf, sizeof buf, fmt, SIDE, name);
  return buf;
}

// The cells of the matrix registered under name, packed (its rows may be padded).
bool read_matrix(const char *name, std::vector<float> *out) {
  void *m = zek_object_findregistered(gensym(name));
  t_zek_matrix_info info;
  if (!m || zek_object_method(m, "getinfo", &info) != nullptr) return false;
  auto *data = static_cast<const char *>(zek_object_method(m, "getdata"));
  if (!data || info.planecount != 3 || info.dimcount != 2) return false;
  out->clear();
  for (long y = 0; y < info.dim[1]; y++) {
    const auto *row = reinterpret_cast<const float *>(data + y * info.dimstride[1]);
    out->insert(out->end(), row, row + info.dim[0] * 3);
  }
  return true;
}

world &the_world() {
  static world *w = [] {
    auto *w = new world; // lives to the end of the process
    void *a = w->s.make_box("zek.gl.render meshctx @size 256 256");
    void *b = w->s.make_box("zek.gl.render clientctx @size 256 256");
    w->mesh_ctx = RenderContext::of(a);
    w->client_ctx = RenderContext::of(b);
    w->s.write_file("mesh.lua", with_side(MAKE_POINTS, "mesh_points") + MESH_SCRIPT);
    w->s.write_file("client.lua", with_side(MAKE_POINTS, "client_points") + with_side(CLIENT_SCRIPT));
    // The mesh's script draws nothing itself, and neither draws to the other's context.
    void *mesh_box = w->s.make_box("zek.gl.lua nowhere @file mesh.lua");
    void *client_box = w->s.make_box("zek.gl.lua clientctx @file client.lua");
    if (!w->mesh_ctx || !w->client_ctx || !mesh_box || !client_box || !w->s.errors().empty()) {
      std::fprintf(stderr, "bench_mesh: could not set up:\n%s\n", w->s.console_text().c_str());
      std::exit(1);
    }
    // The same points for C: the matrix the mesh was given.
    if (!read_matrix("mesh_points", &w->points) || w->points.size() != size_t(SIDE) * SIDE * 3) {
      std::fprintf(stderr, "bench_mesh: cannot read the mesh's points\n");
      std::exit(1);
    }
    return w;
  }();
  return *w;
}

// The C side's framebuffer and buffer, in the mesh context (made once).
void setup_c(world &w) {
  if (w.fbo) return;
  w.mesh_ctx->make_current();
  glGenTextures(1, &w.color);
  glBindTexture(GL_TEXTURE_2D, w.color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenRenderbuffers(1, &w.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, w.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, SIZE, SIZE);
  glGenFramebuffers(1, &w.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, w.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, w.color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, w.depth);
  glGenBuffers(1, &w.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, w.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(w.points.size() * sizeof(float)), w.points.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void mesh_frame(benchmark::State &state) {
  world &w = the_world();
  for (auto _ : state) w.mesh_ctx->render();
}
BENCHMARK(mesh_frame)->Unit(benchmark::kMillisecond);

void c_frame(benchmark::State &state) {
  world &w = the_world();
  setup_c(w);
  float projection[16], modelview[16];
  w.mesh_ctx->view_matrices(projection, modelview);
  for (auto _ : state) {
    w.mesh_ctx->make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, w.fbo);
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview);
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    glBindBuffer(GL_ARRAY_BUFFER, w.vbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glDrawArrays(GL_POINTS, 0, SIDE * SIDE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  }
}
BENCHMARK(c_frame)->Unit(benchmark::kMillisecond);

void client_frame(benchmark::State &state) {
  world &w = the_world();
  for (auto _ : state) w.client_ctx->render();
}
BENCHMARK(client_frame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  bench_times times;
  run_benchmarks_with_ratios(argc, argv, {{"mesh frame / C frame", "mesh_frame", "c_frame", 1.2}}, &times);
  if (times.has("client_frame") && times.has("mesh_frame") && times.min("mesh_frame") > 0)
    print_figure("client arrays frame / mesh frame", times.min("client_frame") / times.min("mesh_frame"),
                 times.median("client_frame") / times.median("mesh_frame"), 20, true);
  return 0;
}
