// ratio.h: a benchmark main that prints, after the usual table, the ratio of named pairs of runs.
#ifndef ZEK_BENCH_RATIO_H
#define ZEK_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct bench_ratio {
  std::string label;       // what is printed
  std::string measured;    // benchmark name of the numerator
  std::string baseline;    // benchmark name of the denominator
  double goal = 0;         // 0: report only
};

class ratio_reporter : public benchmark::ConsoleReporter {
public:
  explicit ratio_reporter(std::vector<bench_ratio> ratios) : ratios_(std::move(ratios)) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const bench_ratio &q : ratios_) {
      auto m = times_.find(q.measured), b = times_.find(q.baseline);
      if (m == times_.end() || b == times_.end() || b->second <= 0) continue;
      double ratio = m->second / b->second;
      std::printf("ratio %s: %.2f", q.label.c_str(), ratio);
      if (q.goal > 0) std::printf(" (goal at most %.2f: %s)", q.goal, ratio <= q.goal ? "met" : "NOT met");
      std::printf("\n");
    }
  }
  // The time of one run, in nanoseconds, for printing other figures.
  double time_of(const std::string &name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

private:
  std::vector<bench_ratio> ratios_;
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks and prints the ratios; use as the body of main.
inline int run_benchmarks_with_ratios(int argc, char **argv, std::vector<bench_ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

#endif
