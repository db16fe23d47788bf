// test_offline.cpp: tavo-run's offline renders: the headless clock, repeatable frames.
#include "support/images.h"
#include "support/run_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tavo_run = std::string(ZEK_BINARY_DIR) + "/tavo-run";
const std::string examples = std::string(ZEK_SOURCE_DIR) + "/examples/";

struct result {
  int status = -1;
  std::string out, err;
};

class OfflineTest : public ScratchDirTest {
protected:
  OfflineTest() : ScratchDirTest("tavo-offline-test") {}

  // tavo-run with these arguments, stdin from the named file (or /dev/null).
  result run(const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null") {
    std::string cmd = quote(tavo_run);
    for (const std::string &a : args) cmd.append(" ").append(quote(a));
    cmd += " >" + quote(path("stdout.txt")) + " 2>" + quote(path("stderr.txt")) + " <" + quote(stdin_file);
    result r;
    int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(path("stdout.txt"));
    r.err = read_file(path("stderr.txt"));
    return r;
  }
};

// "%.9g" of a 32-bit float: the text a script prints of an attribute read as one.
std::string float_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", double(float(v)));
  return buf;
}

// Prints the context's clock at the frames asked for: "clock N TIME DT FPS".
const char *clock_script = R"(
local ctx = zek.findregistered("ctx")
local at = {[1] = true, [2] = true, [120] = true}
function draw()
  if at[ctx.frame] then
    print(string.format("clock %d %.9g %.9g %.9g", ctx.frame, ctx.time, ctx.dt, ctx.fps))
  end
end
)";

// ---- the clock ---------------------------------------------------------------------------

TEST_F(OfflineTest, HeadlessFramesStepTheClockByOneOverFps) {
  std::string script = write("clock.lua", clock_script);
  struct {
    std::vector<std::string> args;
    double fps;
  } cases[] = {
      {{}, 60}, {{"--fps", "60"}, 60}, {{"--fps", "30"}, 30}, {{"--fps", "24"}, 24},
      {{"--fps", "7.5"}, 7.5}, {{"--fps", "1000"}, 1000},
      // A slow rate is not a pace: 120 frames at 2 a second still render at once.
      {{"--fps", "2"}, 2},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"-n", "120", "-s", "16x16"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(script);
    SCOPED_TRACE(c.fps);
    result r = run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string want;
    for (int n : {1, 2, 120})
      want += "clock " + std::to_string(n) + " " + float_text((n - 1) / c.fps) + " " + float_text(1 / c.fps) + " " +
              float_text(c.fps) + "\n";
    EXPECT_EQ(r.out, want);
  }
}

TEST_F(OfflineTest, RealtimeKeepsTheWallClock) {
  std::string script = write("clock.lua", clock_script);
  for (const char *pace : {"0", "200"}) {
    SCOPED_TRACE(pace);
    result r = run({"-n", "2", "-s", "16x16", "--realtime", "--fps", pace, script});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    double t1 = -1, dt1 = -1, t2 = -1, dt2 = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "clock 1 %lf %lf %*f\nclock 2 %lf %lf", &t1, &dt1, &t2, &dt2), 4) << r.out;
    // Seconds since the context was made (the script loaded meanwhile), no step before the second pass.
    EXPECT_GT(t1, 0);
    EXPECT_EQ(dt1, 0);
    EXPECT_GT(t2, t1);
    EXPECT_NEAR(dt2, t2 - t1, 1e-4);
  }
}

TEST_F(OfflineTest, ANoPaceRateNeedsTheWallClock) {
  std::string script = write("clock.lua", clock_script);
  result r = run({"--fps", "0", script});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--fps 0"), std::string::npos) << r.err;
  EXPECT_EQ(run({"--fps", "0", "--realtime", "-s", "16x16", script}).status, 0);
}

// The animated example, rendered twice: the same bytes in every frame, and frames that differ
// from one another (it does move).
TEST_F(OfflineTest, RerunsGiveTheSameFramesByteForByte) {
  for (const char *run_name : {"a", "b"}) {
    result r = run({"-n", "12", "-s", "96x72", "--fps", "24", "-o", path(std::string(run_name) + "-%02d.png"),
                    examples + "clock.lua"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  std::map<std::string, int> distinct;
  for (int n = 1; n <= 12; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "-%02d.png", n);
    std::string a = read_file(path(std::string("a") + name)), b = read_file(path(std::string("b") + name));
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_EQ(a == b, true) << "frame " << n << " differs between runs";
    distinct[a]++;
  }
  EXPECT_EQ(distinct.size(), 12u) << "every frame of the animation is a new picture";
}

} // namespace
