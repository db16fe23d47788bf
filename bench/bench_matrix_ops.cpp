// bench_matrix_ops.cpp: the host's matrix operators on 1920 x 1080 x 4 matrices against NumPy on
// arrays of the same shape, in one run: zek.op + with a value and with two inputs (char and
// float32), zek.noise against Generator.integers (char) and Generator.random (float32), and
// the operators on 1 to every core's worth of threads.
//
// NumPy runs in a worker process (peers/numpy_matrix.py, on the system python3) that times
// each operation itself; its benchmarks report that time (manual time), so both sides are
// measured around the operation alone and interleave in one run.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ratio.h"

#include "core/host.h"
#include "host/zek_matrix.h"
#include "video/matrix_threads.h"

namespace {

// One matrix holds 1920 * 1080 * 4 = 8,294,400 elements: about 8.3 MB as char and 33.2 MB as
// float32.
constexpr long width = 1920, height = 1080, planes = 4;

// Makes an operator object without keeping a box for it. If the class is not registered yet, one
// box is instantiated and freed at once, just for what its loading registers; the class is then
// instantiated directly by name.
void *operator_of(const char *box, const char *cls) {
  if (!zek_class_findbyname(gensym(cls))) {
    void *b = newinstance(gensym(box), 0, nullptr);
    if (b) freeobject(b);
  }
  return zek_object_new(gensym(cls));
}

// The defaults are filled in first, so only the type, the plane count and the first two dimensions
// differ from a default matrix.
void *new_matrix(const char *type) {
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  info.type = gensym(type);
  info.planecount = planes;
  info.dim[0] = width;
  info.dim[1] = height;
  return zek_object_new(gensym("zek_matrix"), &info);
}

// Operators and matrices shared by the benchmarks of our side. Nothing here is freed: the objects
// last as long as the process.
struct host {
  void *op_val, *op_two, *noise;
  void *a[2], *b[2], *out[2]; // [0] char, [1] float32
  host() {
    tavo::start({[](tavo::console_level, const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                 {},
                 {}});
    // No operator is chosen on either zek_op object, so both run the default one, which has to be
    // addition for the comparison with np.add to hold.
    op_val = operator_of("zek.op", "zek_op");
    op_two = operator_of("zek.op", "zek_op");
    noise = operator_of("zek.noise", "zek_noise");
    // The same 5 as in the np.add(a, 5) that the ratios name.
    float five = 5;
    zek_attr_setfloat_array(op_val, gensym("val"), 1, &five);
    const char *types[2] = {"char", "float32"};
    for (int k = 0; k < 2; k++) {
      a[k] = new_matrix(types[k]);
      b[k] = new_matrix(types[k]);
      out[k] = new_matrix(types[k]);
      zek_attr_setlong(noise, gensym("seed"), 1);
      // This is the three-argument overload: nullptr is the absent input and the matrix is the
      // output.
      calc(noise, nullptr, a[k]);
      calc(noise, nullptr, b[k]);
    }
  }
  // Runs one operation on zero, one or two inputs; a null input is left out of the list. The two
  // lists are made anew on each call, so their cost is part of our measured time.
  static void calc(void *op, void *in0, void *in1, void *o) {
    void *li = zek_object_new(gensym("zek_linklist"));
    void *lo = zek_object_new(gensym("zek_linklist"));
    if (in0) zek_object_method(li, "append", in0);
    if (in1) zek_object_method(li, "append", in1);
    zek_object_method(lo, "append", o);
    // The method call returns a pointer-sized value, which is narrowed through intptr_t to the
    // error code it carries.
    if ((t_tavo_err)(intptr_t)zek_object_method(op, "matrix_calc", li, lo) != TAVO_ERR_NONE) {
      std::fprintf(stderr, "bench_matrix_ops: matrix_calc failed\n");
      std::exit(1);
    }
    // Only the lists are given up here: the matrices in them are used again by the next call.
    zek_object_method(li, "chuck");
    zek_object_method(lo, "chuck");
  }
  static void calc(void *op, void *in0, void *o) { calc(op, in0, nullptr, o); }
};

// Built on first use, before the caller's timed loop, so a run filtered to the NumPy benchmarks
// never starts the host.
host &the_host() {
  static host h;
  return h;
}

// ---- the NumPy worker ------------------------------------------------------------------
class numpy_worker {
public:
  // Starts the worker with its standard input and output on two pipes: requests travel through to,
  // answers through from.
  numpy_worker() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) fail("no pipe");
    pid_ = fork();
    if (pid_ < 0) fail("no fork");
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      // The child drops the parent's ends. If it kept the write end of its own input, it would
      // never see end of file there, and the destructor could wait forever.
      close(to[1]);
      close(from[0]);
      std::string script = std::string(ZEK_BENCH_DIR) + "/peers/numpy_matrix.py";
      execl("/usr/bin/python3", "python3", script.c_str(), (char *)nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent, which then reads end of file instead of "ready" and reports the failure.
      _exit(127);
    }
    // With its own copy of from[1] open, the parent would block in fgets instead of seeing end of
    // file if the worker died.
    close(to[0]);
    close(from[1]);
    in_ = fdopen(to[1], "w");
    out_ = fdopen(from[0], "r");
    char line[64];
    // Waiting for this line keeps the interpreter's start out of the first request.
    if (!std::fgets(line, sizeof line, out_) || std::strncmp(line, "ready", 5) != 0)
      fail("python3 with NumPy did not start (Debian: python3-numpy)");
  }
  // Closing in_ gives the worker end of file, its signal to finish; only then can waitpid be
  // expected to return.
  ~numpy_worker() {
    std::fclose(in_);
    std::fclose(out_);
    waitpid(pid_, nullptr, 0);
  }
  // Nanoseconds NumPy took for one operation.
  double time(const char *request) {
    std::fprintf(in_, "%s\n", request);
    // A stream on a pipe is fully buffered, so without the flush the request would stay here while
    // both processes wait for each other.
    std::fflush(in_);
    char line[64];
    if (!std::fgets(line, sizeof line, out_)) fail("the NumPy worker stopped");
    return std::atof(line);
  }

private:
  [[noreturn]] static void fail(const char *why) {
    std::fprintf(stderr, "bench_matrix_ops: %s\n", why);
    std::exit(1);
  }
  pid_t pid_ = -1;
  FILE *in_ = nullptr, *out_ = nullptr;
};

numpy_worker &numpy() {
  static numpy_worker w;
  return w;
}

// The worker answers in nanoseconds and SetIterationTime takes seconds: 2,500,000 becomes 0.0025.
// The trip through the pipes is not counted.
void numpy_op(benchmark::State &st, const char *request) {
  numpy_worker &w = numpy();
  for (auto _ : st) st.SetIterationTime(w.time(request) * 1e-9);
}

// ---- ours ------------------------------------------------------------------------------
// Arg: threads (0: the default).
void with_threads(benchmark::State &st) { tavo::set_matrix_threads((int)st.range(0)); }

void op_val(benchmark::State &st, int k) {
  host &h = the_host();
  with_threads(st);
  for (auto _ : st) host::calc(h.op_val, h.a[k], h.out[k]);
}
void op_two(benchmark::State &st, int k) {
  host &h = the_host();
  with_threads(st);
  for (auto _ : st) host::calc(h.op_two, h.a[k], h.b[k], h.out[k]);
}
// Writes into out, not a or b, so the inputs of the op benchmarks stay as the constructor filled
// them.
void noise(benchmark::State &st, int k) {
  host &h = the_host();
  with_threads(st);
  for (auto _ : st) host::calc(h.noise, nullptr, h.out[k]);
}

void op_val_char(benchmark::State &st) { op_val(st, 0); }
void op_val_float32(benchmark::State &st) { op_val(st, 1); }
void op_two_char(benchmark::State &st) { op_two(st, 0); }
void op_two_float32(benchmark::State &st) { op_two(st, 1); }
void noise_char(benchmark::State &st) { noise(st, 0); }
void noise_float32(benchmark::State &st) { noise(st, 1); }
void numpy_add_val_u8(benchmark::State &st) { numpy_op(st, "add_val u8"); }
void numpy_add_val_f32(benchmark::State &st) { numpy_op(st, "add_val f32"); }
void numpy_add_two_u8(benchmark::State &st) { numpy_op(st, "add_two u8"); }
void numpy_add_two_f32(benchmark::State &st) { numpy_op(st, "add_two f32"); }
void numpy_integers_u8(benchmark::State &st) { numpy_op(st, "integers u8"); }
void numpy_random_f32(benchmark::State &st) { numpy_op(st, "random f32"); }

// Doubles from 1 and then adds the full count once: 8 cores give 0, 1, 2, 4, 8 and 12 cores give
// 0, 1, 2, 4, 8, 12.
void thread_counts(benchmark::internal::Benchmark *b) {
  b->Arg(0); // the default
  int all = (int)std::thread::hardware_concurrency();
  for (int n = 1; n < all; n *= 2) b->Arg(n);
  if (all > 1) b->Arg(all);
  // Wall time is needed because the calling thread's CPU time would miss the work of other
  // threads. It also adds the "/real_time" that main's names end in.
  b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(op_val_char)->Apply(thread_counts);
BENCHMARK(op_val_float32)->Apply(thread_counts);
BENCHMARK(op_two_char)->Apply(thread_counts);
BENCHMARK(op_two_float32)->Apply(thread_counts);
BENCHMARK(noise_char)->Apply(thread_counts);
BENCHMARK(noise_float32)->Apply(thread_counts);
BENCHMARK(numpy_add_val_u8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(numpy_add_val_f32)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(numpy_add_two_u8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(numpy_add_two_f32)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(numpy_integers_u8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(numpy_random_f32)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  std::vector<bench_ratio> ratios = {
      {"op + val, char (default threads) / np.add(a, 5, out=b)", "op_val_char/0/real_time", "numpy_add_val_u8/manual_time", 1.5},
      {"op + val, float32 / np.add(a, 5, out=b)", "op_val_float32/0/real_time", "numpy_add_val_f32/manual_time", 1.5},
      {"op + two inputs, char / np.add(a, b, out=c)", "op_two_char/0/real_time", "numpy_add_two_u8/manual_time", 1.5},
      {"op + two inputs, float32 / np.add(a, b, out=c)", "op_two_float32/0/real_time", "numpy_add_two_f32/manual_time", 1.5},
      {"zek.noise char / Generator.integers", "noise_char/0/real_time", "numpy_integers_u8/manual_time", 0.5},
      {"zek.noise float32 / Generator.random(out=)", "noise_float32/0/real_time", "numpy_random_f32/manual_time", 0.5},
      {"one thread: op + val, char / np.add(a, 5, out=b)", "op_val_char/1/real_time", "numpy_add_val_u8/manual_time"},
      {"one thread: op + two inputs, char / np.add(a, b, out=c)", "op_two_char/1/real_time", "numpy_add_two_u8/manual_time"},
      {"one thread: op + val, float32 / np.add(a, 5, out=b)", "op_val_float32/1/real_time", "numpy_add_val_f32/manual_time"},
      {"one thread: op + two inputs, float32 / np.add(a, b, out=c)", "op_two_float32/1/real_time", "numpy_add_two_f32/manual_time"},
      {"one thread: zek.noise char / Generator.integers", "noise_char/1/real_time", "numpy_integers_u8/manual_time"},
  };
  // Scaling: each thread count against one thread.
  int all = (int)std::thread::hardware_concurrency();
  // Must follow the steps of thread_counts, or a ratio would name a benchmark that was not
  // registered. It starts at 2 because 1 is the base: 12 cores give 2, 4, 8, 12, and perfect
  // scaling on 4 threads would print 0.25.
  std::vector<int> counts;
  for (int n = 2; n < all; n *= 2) counts.push_back(n);
  if (all > 1) counts.push_back(all);
  for (const char *name : {"op_val_char", "op_two_char", "op_two_float32", "noise_char"})
    for (int n : counts)
      ratios.push_back({std::string("scaling ") + name + ": " + std::to_string(n) + " threads / 1",
                        std::string(name) + "/" + std::to_string(n) + "/real_time",
                        std::string(name) + "/1/real_time"});
  return run_benchmarks_with_ratios(argc, argv, ratios);
}
