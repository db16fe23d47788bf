// test_offline.cpp: tavo-run's offline renders: the headless clock, repeatable frames,
// recordings and their replays, frame ranges.
#include "support/drive.h"
#include "support/images.h"
#include "support/run_files.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs tavo-run as a child process and judges it by its exit status, its console text, its
// recordings and the pictures it writes. Most tests write Lua scripts into a scratch directory,
// render them with run() or a shell script given to drive(), and compare the numbered frames of
// two runs. The recording tests go in a fixed order: a live run with --record, then the source
// files are changed or removed, then --replay, so that a replay which still read the disk would
// show. The last test feeds malformed recordings and ranges and expects a refusal with status 2.
const std::string tavo_run = tavo_run_path();
const std::string examples = std::string(ZEK_SOURCE_DIR) + "/examples/";

using result = run_result;

// gtest builds a new fixture object for each test, so tests share no members. What they do share
// are the constants above and the script texts, which are not changed.
class OfflineTest : public DriveTest {
protected:
  OfflineTest() : DriveTest("tavo-offline-test") {}

  // tavo-run with these arguments, stdin from the named file (or /dev/null).
  result run(const std::vector<std::string> &args, const std::string &stdin_file = "/dev/null") {
    // With /dev/null as the default stdin, a run that looks for messages there meets the end of
    // input at once instead of waiting on a terminal.
    return run_program_in(dir_, tavo_run, args, stdin_file);
  }
};

// "%.9g" of a 32-bit float: the text a script prints of an attribute read as one.
std::string float_text(double v) {
  char buf[64];
  // The cast to float drops the digits a 32-bit value can't hold, and nine significant digits are
  // enough to tell two different floats apart. So 0.3 becomes 0.300000012, and 1/60 becomes
  // 0.0166666675. Printing the double itself would give 0.3 and fail to match the script's text.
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
  // The script prints at frames 1, 2 and 120 alone, so the length of a run decides which lines
  // appear: three lines with -n 120, two with -n 2.
  std::string script = write("clock.lua", clock_script);
  // args holds the options under test, and fps the rate the script must then see. The row without
  // options pins the default rate of 60.
  struct {
    std::vector<std::string> args;
    double fps;
  } cases[] = {
      {{}, 60},
      {{"--fps", "60"}, 60},
      {{"--fps", "30"}, 30},
      {{"--fps", "24"}, 24},
      {{"--fps", "7.5"}, 7.5},
      {{"--fps", "1000"}, 1000},
      // A slow rate is not a pace: 120 frames at 2 a second still render at once.
      {{"--fps", "2"}, 2},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"-n", "120", "-s", "16x16"};
    // The options go in before the script's name, which is pushed last.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(script);
    SCOPED_TRACE(c.fps);
    result r = run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string want;
    // Frame n is due at (n - 1) / fps, so the first frame is at time 0 and already has a full step
    // as its dt. At 2 frames a second, frame 120 must print "clock 120 59.5 0.5 2".
    for (int n : {1, 2, 120})
      want += "clock " + std::to_string(n) + " " + float_text((n - 1) / c.fps) + " " + float_text(1 / c.fps) + " " +
              float_text(c.fps) + "\n";
    // The whole of stdout is compared, so an extra line from the runner fails the test as much as
    // a wrong clock value.
    EXPECT_EQ(r.out, want);
  }
}

// Exact times can't be predicted on the wall clock, so this checks relations between the two
// frames instead. Rate 0 is accepted here because --realtime is given; the next test shows it
// refused without that option.
TEST_F(OfflineTest, RealtimeKeepsTheWallClock) {
  std::string script = write("clock.lua", clock_script);
  for (const char *pace : {"0", "200"}) {
    SCOPED_TRACE(pace);
    result r = run({"-n", "2", "-s", "16x16", "--realtime", "--fps", pace, script});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    double t1 = -1, dt1 = -1, t2 = -1, dt2 = -1;
    // The %*f reads the fps of the first line without storing it, and sscanf doesn't count it, so
    // a full match returns 4. The -1 start values are never a valid time or step.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "clock 1 %lf %lf %*f\nclock 2 %lf %lf", &t1, &dt1, &t2, &dt2), 4) << r.out;
    // Seconds since the context was made (the script loaded meanwhile), no step before the second pass.
    EXPECT_GT(t1, 0);
    EXPECT_EQ(dt1, 0);
    EXPECT_GT(t2, t1);
    // Each value was rounded to a 32-bit float before it was printed, so the difference of the two
    // times need not equal the printed step exactly. The tolerance takes up that rounding.
    EXPECT_NEAR(dt2, t2 - t1, 1e-4);
  }
}

// The same rate is tried twice, so the refusal is tied to the missing --realtime and not to the
// number 0 itself. Status 2 is also what the bad input test at the end expects of a refusal.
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
  // The loop name is the prefix of the output files, so the second run writes b-01.png to b-12.png
  // beside a-01.png to a-12.png and overwrites nothing.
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
    // Two empty texts would compare equal, so an empty frame has to be ruled out before the
    // comparison below can mean anything.
    ASSERT_FALSE(a.empty()) << name;
    // Comparing the result of == with true makes a failure print two booleans. Passing a and b
    // themselves would put the raw bytes of two PNG files into the test log.
    EXPECT_EQ(a == b, true) << "frame " << n << " differs between runs";
    // The key is the file's whole content, so the size of the map is the number of different
    // pictures. One repeated frame among the twelve would leave it at 11.
    distinct[a]++;
  }
  EXPECT_EQ(distinct.size(), 12u) << "every frame of the animation is a new picture";
}

// ---- recordings and replays ---------------------------------------------------------------

// The frames first..last of two runs (PREFIX-%04d.png) that are missing or not the same bytes.
std::string differing_frames(const std::string &a, const std::string &b, int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%04d.png", n);
    std::string x = read_file(a + suffix), y = read_file(b + suffix);
    if (x.empty() || x != y) out.append(" ").append(std::to_string(n)).append(x.empty() ? "(missing)" : "");
  }
  return out;
}

// A script that pulls in a module and whose picture depends on every input it gets.
const char *moving_script = R"(
local util = require("util")
local n, step, shade = 0, 0.05, 0
function msg_float(f) step = f end
function msg_int(i) shade = i / 10 end
function greet(who) print("hello " .. who .. " at " .. n) end
function draw()
  n = n + 1
  gl.Color(util.red, shade, 0.5)
  gl.Begin("TRIANGLES")
  gl.Vertex(-0.8, -0.6, 0) gl.Vertex(0.8, -0.6, 0) gl.Vertex((n * step) % 1.6 - 0.8, 0.7, 0)
  gl.End()
end
)";

// Inputs come in by three routes here: --send before the first frame, stdin, and --at for a given
// frame. The recording must hold each one under its frame number, together with the text of each
// Lua file that was read.
TEST_F(OfflineTest, AHeadlessRecordingReplaysByteForByteFromItsOwnTexts) {
  write("main.lua", moving_script);
  std::filesystem::create_directories(path("lib"));
  write("lib/util.lua", "return { red = 0.9 }\n");
  // The other script reads no module; its last line has no line break.
  write("other.lua", "local k = 0\nfunction draw() k = k + 1 gl.Color(0, 1, 0) gl.Rect(-k / 10, -0.5, 0.2, 0.5) end");
  // The second line is split at the blank without regard to the quotes, so greet is called with
  // the two words "two and words" and prints the first. The recording then has to quote and escape
  // the word that starts with a quote.
  write("in.txt", "float 0.125\ncall greet \"two words\"\nint 7\n");
  result live = run({"-n", "10", "-s", "48x36", "-I", path("lib"), "--send", "call greet first", "--at", "3",
                     "float 0.3", "--at", "6", "file other.lua", "--record", path("run.rec"), "-o",
                     path("a-%04d.png"), path("main.lua")},
                    path("in.txt"));
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  std::string rec = read_file(path("run.rec"));
  EXPECT_EQ(rec.rfind("tavo-recording 1\n", 0), 0u) << rec;
  // Several entries span two or more recorded lines on purpose, to fix their order: a file's text
  // stands before the load or message that uses it. The float sent as 0.3 is expected as
  // 0.300000012, its 32-bit value in nine digits.
  for (const std::string &line : std::vector<std::string>{
           "size 48 36\n", "fps 60\n", "clock offline\n", "script main.lua\n", "folder " + path("lib") + "\n",
           "text " + path("main.lua") + "\n", "text " + path("lib/util.lua") + "\n| return { red = 0.9 }\n0 load\n",
           "0 message call greet first\n", "1 message float 0.125\n", "1 message call greet \"\\\"two\" words\"\n",
           "3 message float 0.300000012\n",
           "text " + path("other.lua") + "\n", "\\ no newline at the end\n6 message file other.lua\n", "10 end\n"})
    EXPECT_NE(rec.find(line), std::string::npos) << line << "\n"
                                                 << rec;
  // The files on disk change (and go): the replay reads the recorded texts.
  write("main.lua", "function draw() gl.Color(0, 0, 1) gl.Rect(-1, -1, 1, 1) end\n");
  std::filesystem::remove(path("lib/util.lua"));
  std::filesystem::remove(path("other.lua"));
  // No size, frame count or script is given, since the replay takes them from the recording.
  result again = run({"--replay", path("run.rec"), "-o", path("b-%04d.png")});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(differing_frames(path("a"), path("b"), 1, 10), "");
  // The final "wrote" line names the output files, which differ between the runs (a- and b-), so
  // the text is cut there. rfind picks the last such line, and a text without one is kept whole.
  auto without_written = [](std::string text) { return text.substr(0, text.rfind("wrote ")); };
  EXPECT_EQ(without_written(again.out), without_written(live.out)) << "the same console lines, in order";
  // Both greetings report 0 because n counts draws and neither message waited for one: they
  // reached the script before its first frame.
  EXPECT_NE(live.out.find("hello first at 0\nhello \"two at 0\n"), std::string::npos) << live.out;
  // And once more, at another rate: the clock follows, the inputs still reach their frames.
  result faster = run({"--replay", path("run.rec"), "--fps", "30", "-o", path("c-%04d.png")});
  ASSERT_EQ(faster.status, 0) << faster.err;
  EXPECT_EQ(differing_frames(path("a"), path("c"), 1, 10), "") << "the script does not read the clock";
}

// Files the script gives its own box (this.file in a message handler, then in the new
// script's script_load) are recorded with what they read, and the replay's script loads the
// recorded texts when it does the same.
TEST_F(OfflineTest, FilesTheScriptGivesItselfAreRecordedAndReplay) {
  write("main.lua", "function go() this.file = 'b.lua' end\n"
                    "function draw() gl.Color(1, 0, 0) gl.Rect(-0.5, -0.5, 0.5, 0.5) end\n");
  write("b.lua", "local m = require('bmod')\nprint('b loaded ' .. m.x)\n"
                 "function script_load() this.file = 'c.lua' end\n");
  write("bmod.lua", "return { x = 0.25 }\n");
  write("c.lua", "local m = require('bmod')\nprint('c loaded')\n"
                 "function draw() gl.Color(0, m.x, 1) gl.Rect(-m.x, -m.x, m.x, m.x) end\n");
  result live = run({"-n", "5", "-s", "32x24", "--at", "3", "call go", "--record", path("run.rec"), "-o",
                     path("a-%04d.png"), path("main.lua")});
  ASSERT_EQ(live.status, 0) << live.out << live.err;
  EXPECT_NE(live.out.find("b loaded 0.25\nc loaded\n"), std::string::npos) << live.out;
  std::string rec = read_file(path("run.rec"));
  // The order inside the recording is the point. The first "load script" line is followed by
  // c.lua's text, because b.lua had to be loaded before its script_load could name the next file.
  for (const std::string &line :
       std::vector<std::string>{"3 message call go\ntext " + path("b.lua") + "\n", "text " + path("bmod.lua") + "\n",
                                "3 load script\ntext " + path("c.lua") + "\n", "function draw() gl.Color(0, m.x, 1)"})
    EXPECT_NE(rec.find(line), std::string::npos) << line << "\n"
                                                 << rec;
  EXPECT_EQ(count_of(rec, " load script\n"), 2) << rec;
  // main.lua is left in place, but the files reached through the chain are gone, so the replay can
  // find them in the recording alone.
  for (const char *f : {"b.lua", "bmod.lua", "c.lua"}) std::filesystem::remove(path(f));
  result again = run({"--replay", path("run.rec"), "-o", path("b-%04d.png")});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(differing_frames(path("a"), path("b"), 1, 5), "");
  auto without_written = [](std::string text) { return text.substr(0, text.rfind("wrote ")); };
  EXPECT_EQ(without_written(again.out), without_written(live.out));
  EXPECT_EQ(again.err, live.err);
}

// The script reports its own progress so that the shell can wait for it: "running" at its third
// draw, and "after the save" three draws after it first sees version 2. This way the save falls
// within the run, with frames on both sides of it.
TEST_F(OfflineTest, SavedEditsDuringARunAreNewVersionsThatReplay) {
  write("main.lua", R"(
local util = require("util")
local n, seen = 0, nil
function script_load() print("loaded " .. util.version) end
function draw()
  n = n + 1
  gl.Color(util.red, 0.2, 0.2)
  gl.Rect(-0.9, -0.9, -0.9 + (n % 20) / 11, 0.9)
  if n == 3 then print("running") end
  if util.version == 2 and not seen then seen = n end
  if seen and n == seen + 3 then print("after the save") end
end
)");
  std::filesystem::create_directories(path("lib"));
  write("lib/util.lua", "return { red = 0.3, version = 1 }\n");
  write("v2.lua", "return { red = 1.0, version = 2 }\n");
  // The FIFO's write end is held open on fd 3, since --until-closed runs until stdin ends, and
  // closing it is what stops the run. The new util.lua is copied under another name and then
  // renamed, so a reader finds either the old text or the complete new one.
  int st = drive(R"(
mkfifo "$D/in"
"$TAVO" --until-closed -s 40x30 -I "$D/lib" --record "$D/run.rec" -o "$D/a-%04d.png" "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" running
cp "$D/v2.lua" "$D/lib/util.new" && mv "$D/lib/util.new" "$D/lib/util.lua"
wait_for "$D/out.txt" 'after the save'
exec 3>&-
wait $pid
)");
  ASSERT_EQ(st, 0) << log();
  std::string rec = read_file(path("run.rec"));
  EXPECT_EQ(count_of(rec, "text " + path("lib/util.lua") + "\n"), 2) << "each saved version once:\n"
                                                                     << rec;
  EXPECT_EQ(count_of(rec, "text " + path("main.lua") + "\n"), 1) << "an unchanged file is not recorded again";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rec, m, std::regex("\n([0-9]+) load save\n"))) << rec;
  // The match from the "load save" search is overwritten here; that search only had to succeed. m
  // keeps positions inside rec, so rec must stay unchanged until the frame number has been taken
  // out.
  ASSERT_TRUE(std::regex_search(rec, m, std::regex("\n([0-9]+) end\n"))) << rec;
  int frames = std::stoi(m[1]);
  ASSERT_GT(frames, 5);
  // With the module gone from disk, "loaded 1" and "loaded 2" in the replay's output can come from
  // nothing but the two recorded versions.
  std::filesystem::remove(path("lib/util.lua"));
  result again = run({"--replay", path("run.rec"), "-o", path("b-%04d.png")});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(differing_frames(path("a"), path("b"), 1, frames), "");
  EXPECT_NE(again.out.find("loaded 1\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("loaded 2\n"), std::string::npos) << again.out;
}

// A recording written by hand, as a window run would have: events of the context and its
// sizes reach the script at their frames; -s scales positions and sizes with the picture.
TEST_F(OfflineTest, AReplayScalesMousePositionsAndSizesWithThePicture) {
  std::string script = R"(
local ctx = zek.findregistered("ctx")
l = zek.listener("ctx", function(e)
  -- Before frame n the context has run n - 1 passes.
  print(string.format("%d %s %s", ctx.frame, e.eventname, table.concat(e.args, " ")))
end)
function dest_changed() local s = ctx.size print("size " .. s[1] .. "x" .. s[2]) end
function draw() end
)";
  std::string rec = "tavo-recording 1\nsize 80 60\nfps 30\nclock window\nfolder " + dir_ + "\ncwd " + dir_ +
                    "\nscript main.lua\ntext " + path("main.lua") + "\n";
  std::istringstream lines(script);
  // Each script line gets the "| " that marks a text line in a recording. The raw string starts
  // with a line break, so the first recorded line is an empty one.
  for (std::string l; std::getline(lines, l);) rec += "| " + l + "\n";
  // The size line stands before the resize event of the same frame, and the expected output keeps
  // that order: the script hears of its new size first.
  rec += "0 load\n2 event mouse 20 30 1\n2 event key a pressed shift\n3 size 100 50\n3 event resize 100 50\n"
         "4 event mousewheel 0.5 -1.0\n5 end\n";
  write("win.rec", rec);
  // The second case doubles both sides of the recorded 80x60, so the mouse at 20 30 arrives as 40
  // 60 and the later size 100x50 as 200x100. Button, key and wheel values are not lengths and stay
  // as recorded.
  struct {
    std::vector<std::string> size;
    const char *lines;
  } cases[] = {
      {{}, "size 80x60\n1 mouse 20 30 1\n1 key a pressed shift\nsize 100x50\n2 resize 100 50\n3 mousewheel 0.5 -1\n"},
      {{"-s", "160x120"},
       "size 160x120\n1 mouse 40 60 1\n1 key a pressed shift\nsize 200x100\n2 resize 200 100\n3 mousewheel 0.5 -1\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"--replay", path("win.rec")};
    args.insert(args.end(), c.size.begin(), c.size.end());
    result r = run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, c.lines);
  }
}

// A window run with mouse, keys and a saved edit, recorded and replayed headless: the
// replay's frames are the frames the window showed.
TEST_F(OfflineTest, AWindowRecordingReplaysTheFramesTheWindowShowed) {
  if (!have_xvfb() || !have_tool("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  write("main.lua", R"(
local look = require("look")
local x, y, lit = 0, 0, false
local n = 0
l = zek.listener("ctx", function(e)
  if e.eventname == "mouse" then x, y = e.args[1], e.args[2] print("mouse " .. x .. " " .. y) end
  if e.eventname == "key" and e.args[1] == "a" and e.args[2] == "pressed" then lit = not lit print("key") end
end)
function script_load() print("look " .. look.version) end
function draw()
  n = n + 1
  if n == 3 then print("running") end
  gl.ClearColor(lit and 0.5 or 0, 0, look.blue, 1)
  gl.Clear("COLOR_BUFFER_BIT")
  -- A square under the pointer, in pixels from the top left, and a bar that grows with the frames.
  gl.MatrixMode("PROJECTION") gl.LoadIdentity() gl.Ortho(0, 96, 72, 0, -1, 1)
  gl.MatrixMode("MODELVIEW") gl.LoadIdentity()
  gl.Disable("DEPTH_TEST")
  gl.Color(1, 1, 0) gl.Rect(x - 4, y - 4, x + 4, y + 4)
  gl.Color(0, 1, 0) gl.Rect(0, 68, n % 96, 72)
end
)");
  write("look.lua", "return { blue = 0.2, version = 1 }\n");
  write("look2.lua", "return { blue = 0.8, version = 2 }\n");
  // Each input waits for the script's line about the one before, so they arrive in a known order.
  // The text after set -- is the window title to look for, and drive_find_window leaves the window
  // in $win. At the end the shell counts the frames written so far and waits for five more, so the
  // last mouse position is in the pictures before the run is stopped.
  int st = drive(std::string(R"(
"$TAVO" --window -s 96x72 --fps 30 --record "$D/win.rec" -o "$D/w-%04d.png" "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
set -- 'main.lua'
)") + drive_find_window +
                     R"(
wait_for "$D/out.txt" running
xdotool mousemove --window "$win" 20 30
wait_for "$D/out.txt" 'mouse 20 30'
xdotool key a
wait_for "$D/out.txt" '^key'
cp "$D/look2.lua" "$D/look.new" && mv "$D/look.new" "$D/look.lua"
wait_for "$D/out.txt" 'look 2'
xdotool mousemove --window "$win" 70 50
wait_for "$D/out.txt" 'mouse 70 50'
n=$(ls "$D" | grep -c '^w-')
wait_file "$D/w-$(printf %04d $((n + 5))).png"
kill -TERM $pid
wait $pid
)",
                 true);
  ASSERT_EQ(st, 0) << log();
  std::string rec = read_file(path("win.rec"));
  EXPECT_NE(rec.find("clock window\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find(" event mouse 20 30 0\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find(" event key a pressed\n"), std::string::npos) << rec;
  EXPECT_NE(rec.find(" load save\n"), std::string::npos) << rec;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rec, m, std::regex("\n([0-9]+) end\n"))) << rec;
  int frames = std::stoi(m[1]);
  std::filesystem::remove(path("look.lua"));
  result again = run({"--replay", path("win.rec"), "-o", path("r-%04d.png")});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  int compared = 0;
  for (int n = 1; n <= frames; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.png", n);
    image shown, replayed;
    // A missing frame is skipped here but not counted, so the check after the loop still fails on
    // a gap.
    if (!read_png(path(std::string("w") + name), &shown)) continue; // the window writes what it showed
    ASSERT_TRUE(read_png(path(std::string("r") + name), &replayed)) << name;
    // The decoded pictures are compared, not the bytes of the files as in the headless tests.
    image_difference d = compare_images(replayed, shown, 2);
    EXPECT_EQ(d.describe(), "same") << "frame " << n;
    ++compared;
  }
  EXPECT_EQ(compared, frames) << "the window wrote every frame";
}

// ---- frame ranges --------------------------------------------------------------------------

TEST_F(OfflineTest, ASplitRenderJoinsIntoTheWholeRun) {
  const std::string script = examples + "clock.lua";
  // extra goes in before the script's name, so the one helper serves the whole run, the ranges and
  // the recorded run.
  auto render = [&](const std::string &prefix, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-n", "30", "-s", "64x48", "--fps", "24", "-o", path(prefix + "-%04d.png")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(script);
    return run(args);
  };
  ASSERT_EQ(render("whole", {}).status, 0);
  for (const char *range : {"1:10", "11:20", "21:30"}) {
    result r = render("part", {"--range", range});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the range is written, under the frames' numbers in the whole run.
    std::string first = std::string(range).substr(0, std::string(range).find(':'));
    // The file number is padded to four digits as %04d does it: "1" gets three zeros and gives
    // part-0001.png, "11" gets two and gives part-0011.png.
    EXPECT_NE(r.out.find("wrote 10 frames " + path("part-" + std::string(4 - first.size(), '0') + first + ".png")),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(differing_frames(path("whole"), path("part"), 1, 30), "");
  // A range of a replay: the recording is all a job needs.
  ASSERT_EQ(render("rec", {"--record", path("run.rec")}).status, 0);
  result r = run({"--replay", path("run.rec"), "--range", "12:14", "-o", path("again-%04d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differing_frames(path("whole"), path("again"), 12, 14), "");
  EXPECT_FALSE(std::filesystem::exists(path("again-11.png"))) << "nothing before the range is written";
  EXPECT_FALSE(std::filesystem::exists(path("again-15.png"))) << "the run ends with the range";
}

// ---- bad input ----------------------------------------------------------------------------------

TEST_F(OfflineTest, BadRecordingsAndRangesAreRefusedNamingTheLine) {
  write("main.lua", "function draw() end\n");
  const std::string head = "tavo-recording 1\nsize 40 30\nfps 60\nclock offline\nfolder " + dir_ + "\ncwd " + dir_ +
                           "\nscript main.lua\ntext " + path("main.lua") + "\n| function draw() end\n";
  // Rows with an empty message are recordings that must play. They show that the refusals next to
  // them come from the one changed detail: "0 load script" after "0 load" is accepted, while "0
  // load save" is not.
  struct {
    const char *name;
    std::string text;
    std::string message; // what stderr holds, after "tavo-run: FILE"
  } cases[] = {
      {"whole", head + "0 load\n2 message int 5\n3 end\n", ""},
      {"cut short", head + "0 load\n2 message int 5\n", ":11: the recording ends without its \"FRAMES end\" line"},
      {"no frames at all", head, ":9: the recording ends without"},
      {"a misspelt kind", head + "0 load\n2 mesage int 5\n3 end\n", ":11: unknown line '2 mesage int 5'"},
      {"an unclosed quote", head + "0 load\n2 message call f \"a b\n3 end\n", ":11: a quoted word without its closing"},
      {"frames going back", head + "0 load\n4 message int 5\n2 message int 6\n5 end\n",
       ":12: frame 2 comes after frame 4"},
      {"an input past the end", head + "0 load\n4 message int 5\n3 end\n", ":12: frame 3 comes after frame 4"},
      {"a text line alone", head + "0 load\n| stray\n3 end\n", ":11: a text line (\"| ...\") outside a text"},
      {"no load first", head + "1 message int 5\n0 load\n3 end\n", ":10: the first frame line must be \"0 load\""},
      {"a bad size", head + "0 load\n2 size 0 10\n3 end\n", ":11: a size is"},
      {"loads of every cause", head + "0 load\n0 load script\n2 load save\n2 load script\n3 end\n", ""},
      {"a load of no cause", head + "0 load\n2 load later\n3 end\n", ":11: a load is \"FRAME load\", "},
      {"a reload at frame 0", head + "0 load\n0 load save\n3 end\n", ":11: a reload needs a frame after 0"},
      {"a script's load first", head + "0 load script\n3 end\n", ":10: the first frame line must be \"0 load\""},
      {"header after frames", head + "0 load\nfps 30\n3 end\n", ":11: the header line 'fps' after the frame lines"},
      {"no header", "tavo-recording 1\n0 load\n1 end\n", ":2: a frame line before the header is whole"},
      {"a line after the end", head + "0 load\n3 end\n4 message int 1\n", ":12: a line after the end"},
      {"a relative text", head + "text main.lua\n0 load\n3 end\n", ":10: a text needs the file's full name"},
      {"another version", "tavo-recording 7\n" + head.substr(17) + "0 load\n3 end\n",
       ": recording version 7 is not one this tavo-run reads (1)\n"},
      {"not a recording", "size 40 30\n", ": not a recording"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = write("bad.rec", c.text);
    result r = run({"--replay", file});
    // An empty message would match the start of a great many error texts, so the rows that should
    // play are settled by their status and leave the loop here.
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 tests whether stderr starts with this text. The expected messages can
    // therefore stop early, but the file name and line number must be exact.
    EXPECT_EQ(r.err.rfind("tavo-run: " + file + c.message, 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1) << "one line: " << r.err;
  }
  // Ranges: reversed, outside the run (its -n or the recording's frames), or leaving an --at behind.
  std::string script = path("main.lua");
  // This recording is three frames long, which is where the "frames 1 to 3" of the replay's range
  // error comes from.
  write("ok.rec", head + "0 load\n2 message int 5\n3 end\n");
  struct {
    std::vector<std::string> args;
    const char *message;
  } ranges[] = {
      {{"-n", "10", "--range", "5:3", script}, "the range 5:3 is reversed"},
      {{"-n", "10", "--range", "5:11", script}, "the range 5:11 is outside the run's frames 1 to 10"},
      {{"--range", "1:2", script}, "the range 1:2 is outside the run's frames 1 to 1"},
      {{"-n", "10", "--range", "0:3", script}, "bad range '0:3'"},
      {{"-n", "10", "--range", "3", script}, "bad range '3'"},
      {{"-n", "10", "--range", "1:4", "--at", "6", "int 1", script}, "--at 6 is past the range 1:4"},
      {{"--replay", path("ok.rec"), "--range", "2:4"}, "the range 2:4 is outside the run's frames 1 to 3"},
      {{"--window", "-n", "10", "--range", "1:4", script}, "--range is for headless runs"},
      {{"--replay", path("ok.rec"), script}, "--replay runs the recording alone: no script argument"},
      {{"--replay", path("ok.rec"), "--send", "int 1"}, "--replay runs the recording alone: no --send or --at"},
  };
  // The row without -n shows that a plain run has one frame: its range 1:2 is refused as outside
  // "1 to 1".
  for (const auto &c : ranges) {
    SCOPED_TRACE(c.message);
    result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

} // namespace
