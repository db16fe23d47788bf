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

// Relies on new_noise, upload and texture_name, which the scenes constructor writes ahead of it in
// each file. The matrix is filled and uploaded once at load, so the kinds that never upload again
// still draw a full texture.
const char *const scene = R"(
m = zek.matrix(4, "char", 1280, 720)
noise = zek.new("zek.noise")
tex = zek.new("zek.gl.texture", texture_name)
noise:matrixcalc({}, m)
tex:matrixcalc(m, {})
function draw()
  if new_noise then noise:matrixcalc({}, m) end
  if upload then tex:matrixcalc(m, {}) end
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

// The whole scene, its unchanged form, and each half of the change alone: where a frame's
// time goes.
struct scene_kind {
  // Also the name of the script file and of the render context, and the stem of the texture name,
  // so it must be unique.
  const char *name;
  bool new_noise, upload;
};
// frame<0> to frame<3> index this array, so its order must match the functions that call them.
constexpr scene_kind kinds[] = {
    {"changing", true, true}, {"still", false, false}, {"noise_only", true, false}, {"upload_only", false, true}};
constexpr int kind_count = sizeof kinds / sizeof kinds[0];

struct scenes {
  tavo::RenderContext *context[kind_count] = {};
  // The scripts are written first, because the boxes made below refer to them by bare file name in
  // the directory given to start.
  scenes() {
    std::string dir = (std::filesystem::temp_directory_path() / "bench_matrix_scene").string();
    std::filesystem::create_directories(dir);
    for (const scene_kind &k : kinds) {
      // The temporary stream closes at the end of the statement, so the file is complete before
      // anything reads it. For "still" it begins with new_noise = false, upload = false and
      // texture_name = 'still_tex'.
      std::ofstream(dir + "/" + k.name + ".lua") << "new_noise = " << (k.new_noise ? "true" : "false")
                                                 << "\nupload = " << (k.upload ? "true" : "false")
                                                 << "\ntexture_name = '" << k.name << "_tex'\n"
                                                 << scene;
    }
    tavo::start({[](tavo::console_level, const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                 {dir},
                 {TAVO_EXTERNALS_DIR}});
    for (int i = 0; i < kind_count; i++) {
      std::string name = kinds[i].name;
      context[i] = tavo::render_context_new(name.c_str(), 1280, 720);
      // The box takes the context's name as its first argument, so the context is made first; if
      // that fails, no box is attempted.
      if (!context[i] || !tavo::make_box("zek.gl.lua " + name + " @file " + name + ".lua")) {
        std::fprintf(stderr, "bench_matrix_scene: no render context or script box\n");
        std::exit(1);
      }
    }
    tavo::run_pending(0);
  }
};

// The first benchmark to run builds all four scenes, outside its timed loop, and they coexist from
// then on.
scenes &the_scenes() {
  static scenes s;
  return s;
}

template <int kind> void frame(benchmark::State &st) {
  tavo::RenderContext *c = the_scenes().context[kind];
  for (auto _ : st) c->render();
}
void frame_with_new_noise(benchmark::State &st) { frame<0>(st); }
void frame_unchanged(benchmark::State &st) { frame<1>(st); }
void frame_new_noise_not_uploaded(benchmark::State &st) { frame<2>(st); }
void frame_same_matrix_uploaded(benchmark::State &st) { frame<3>(st); }
// Frame rate is a matter of elapsed time, so wall time is measured; CPU time would leave out any
// waiting during a render.
BENCHMARK(frame_with_new_noise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frame_unchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frame_new_noise_not_uploaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frame_same_matrix_uploaded)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  // The bound 1 / 0.7 is about 1.43: if the unchanged frame takes 10 ms, the changing one may take
  // 14.3 ms, which is 70 frames a second against 100. The other two ratios show how much of the
  // difference comes from the noise and how much from the upload.
  return run_benchmarks_with_ratios(argc, argv,
                                    {{"frame with new noise every frame / unchanged texture (rate kept >= 0.7)",
                                      "frame_with_new_noise/real_time", "frame_unchanged/real_time", 1 / 0.7},
                                     {"frame with new noise, not uploaded / unchanged texture",
                                      "frame_new_noise_not_uploaded/real_time", "frame_unchanged/real_time"},
                                     {"frame with the same matrix uploaded / unchanged texture",
                                      "frame_same_matrix_uploaded/real_time", "frame_unchanged/real_time"}});
}
