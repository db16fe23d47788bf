// bench_window.cpp: frames a second shown in a window against the same frames rendered headless.
//
// Run under a display (xvfb-run -a build/bench_window). Both sides render the
// same scene (examples/spin.lua) in the same context; the window side also
// blits it to the window and swaps, as tavo-run --window does each frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/host.h"
#include "video/render_context.h"
#include "video/render_egl.h"

#ifdef TAVO_HAVE_GLFW
#include <GL/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include "run/window_view.h"

extern "C" Display *glfwGetX11Display(void);

namespace {

struct scene {
  tavo::RenderContext *ctx = nullptr;
  void *box = nullptr;
  GLFWwindow *win = nullptr;
  tavo::run::window_view view;
};

// One context, box and window for each size, made on first use and kept.
scene &scene_of(int w, int h) {
  static std::map<std::pair<int, int>, scene *> scenes;
  scene *&s = scenes[{w, h}];
  if (s) return *s;
  s = new scene;
  std::string name = "ctx" + std::to_string(w);
  s->ctx = tavo::render_context_new(name.c_str(), w, h);
  s->box = tavo::make_box("zek.gl.lua " + name + " @file spin.lua");
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  s->win = glfwCreateWindow(w, h, "bench", nullptr, nullptr);
  std::string why = !s->ctx ? "no context" : !s->box ? "no script box" : !s->win ? "no window" : "";
  if (!why.empty() || !s->view.open(s->win, tavo::GlDisplay::get(), 0, &why)) {
    std::fprintf(stderr, "bench_window: cannot set up %dx%d: %s\n", w, h, why.c_str());
    std::exit(1);
  }
  return *s;
}

void headless(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
  }
}

void window(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
    s.view.present(s.ctx, nullptr, "", false);
    glfwPollEvents();
  }
}

// What the window did before: the picture read back to the CPU and drawn again.
void window_readback(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
    std::vector<uint8_t> px = s.ctx->read_pixels();
    s.view.make_current();
    int w = s.ctx->width(), h = s.ctx->height();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(-1, 1);
    glPixelZoom(1, -1);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    eglSwapBuffers(s.view.display->display(), s.view.surface);
    glfwPollEvents();
  }
}

BENCHMARK(headless)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(window)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(window_readback)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per frame, by benchmark name.
class fps_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.run_name.str()].push_back(r.GetAdjustedRealTime());
  }
  std::map<std::string, std::vector<double>> times;
};

double minimum(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  if (!glfwInit()) {
    std::fprintf(stderr, "bench_window: no display (run it under xvfb-run -a)\n");
    return 1;
  }
  // The contexts and the windows on one EGL display, as in tavo-run --window.
  Display *x = glfwGetX11Display();
  tavo::GlDisplay::use_x11_display(x, int(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x)))));
  tavo::host_options host;
  host.externals.push_back(ZEK_EXTERNALS_DIR);
  host.search_path.push_back(std::string(ZEK_SOURCE_DIR) + "/examples");
  host.sink = [](tavo::console_level, const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  tavo::start(host);

  std::vector<char *> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=8", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(reps.data());
  args.push_back(interleave.data());
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  fps_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char *size : {"640/480", "1920/1080"}) {
    const auto &h = reporter.times["headless/" + std::string(size)];
    const auto &w = reporter.times["window/" + std::string(size)];
    if (h.empty() || w.empty()) continue;
    // Frames a second are the inverse of the time per frame.
    double by_min = minimum(h) / minimum(w), by_median = median(h) / median(w);
    std::printf("window fps / headless fps at %s: %.2f by minima, %.2f by medians (goal at least 0.90: %s)\n", size,
                by_min, by_median, by_median >= 0.9 ? "met" : "NOT met");
    const auto &r = reporter.times["window_readback/" + std::string(size)];
    if (!r.empty())
      std::printf("window fps, GPU blit / CPU read-back at %s: %.2f by minima, %.2f by medians\n", size,
                  minimum(r) / minimum(w), median(r) / median(w));
  }
  return 0;
}
#else
int main() {
  std::fprintf(stderr, "bench_window: built without GLFW\n");
  return 1;
}
#endif
