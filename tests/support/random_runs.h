// random_runs.h: the seeded choices of a randomised test: how many runs and the seed come from
// the environment (a long run, or one seed again), a short run by default.
#ifndef ZEK_TEST_RANDOM_RUNS_H
#define ZEK_TEST_RANDOM_RUNS_H

#include <cstdlib>
#include <random>
#include <string>

struct random_runs {
  long count;
  unsigned seed;
  std::mt19937 rng;

  // count_env names the number of runs (default_count without it), seed_env the seed (19).
  random_runs(const char *count_env, long default_count, const char *seed_env)
      : count(std::getenv(count_env) ? std::atol(std::getenv(count_env)) : default_count),
        seed(std::getenv(seed_env) ? (unsigned)std::atol(std::getenv(seed_env)) : 19u), rng(seed) {}

  // 0 to n - 1.
  long pick(long n) { return (long)(rng() % (unsigned long)n); }
  // For a trace: the seed and run that repeat what failed.
  std::string where(long run) const { return "seed " + std::to_string(seed) + " run " + std::to_string(run); }
};

#endif
