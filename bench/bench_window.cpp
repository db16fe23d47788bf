// bench_window.cpp: frames a second shown in a window against the same frames rendered headless.
//
// Run under a display (xvfb-run -a build/bench_window). Both sides render the
// same scene (examples/spin.lua) in the same context, unpaced; the window side
// also shows every frame as tavo-run --window does (through shared memory
// with a software rasterizer, else blitted and swapped). window_gl always
// blits and swaps. present_only times the showing of a frame alone, and
// swap_only the EGL swap of an unchanged frame: the least each way costs.
// The window side also says how long the render thread spent in present a frame
// (near zero: it never waits for the showing) and the share of the frames rendered
// that were shown (below 1 when frames come faster than the showing thread puts them
// on the screen, as unpaced here; a newer frame then takes an older one's place), and
// the load average before and after is printed with the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/host.h"
#include "video/render_context.h"
#include "video/render_egl.h"

#ifdef TAVO_HAVE_GLFW
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include "run/window_view.h"

extern "C" Display *glfwGetX11Display(void);

namespace {

struct scene {
  tavo::RenderContext *ctx = nullptr;
  void *box = nullptr;
  GLFWwindow *win = nullptr, *gl_win = nullptr;
  tavo::run::window_view view, gl_view; // as tavo-run shows it; always blitted and swapped
  int w = 0, h = 0;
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
  s->w = w;
  s->h = h;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  s->win = glfwCreateWindow(w, h, "bench", nullptr, nullptr);
  s->gl_win = glfwCreateWindow(w, h, "bench gl", nullptr, nullptr);
  std::string why = !s->ctx ? "no context" : !s->box             ? "no script box"
                                         : !s->win || !s->gl_win ? "no window"
                                                                 : "";
  if (!why.empty() || !s->view.open(s->win, tavo::GlDisplay::get(), 0, &why) ||
      !s->gl_view.open(s->gl_win, tavo::GlDisplay::get(), 0, &why)) {
    std::fprintf(stderr, "bench_window: cannot set up %dx%d: %s\n", w, h, why.c_str());
    std::exit(1);
  }
  s->gl_view.use_shm = false;
  static bool told = false;
  if (!told) {
    told = true;
    std::printf("frames shown %s\n", s->view.use_shm ? "through shared memory (software rasterizer)"
                                                     : "by a blit and a swap");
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

// The render thread's time in present (handing the frame over, or waiting for the last
// one to be shown) is kept as a counter: above a few microseconds the showing holds it up.
void window(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  double presenting = 0;
  const uint64_t shown_before = s.view.frames_shown();
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
    auto t0 = std::chrono::steady_clock::now();
    s.view.present(s.ctx, s.w, s.h, nullptr, "", false);
    presenting += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    glfwPollEvents();
  }
  state.counters["present_ms"] = benchmark::Counter(presenting / double(state.iterations()));
  // A frame ready before the one before it was shown takes its place.
  state.counters["shown"] = benchmark::Counter(double(s.view.frames_shown() - shown_before) / double(state.iterations()));
}

void window_gl(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
    s.gl_view.present(s.ctx, s.w, s.h, nullptr, "", false);
    glfwPollEvents();
  }
}

// Presenting alone, timed after an untimed render: the copy of a frame just drawn
// (the rasterizer's threads wrote it, so it is read from their caches or memory).
void present_only(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    tavo::run_pending(0);
    s.ctx->render();
    state.ResumeTiming();
    s.view.present(s.ctx, s.w, s.h, nullptr, "", false);
    glfwPollEvents();
  }
}

// The EGL swap of an unchanged back buffer: the least the blit-and-swap way pays.
void swap_only(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    s.gl_view.make_current();
    eglSwapBuffers(s.gl_view.display->display(), s.gl_view.surface);
    glfwPollEvents();
  }
  s.gl_view.display->make_root_current();
}

// What the window did before: the picture read back to the CPU and drawn again.
void window_readback(benchmark::State &state) {
  scene &s = scene_of(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    tavo::run_pending(0);
    s.ctx->render();
    std::vector<uint8_t> px = s.ctx->read_pixels();
    s.gl_view.make_current();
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
    eglSwapBuffers(s.gl_view.display->display(), s.gl_view.surface);
    glfwPollEvents();
  }
  s.gl_view.display->make_root_current();
}

BENCHMARK(headless)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(window)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(window_gl)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
// A fixed count: a frame shown on another thread costs the loop little, and each timed
// iteration pays an untimed render.
BENCHMARK(present_only)->Args({640, 480})->Args({1920, 1080})->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(swap_only)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(window_readback)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per frame, by benchmark name.
class fps_reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration) {
        // "present_only/640/480/iterations:200" is kept as "present_only/640/480".
        std::string name = r.run_name.str();
        size_t fixed = name.find("/iterations:");
        times[name.substr(0, fixed)].push_back(r.GetAdjustedRealTime());
        auto c = r.counters.find("present_ms");
        if (c != r.counters.end()) presenting[name.substr(0, fixed)].push_back(c->second.value);
        c = r.counters.find("shown");
        if (c != r.counters.end()) shown[name.substr(0, fixed)].push_back(c->second.value);
      }
  }
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, std::vector<double>> presenting; // ms a frame in present, by name
  std::map<std::string, std::vector<double>> shown;      // frames shown / frames rendered
};

// The machine's load, said with the figures: on a busy machine they are only indicative.
void print_load(const char *when) {
  char line[128] = "unknown";
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(line, sizeof line, f)) std::snprintf(line, sizeof line, "unknown\n");
    std::fclose(f);
  }
  // On a line of its own: the console reporter may end its table with a colour escape.
  std::printf("\nload average %s: %s", when, line);
}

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
  host.externals.push_back(TAVO_EXTERNALS_DIR);
  host.search_path.push_back(std::string(ZEK_SOURCE_DIR) + "/examples");
  host.sink = [](tavo::console_level, const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  tavo::start(host);

  // Many short repetitions in random order, so that both sides see the same drift of a busy
  // machine; flags on the command line come after these and override them.
  std::string reps = "--benchmark_repetitions=16", min_time = "--benchmark_min_time=0.25",
              interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char *> args{argv[0], reps.data(), min_time.data(), interleave.data()};
  args.insert(args.end(), argv + 1, argv + argc);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  fps_reporter reporter;
  print_load("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_load("after");
  for (const char *size : {"640/480", "1920/1080"}) {
    auto times = [&](const char *name) { return reporter.times[name + std::string("/") + size]; };
    const auto h = times("headless");
    if (h.empty()) continue;
    // Frames a second are the inverse of the time per frame.
    auto fps_ratio = [&](const char *label, const char *name, bool goal) {
      const auto w = times(name);
      if (w.empty()) return;
      double by_min = minimum(h) / minimum(w), by_median = median(h) / median(w);
      std::printf("%s fps / headless fps at %s: %.2f by minima, %.2f by medians", label, size, by_min, by_median);
      if (goal) std::printf(" (goal at least 0.90: %s)", by_median >= 0.9 ? "met" : "NOT met");
      std::printf("\n");
    };
    fps_ratio("window", "window", true);
    if (auto p = reporter.presenting["window/" + std::string(size)]; !p.empty())
      std::printf("window at %s: the render thread spends %.3f ms a frame in present (median; %.3f at most)\n",
                  size, median(p), *std::max_element(p.begin(), p.end()));
    if (auto f = reporter.shown["window/" + std::string(size)]; !f.empty())
      std::printf("window at %s: %.2f of the frames rendered were shown (median; %.2f at least)\n", size, median(f),
                  *std::min_element(f.begin(), f.end()));
    fps_ratio("window, blit and swap,", "window_gl", false);
    fps_ratio("window, CPU read-back and glDrawPixels,", "window_readback", false);
    // What presenting alone costs, against a headless frame.
    for (const char *name : {"present_only", "swap_only"}) {
      const auto p = times(name);
      // A frame that must also be shown this way runs at most headless / (headless + this).
      if (!p.empty())
        std::printf("%s at %s: %.3f ms median, %.2f of a headless frame (window fps at most %.2f of headless)\n",
                    name, size, median(p), median(p) / median(h), median(h) / (median(h) + median(p)));
    }
  }
  return 0;
}
#else
int main() {
  std::fprintf(stderr, "bench_window: built without GLFW\n");
  return 1;
}
#endif
