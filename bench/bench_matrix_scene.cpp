// bench_matrix_scene.cpp: a 1280 x 720 scene that makes a new noise matrix, uploads it through
// zek.gl.texture and draws it every frame, against the same scene with its texture left as it
// was made once: the frame rate kept while every frame brings new texels (the goal: at least
// 0.7 of the unchanged scene's, so the frame-time ratio at most 1 / 0.7).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ratio.h"

#include "core/host.h"
#include "video/render_context.h"

namespace {

const char *const scene = R"(
m = zek.matrix(4, "char", 1280, 720)
noise = zek.new("zek.noise")
tex = zek.new("zek.gl.texture", texture_name)
noise:matrixcalc({}, m)
tex:matrixcalc(m, {})
function draw()
  if changing then
    noise:matrixcalc({}, m)
    tex:matrixcalc(m, {})
  end
  zek.gl.bindtexture(texture_name, 0)
  gl.Color(1, 1, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-1, -1, 0)
  gl.TexCoord(1, 0) gl.Vertex(1, -1, 0)
  gl.TexCoord(1, 1) gl.Vertex(1, 1, 0)
  gl.TexCoord(0, 1) gl.Vertex(-1, 1, 0)
  gl.End()
  zek.gl.unbindtexture(texture_name, 0)
end
)";

struct scenes {
  tavo::RenderContext *changing = nullptr, *still = nullptr;
  scenes() {
    std::string dir = (std::filesystem::temp_directory_path() / "bench_matrix_scene").string();
    std::filesystem::create_directories(dir);
    for (const char *name : {"changing", "still"}) {
      std::ofstream(dir + "/" + name + ".lua") << "changing = " << (name[0] == 'c' ? "true" : "false")
                                               << "\ntexture_name = '" << name << "_tex'\n"
                                               << scene;
    }
    tavo::start({[](tavo::console_level, const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                 {dir},
                 {TAVO_EXTERNALS_DIR}});
    changing = tavo::render_context_new("changing", 1280, 720);
    still = tavo::render_context_new("still", 1280, 720);
    if (!changing || !still || !tavo::make_box("zek.gl.lua changing @file changing.lua") ||
        !tavo::make_box("zek.gl.lua still @file still.lua")) {
      std::fprintf(stderr, "bench_matrix_scene: no render context or script box\n");
      std::exit(1);
    }
    tavo::run_pending(0);
  }
};

scenes &the_scenes() {
  static scenes s;
  return s;
}

void frame_with_new_noise(benchmark::State &st) {
  tavo::RenderContext *c = the_scenes().changing;
  for (auto _ : st) c->render();
}
void frame_unchanged(benchmark::State &st) {
  tavo::RenderContext *c = the_scenes().still;
  for (auto _ : st) c->render();
}
BENCHMARK(frame_with_new_noise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frame_unchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  return run_benchmarks_with_ratios(argc, argv,
                                    {{"frame with new noise every frame / unchanged texture (rate kept >= 0.7)",
                                      "frame_with_new_noise/real_time", "frame_unchanged/real_time", 1 / 0.7}});
}
