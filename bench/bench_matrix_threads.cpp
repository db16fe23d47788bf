// bench_matrix_threads.cpp: the host's worker pool against OpenMP and oneTBB on the same row
// jobs, in one interleaved run: zek.op + with a value and with two inputs, and zek.noise, on
// 1920 x 1080 x 4 char (and the noise of the 1280 x 720 scene), each on 1 to every core's
// worth of threads.
//
// The row loops are the host's own (matrix_kernels.cpp) and so is the pool (matrix_threads.cpp,
// built into this program); only what hands the rows to threads differs, each in its usual
// form: the pool's split_rows, an OpenMP parallel for with a static schedule, and a oneTBB
// parallel_for in a task arena of that many threads. OpenMP and oneTBB keep their threads
// from one call to the next, as the pool does.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ratio.h"

#include "video/matrix_kernels.h"
#include "video/matrix_threads.h"

namespace {

using tavo::detail::element;
using tavo::detail::op_kind;

constexpr long planes = 4;

// A packed char matrix of width x height cells, 64-byte aligned.
struct rows_of_char {
  long width, height;
  std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
  rows_of_char(long w, long h) : width(w), height(h) {
    size_t bytes = (size_t)(w * h * planes + 63) / 64 * 64;
    data.reset((uint8_t *)std::aligned_alloc(64, bytes));
    if (!data) {
      std::fprintf(stderr, "bench_matrix_threads: out of memory\n");
      std::exit(1);
    }
    for (size_t i = 0; i < bytes; i++) data.get()[i] = (uint8_t)(i * 2654435761u >> 13);
  }
  long row_elements() const { return width * planes; }
  uint8_t *row(long r) const { return data.get() + r * row_elements(); }
  long bytes() const { return width * height * planes; }
};

// One job: a function of a run of rows, and the bytes the whole job touches.
struct job {
  long rows, bytes;
  void (*fn)(void *, long, long);
  void *context;
  void run_rows(long begin, long end) const { fn(context, begin, end); }
};

struct jobs {
  rows_of_char a{1920, 1080}, b{1920, 1080}, out{1920, 1080}, out720{1280, 720};
  std::vector<unsigned char> value; // the value row of op + 5
  tavo::detail::value_row plus5{};
  job op_val{}, op_two{}, noise{}, noise720{};

  jobs() {
    long n = a.row_elements();
    value.resize((size_t)tavo::detail::value_row_bytes(element::u8, op_kind::add, true, n));
    float five = 5;
    tavo::detail::fill_value_row(element::u8, op_kind::add, true, &five, 1, planes, n, value.data());
    plus5 = {element::u8, op_kind::add, true, n, value.data(), 0, n};
    op_val = {a.height, a.bytes() * 2, [](void *c, long r0, long r1) {
                auto *j = (jobs *)c;
                for (long r = r0; r < r1; r++) tavo::detail::op_value_row(j->plus5, j->a.row(r), j->out.row(r));
              },
              this};
    op_two = {a.height, a.bytes() * 3, [](void *c, long r0, long r1) {
                auto *j = (jobs *)c;
                for (long r = r0; r < r1; r++)
                  tavo::detail::op_rows(element::u8, op_kind::add, j->a.row(r), j->b.row(r), j->out.row(r),
                                        j->a.row_elements());
              },
              this};
    noise = {out.height, out.bytes(), [](void *c, long r0, long r1) {
               auto *j = (jobs *)c;
               long n = j->out.row_elements();
               for (long r = r0; r < r1; r++) tavo::detail::noise_row(element::u8, 7, (uint64_t)(r * n), j->out.row(r), n);
             },
             this};
    noise720 = {out720.height, out720.bytes(), [](void *c, long r0, long r1) {
                  auto *j = (jobs *)c;
                  long n = j->out720.row_elements();
                  for (long r = r0; r < r1; r++)
                    tavo::detail::noise_row(element::u8, 7, (uint64_t)(r * n), j->out720.row(r), n);
                },
                this};
  }
};

jobs &the_jobs() {
  static jobs j;
  return j;
}

// ---- the three ways of handing rows to threads ---------------------------------------------
void on_pool(const job &j, int threads) {
  if (tavo::matrix_threads() != threads) tavo::set_matrix_threads(threads);
  tavo::detail::split_rows(j.rows, j.bytes, j.fn, j.context);
}

void on_openmp(const job &j, int threads) {
#pragma omp parallel num_threads(threads)
  {
    int t = omp_get_thread_num(), n = omp_get_num_threads();
    long begin = j.rows * t / n, end = j.rows * (t + 1) / n;
    if (begin < end) j.run_rows(begin, end);
  }
}

tbb::task_arena &arena_of(int threads) {
  static std::vector<std::unique_ptr<tbb::task_arena>> arenas(1024);
  std::unique_ptr<tbb::task_arena> &a = arenas[(size_t)threads];
  if (!a) a = std::make_unique<tbb::task_arena>(threads);
  return *a;
}

void on_tbb(const job &j, int threads) {
  arena_of(threads).execute([&] {
    tbb::parallel_for(tbb::blocked_range<long>(0, j.rows),
                      [&](const tbb::blocked_range<long> &r) { j.run_rows(r.begin(), r.end()); });
  });
}

struct scheduler {
  const char *name;
  void (*run)(const job &, int);
};
constexpr scheduler schedulers[] = {{"pool", on_pool}, {"openmp", on_openmp}, {"tbb", on_tbb}};

struct job_kind {
  const char *name;
  job jobs::*which;
};
constexpr job_kind kinds[] = {{"op_val_char", &jobs::op_val},
                              {"op_two_char", &jobs::op_two},
                              {"noise_char", &jobs::noise},
                              {"noise_char_720p", &jobs::noise720}};

std::vector<int> thread_counts() {
  int all = (int)std::thread::hardware_concurrency();
  if (all < 1) all = 1;
  if (all > 1000) all = 1000;
  std::vector<int> n;
  for (int k = 1; k < all; k *= 2) n.push_back(k);
  n.push_back(all);
  return n;
}

std::string name_of(const char *kind, const char *sched, int threads) {
  return std::string(kind) + "/" + sched + "/threads:" + std::to_string(threads);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<bench_ratio> ratios;
  for (const job_kind &k : kinds) {
    for (int n : thread_counts()) {
      for (const scheduler &s : schedulers) {
        benchmark::RegisterBenchmark(name_of(k.name, s.name, n).c_str(),
                                     [k, s, n](benchmark::State &st) {
                                       const job &j = the_jobs().*k.which;
                                       for (auto _ : st) s.run(j, n);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
      std::string pool = name_of(k.name, "pool", n) + "/real_time";
      for (const char *other : {"openmp", "tbb"})
        ratios.emplace_back(std::string(k.name) + " on " + std::to_string(n) + ": " + other + " / pool",
                            name_of(k.name, other, n) + "/real_time", pool);
      if (n > 1)
        ratios.emplace_back(std::string(k.name) + ": pool on " + std::to_string(n) + " / on 1", pool,
                            name_of(k.name, "pool", 1) + "/real_time");
    }
  }
  return run_benchmarks_with_ratios(argc, argv, std::move(ratios));
}
