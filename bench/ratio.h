// ratio.h: a benchmark main that prints, after the usual table, the ratios of named pairs of runs.
//
// Every benchmark runs as several repetitions in random order (Google Benchmark's random
// interleaving), so that both sides of a ratio see the same drift of a busy machine. A
// ratio is printed twice: of the fastest repetitions (the minima) and of the medians.
//
//   return run_benchmarks_with_ratios(argc, argv, {{"a / b", "bench_a", "bench_b", 2.0}});
//
// Flags given on the command line (--benchmark_repetitions=N, ...) override the defaults.
#ifndef ZEK_BENCH_RATIO_H
#define ZEK_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct bench_ratio {
  std::string label;    // what is printed
  std::string measured; // benchmark name of the numerator
  std::string baseline; // benchmark name of the denominator
  double goal = 0;      // at most this, on the minima; 0: report only
  std::string less;     // if set, its time is taken from the numerator first: (measured - less) / baseline

  bench_ratio(std::string label, std::string measured, std::string baseline, double goal = 0, std::string less = {})
      : label(std::move(label)), measured(std::move(measured)), baseline(std::move(baseline)), goal(goal),
        less(std::move(less)) {}
};

// The time per iteration of every repetition of every benchmark, in nanoseconds.
class bench_times {
public:
  void add(const std::string &name, double ns) { ns_[name].push_back(ns); }
  bool has(const std::string &name) const {
    auto it = ns_.find(name);
    return it != ns_.end() && !it->second.empty();
  }
  // 0 when the benchmark did not run.
  double min(const std::string &name) const {
    if (!has(name)) return 0;
    const std::vector<double> &v = ns_.at(name);
    return *std::min_element(v.begin(), v.end());
  }
  double median(const std::string &name) const {
    if (!has(name)) return 0;
    std::vector<double> v = ns_.at(name);
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

private:
  std::map<std::string, std::vector<double>> ns_;
};

// Prints one figure computed both from minima and from medians, with its goal if any.
// at_least: the goal is a lower bound instead of an upper one.
inline void print_figure(const char *label, double of_minima, double of_medians, double goal = 0,
                         bool at_least = false) {
  std::printf("ratio %s: %.2f min, %.2f median", label, of_minima, of_medians);
  if (goal > 0) {
    bool met = at_least ? of_minima >= goal : of_minima <= goal;
    std::printf(" (goal at %s %.2f: %s)", at_least ? "least" : "most", goal, met ? "met" : "NOT met");
  }
  std::printf("\n");
}

class ratio_reporter : public benchmark::ConsoleReporter {
public:
  explicit ratio_reporter(std::vector<bench_ratio> ratios) : ratios_(std::move(ratios)) {}
  // Every repetition is kept; the console shows only the aggregates (mean, median, ...).
  void ReportRuns(const std::vector<Run> &runs) override {
    std::vector<Run> shown;
    for (const Run &r : runs) {
      if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) shown.push_back(r);
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
      benchmark::BenchmarkName name = r.run_name;
      name.repetitions.clear();
      times_.add(name.str(), r.real_accumulated_time / (double)r.iterations * 1e9);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const bench_ratio &q : ratios_) {
      if (!times_.has(q.measured) || !times_.has(q.baseline) || (!q.less.empty() && !times_.has(q.less)))
        continue;
      double less_min = q.less.empty() ? 0 : times_.min(q.less);
      double less_median = q.less.empty() ? 0 : times_.median(q.less);
      double b_min = times_.min(q.baseline), b_median = times_.median(q.baseline);
      if (b_min <= 0 || b_median <= 0) continue;
      print_figure(q.label.c_str(), (times_.min(q.measured) - less_min) / b_min,
                   (times_.median(q.measured) - less_median) / b_median, q.goal);
    }
  }
  const bench_times &times() const { return times_; }

private:
  std::vector<bench_ratio> ratios_;
  bench_times times_;
};

// Runs the registered benchmarks interleaved at random, with repetitions, and prints the
// ratios; use as the body of main. With out, the times are copied there for further figures.
inline int run_benchmarks_with_ratios(int argc, char **argv, std::vector<bench_ratio> ratios,
                                      bench_times *out = nullptr) {
  std::vector<char *> args(argv, argv + argc);
  auto given = [&](const char *flag) {
    for (int i = 1; i < argc; i++)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=12";
  static char min_time[] = "--benchmark_min_time=0.05";
  if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave);
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions);
  if (!given("--benchmark_min_time")) args.insert(args.begin() + 1, min_time);
  int n = (int)args.size();
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  ratio_reporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (out) *out = reporter.times();
  return 0;
}

#endif
