// bench_media.cpp: pictures and movies into matrices against their peers, in one run:
//   a 1080p H.264 movie decoded into a matrix, frame after frame, against `ffmpeg -i FILE
//   -f null -` decoding the same file (a whole process, its start included);
//   a 1080p PNG read into a matrix against libpng reading it into a buffer alone;
// then a 60 fps playback on the wall clock, counting the frames that were late.
// The files are made by the ffmpeg program (Debian's ffmpeg), which the peer needs anyway.
#include <benchmark/benchmark.h>

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ratio.h"

#include "core/host.h"
#include "host/zeklib.h"
#include "host/zek_matrix.h"

namespace {

const int movie_frames = 240;

struct media_files {
  std::string dir, movie, long_gop, picture;
  bool ok = false;
};

const media_files &files() {
  static media_files f = [] {
    media_files m;
    m.dir = "/tmp/zek-bench-media-" + std::to_string(getpid());
    m.movie = m.dir + "/1080p.mp4";
    m.long_gop = m.dir + "/1080p-one-gop.mp4";
    m.picture = m.dir + "/1080p.png";
    std::string make = "mkdir -p '" + m.dir + "' && ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v " +
                       std::to_string(movie_frames) + " -c:v libx264 -pix_fmt yuv420p -g 60 '" + m.movie +
                       "' && ffmpeg -v error -y -i '" + m.movie + "' -frames:v 1 '" + m.picture +
                       "' && ffmpeg -v error -y -i '" + m.movie + "' -c:v libx264 -pix_fmt yuv420p -g " +
                       std::to_string(movie_frames) + " -sc_threshold 0 '" + m.long_gop + "'";
    m.ok = std::system(make.c_str()) == 0;
    if (!m.ok) std::fprintf(stderr, "bench_media: the ffmpeg program could not make the test files\n");
    return m;
  }();
  return f;
}

void start_host() {
  static bool started = [] {
    tavo::start({[](tavo::console_level level, const std::string &text) {
                   if (level == tavo::console_level::error) std::fprintf(stderr, "bench_media: %s\n", text.c_str());
                 },
                 {},
                 {}});
    // A box of each sets up its classes, as a patch would.
    freeobject(newinstance(gensym("zek.image"), 0, nullptr));
    freeobject(newinstance(gensym("zek.movie"), 0, nullptr));
    return true;
  }();
  (void)started;
}

void *new_matrix() {
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  return zek_object_new(gensym("zek_matrix"), &info);
}

void calc(void *op, void *matrix) {
  void *ins = zek_object_new(gensym("zek_linklist"));
  void *outs = zek_object_new(gensym("zek_linklist"));
  zek_object_method(outs, "append", matrix);
  zek_object_method(op, "matrix_calc", ins, outs);
  zek_object_method(ins, "chuck");
  zek_object_method(outs, "chuck");
}

void message(void *o, const char *name, atom a) { object_method_typed(o, gensym(name), 1, &a, nullptr); }

void set_long(void *o, const char *name, long v) {
  atom a;
  tavo_atom_setlong(&a, v);
  object_attr_setvalueof(o, gensym(name), 1, &a);
}

// The whole movie, each frame into a matrix of 4 planes of char.
void movie_into_matrices(benchmark::State &st) {
  start_host();
  if (!files().ok) return st.SkipWithError("no test files");
  void *mov = zek_object_new(gensym("zek_movie"));
  void *m = new_matrix();
  atom file;
  tavo_atom_setsym(&file, gensym(files().movie.c_str()));
  for (auto _ : st) {
    message(mov, "read", file);
    for (long i = 0; i < movie_frames; i++) {
      set_long(mov, "frame", i);
      calc(mov, m);
    }
  }
  st.counters["fps"] = benchmark::Counter((double)movie_frames * (double)st.iterations(), benchmark::Counter::kIsRate);
  zek_object_free(mov);
  zek_object_free(m);
}

void ffmpeg_null(benchmark::State &st) {
  if (!files().ok) return st.SkipWithError("no test files");
  std::string cmd = "ffmpeg -v error -i '" + files().movie + "' -f null -";
  for (auto _ : st)
    if (std::system(cmd.c_str()) != 0) return st.SkipWithError("ffmpeg failed");
  st.counters["fps"] = benchmark::Counter((double)movie_frames * (double)st.iterations(), benchmark::Counter::kIsRate);
}

void png_into_matrix(benchmark::State &st) {
  start_host();
  if (!files().ok) return st.SkipWithError("no test files");
  void *img = zek_object_new(gensym("zek_image"));
  void *m = new_matrix();
  atom file;
  tavo_atom_setsym(&file, gensym(files().picture.c_str()));
  for (auto _ : st) {
    message(img, "read", file);
    calc(img, m);
  }
  zek_object_free(img);
  zek_object_free(m);
}

// libpng alone: the rows as RGBA into one buffer.
void libpng_alone(benchmark::State &st) {
  if (!files().ok) return st.SkipWithError("no test files");
  std::vector<unsigned char> buffer;
  for (auto _ : st) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, files().picture.c_str())) return st.SkipWithError("libpng");
    image.format = PNG_FORMAT_RGBA;
    buffer.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
    png_image_free(&image);
    benchmark::DoNotOptimize(buffer.data());
  }
}

BENCHMARK(movie_into_matrices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ffmpeg_null)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(png_into_matrix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libpng_alone)->Unit(benchmark::kMillisecond)->UseRealTime();

long long_attr(void *o, const char *name) {
  long n = 0;
  atom *av = nullptr;
  object_attr_getvalueof(o, gensym(name), &n, &av);
  long v = n > 0 ? (long)tavo_atom_getlong(av) : -1;
  if (av) freebytes(av, (size_t)n * sizeof(atom));
  return v;
}

// Five seconds at 60 frames a second on the wall clock, through the loop: each frame asks
// for the frame due. Late: not decoded when due; dropped: a frame of the file never put out,
// counted apart when this loop itself came more than half a frame after its time (a loaded
// machine's doing, not the movie's).
void playback_figure(const std::string &file, double rate, const char *what) {
  void *mov = zek_object_new(gensym("zek_movie"));
  void *m = new_matrix();
  atom a;
  tavo_atom_setsym(&a, gensym(file.c_str()));
  message(mov, "read", a);
  if (rate != 1) {
    set_long(mov, "frame", movie_frames - 1);
    tavo_atom_setfloat(&a, (float)rate);
    object_attr_setvalueof(mov, gensym("rate"), 1, &a);
  }
  const int frames = 300;
  auto period = std::chrono::microseconds(16667);
  auto next = std::chrono::steady_clock::now();
  long dropped = 0, dropped_caller_late = 0, last = -1;
  for (int i = 0; i < frames; i++) {
    bool caller_late = i > 0 && std::chrono::steady_clock::now() - next > period / 2;
    calc(mov, m);
    long shown = long_attr(mov, "frame");
    if (last >= 0) {
      long step = ((shown - last) * (rate < 0 ? -1 : 1) + movie_frames) % movie_frames;
      if (step > 1) (caller_late ? dropped_caller_late : dropped) += step - 1;
    }
    last = shown;
    next += period;
    std::this_thread::sleep_until(next);
  }
  long late = long_attr(mov, "late");
  std::printf("%s: %d frames, %ld late, %ld dropped (and %ld when this loop itself was late)%s\n", what, frames,
              late, dropped, dropped_caller_late, late == 0 && dropped == 0 ? " (goal met)" : "");
  zek_object_free(mov);
  zek_object_free(m);
}

} // namespace

int main(int argc, char **argv) {
  // fps ours / fps ffmpeg >= 0.8 is time ours / time ffmpeg <= 1.25.
  int rc = run_benchmarks_with_ratios(
      argc, argv,
      {{"1080p H.264 into matrices / ffmpeg -f null (time; fps ratio >= 0.8)", "movie_into_matrices/real_time",
        "ffmpeg_null/real_time", 1.25},
       {"1080p PNG into a matrix / libpng alone", "png_into_matrix/real_time", "libpng_alone/real_time", 1.3}});
  start_host();
  if (files().ok) {
    for (int i = 0; i < 3; i++) playback_figure(files().movie, 1, "playback of 1080p at 60 fps");
    playback_figure(files().long_gop, -1, "playback of 1080p at 60 fps backwards, one group of pictures of 240");
  }
  if (!files().dir.empty()) std::system(("rm -rf '" + files().dir + "'").c_str());
  return rc;
}
