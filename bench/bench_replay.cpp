// bench_replay.cpp: a replayed recording against the same headless run, and a range's
// fast-forward against rendering the same frames in full.
//
// Each iteration is a whole tavo-run process, as a user runs it:
//   plain       the spin example, 200 frames at 320x240 with two --at messages, no output
//   replay      the recording of that run replayed (its texts put in place, its inputs fed)
//   full        60 frames at 640x480, every frame written as a PNG
//   fast        the same 60 frames run, only the last written (--range 60:60)
// Printed: replay fps / plain fps (goal at least 0.95) and fast / full time (goal at most 0.5).
#include "ratio.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string runner = std::string(ZEK_BINARY_DIR) + "/tavo-run";
const std::string spin = std::string(ZEK_SOURCE_DIR) + "/examples/spin.lua";
std::string g_dir;

bool sh(const std::string &args) {
  std::string cmd = "'" + runner + "' " + args + " >/dev/null 2>&1 </dev/null";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

const std::string plain_args = "-n 200 -s 320x240 --at 50 'float 20' --at 120 'float -10' '" + spin + "'";

void run_or_fail(benchmark::State &state, const std::string &args) {
  for (auto _ : state)
    if (!sh(args)) {
      state.SkipWithError(("tavo-run " + args + " failed").c_str());
      return;
    }
}

void plain(benchmark::State &state) { run_or_fail(state, plain_args); }
void replay(benchmark::State &state) { run_or_fail(state, "--replay '" + g_dir + "/run.rec'"); }
void full(benchmark::State &state) { run_or_fail(state, "-n 60 -o '" + g_dir + "/full-%04d.png' '" + spin + "'"); }
void fast(benchmark::State &state) {
  run_or_fail(state, "-n 60 --range 60:60 -o '" + g_dir + "/fast-%04d.png' '" + spin + "'");
}

BENCHMARK(plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(replay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fast)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  char tmpl[] = "/tmp/bench-replay-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  if (!sh("--record '" + g_dir + "/run.rec' " + plain_args)) {
    std::fprintf(stderr, "bench_replay: the recording could not be made\n");
    return 1;
  }
  bench_times times;
  run_benchmarks_with_ratios(argc, argv, {{"fast-forward / full render of the same frames", "fast/real_time", "full/real_time", 0.5}},
                             &times);
  const char *plain_run = "plain/real_time", *replayed = "replay/real_time";
  if (times.has(plain_run) && times.has(replayed))
    print_figure("replay fps / plain run fps", times.min(plain_run) / times.min(replayed),
                 times.median(plain_run) / times.median(replayed), 0.95, true);
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
