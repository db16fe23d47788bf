// test_runner.cpp: tavo-run as a user runs it: options, console and outlet output, PNG frames.
#include "support/drive.h"
#include "support/images.h"
#include "support/run_files.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using result = run_result;

// Fixture for tests that start the built runner as a separate process. A test typically writes a
// script into the scratch folder with write(), which returns its path, passes options and that
// path to run(), and then checks the exit status, stdout (out), stderr (err) and the files left
// under path(). As the program is judged from outside, a changed console text or exit status shows
// up here as a failure.
class RunnerTest : public ScratchDirTest {
protected:
  RunnerTest() : ScratchDirTest("tavo-run-test") {}

  // Starts the runner of the build tree. A test that needs another copy calls run_program() with
  // that copy's path, as the installed-copy test does.
  result run(const std::vector<std::string> &args) { return run_program(std::string(ZEK_BINARY_DIR) + "/tavo-run", args); }
  result run_program(const std::string &program, const std::vector<std::string> &args) {
    return run_program_in(dir_, program, args);
  }
};

// The triangle is lopsided from top to bottom on purpose: base at y = -0.5, apex at y = 0.5. A
// picture written upside down therefore differs from a correct one, which a symmetric shape would
// not show. The script clears to opaque black itself, so tests can expect black outside the
// triangle.
const char *red_triangle = R"(
function draw()
  gl.ClearColor(0, 0, 0, 1)
  gl.Clear("COLOR_BUFFER_BIT")
  gl.Color(1, 0, 0)
  gl.Begin("TRIANGLES")
  gl.Vertex(-0.5, -0.5, 0)
  gl.Vertex(0.5, -0.5, 0)
  gl.Vertex(0, 0.5, 0)
  gl.End()
end
)";

// ---- options ------------------------------------------------------------------

TEST_F(RunnerTest, OptionErrorsExit2WithAMessage) {
  // A script that loads and draws without error, so that a refusal in the cases that use it comes
  // from the options and not from the script.
  std::string script = write("ok.lua", "function draw() end\n");
  std::string many_values = "gc=";
  // 33000 times two characters after "gc=" make one argument of 66003 bytes. That stays under
  // Linux's limit of 128 KiB for a single argument, so the text reaches the runner and the runner
  // itself has to refuse it.
  for (int i = 0; i < 33000; i++) many_values += "1 "; // more arguments than a box takes
  // message is looked for as a part of stderr, so a case may pin the whole text or just its start.
  // Some cases turn on how arguments are consumed: in {"--at", "2", script} the option takes a
  // frame and a message, so the script's path is eaten as the message and "no script given"
  // follows. The case that refuses --at 2 without -n also pins the default of one frame.
  struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{}, "no script given"},
      {{"--bogus", script}, "unknown option --bogus"},
      {{"--size", "10", script}, "bad size"},
      {{"--size", "0x10", script}, "bad size"},
      {{script, "--size"}, "needs a value"},
      {{"--frames", "many", script}, "bad frame count"},
      {{"-n", "-1", script}, "bad frame count"},
      {{"--out", "f%s.png", script}, "bad output name"},
      {{"--out", "f%d-%d.png", script}, "bad output name"},
      {{"--attr", "outlets", script}, "bad attribute"},
      {{"--at", "0", "int 1", script}, "bad frame number"},
      {{"--at", "2", script}, "no script given"},
      {{"--send", "  ", script}, "empty message"},
      {{script, script}, "more than one script"},
      {{path("missing.lua")}, "cannot read the script"},
      {{"--externals", path("nowhere"), script}, "no externals folder"},
      {{"-I", path("nowhere"), script}, "no folder"},
      {{"/dev/null"}, "is not a regular file"},
      {{path("pipe.lua")}, "is not a regular file"},
      {{"-n", "2", "--at", "5", "int 1", script}, "--at 5 is past the last frame (2)"},
      {{"--at", "2", "int 1", script}, "--at 2 is past the last frame (1)"},
      {{"-o", "/dev/full", script}, "cannot write /dev/full: not a regular file"},
      {{"-o", path("full.png"), script}, "not a regular file"},
      {{"-o", dir_, script}, "a folder, not a file"},
      {{"--attr", many_values, script}, "too many attribute values"},
      // A rate near 0 has a period no clock can count.
      {{"--fps", "1e-300", script}, "bad frame rate '1e-300' (0, or 0.001 to 1000)"},
      {{"--fps", "1e-13", script}, "bad frame rate '1e-13' (0, or 0.001 to 1000)"},
      {{"--fps", "0.0009", script}, "bad frame rate"},
      {{"--fps", "1001", script}, "bad frame rate"},
      {{"--fps", "nan", script}, "bad frame rate"},
  };
  // The table above holds just the path, so creating the pipe here is early enough, but it has to
  // happen before the loop. Without it the case would meet an absent file and get "cannot read the
  // script" instead.
  ASSERT_EQ(mkfifo(path("pipe.lua").c_str(), 0600), 0);
  // A link whose own name looks like an ordinary PNG: the refusal has to come from what the link
  // leads to.
  ASSERT_EQ(symlink("/dev/full", path("full.png").c_str()), 0);
  for (const auto &k : cases) {
    std::string line;
    // The joined command line is there for the trace, so that a failure names the case it belongs
    // to.
    for (const auto &a : k.args) line += a + " ";
    SCOPED_TRACE(line);
    result r = run(k.args);
    // Status 2 stands for a run the runner refuses or an output it cannot deliver. Failures of the
    // script itself give 1, as the tests further down check.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    // rfind with position 0 can match at the very start and nowhere else, so this demands that
    // stderr begins with the program's name.
    EXPECT_EQ(r.err.rfind("tavo-run: ", 0), 0u) << r.err;
  }
}

// The slowest rate paces a run, and the run ends with its last frame, not a period later.
TEST_F(RunnerTest, TheSlowestFrameRateRunsAndEndsWithTheLastFrame) {
  std::string script = write("ok.lua", "function draw() outlet(0, 'drawn') end\n");
  // At 0.001 frames a second one period lasts 1000 seconds. A runner that slept for a period after
  // its last frame would hold this test up for over a quarter of an hour.
  result r = run({"--fps", "0.001", "-n", "1", "--no-stdin", script});
  EXPECT_EQ(r.status, 0) << r.err;
  // Comparing the whole output shows that draw ran exactly once, and that a run without -o prints
  // no "wrote" line.
  EXPECT_EQ(r.out, "outlet 0: drawn\n");
}

TEST_F(RunnerTest, HelpListsTheOptions) {
  // No script is given: --help has to win over the "no script given" refusal and print to stdout
  // with status 0.
  result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *opt : {"--size", "--frames", "--out", "--attr", "--send", "--at", "--path", "--externals",
                          "--fail-on-error", "--window"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

// Every option --help lists is in the script reference's list of options (and the README's):
// an option added to the runner shows up in the docs too.
TEST_F(RunnerTest, TheReferenceListsEveryOptionOfHelp) {
  result r = run({"--help"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> options;
  std::istringstream help(r.out);
  for (std::string line; std::getline(help, line);) {
    // Option lines are recognised by their layout, two spaces and a dash at the start of the line.
    // Headings and continuation lines that begin otherwise are passed over.
    if (line.rfind("  -", 0) != 0) continue;
    // The long form is what gets compared, so a short form before it is skipped: "  -s, --size"
    // gives "--size". An option line has to contain a long form, because substr throws
    // std::out_of_range when find returns npos.
    size_t at = line.find("--");
    // The name ends at the first space or comma. If it ends the line, find_first_of returns npos,
    // the length comes out larger than the rest, and substr takes what is left.
    options.push_back(line.substr(at, line.find_first_of(" ,", at) - at));
  }
  // Guards the loop below: if the layout of the help text changed so that nothing was recognised,
  // an empty list would pass without checking anything.
  EXPECT_GE(options.size(), 10u) << r.out;
  for (const char *doc : {"/docs/README.md", "/README.md"}) {
    std::string text = read_file(std::string(ZEK_SOURCE_DIR) + doc);
    // The name must follow two spaces or a comma and a space, and be followed by a space. The
    // trailing space matters: without it "--at" would be found inside "--attr" and a forgotten
    // entry would go unnoticed.
    for (const std::string &o : options)
      EXPECT_TRUE(text.find("  " + o + " ") != std::string::npos || text.find(", " + o + " ") != std::string::npos)
          << o << " in " << doc;
  }
}

TEST_F(RunnerTest, ExternalsFolderOption) {
  // The script has no draw function. That earns a note on stderr but leaves the status at 0, so
  // loadbang's line is enough to show that the box was made.
  std::string script = write("ok.lua", "function loadbang() outlet(0, 'here') end\n");
  result r = run({"--externals", std::string(ZEK_BINARY_DIR) + "/externals", script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("outlet 0: here"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, ExternalsFolderWithoutThePlugInFails) {
  std::string script = write("ok.lua", "function draw() end\n");
  // The folder exists, so the run gets past the "no externals folder" refusal and fails later,
  // when the box is to be made from a plug-in that is not there.
  mkdir(path("empty").c_str(), 0755);
  result r = run({"--externals", path("empty"), script});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot make the box zek.gl.lua"), std::string::npos) << r.err;
}

// ---- frames ---------------------------------------------------------------------

TEST_F(RunnerTest, WritesTheRedTriangleUpright) {
  std::string script = write("tri.lua", red_triangle);
  // Width and height differ, so the size checks below would also catch the two being swapped.
  result r = run({"-s", "80x60", "-o", path("tri.png"), "--fail-on-error", script});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  image img;
  ASSERT_TRUE(read_png(path("tri.png"), &img));
  ASSERT_EQ(img.width, 80);
  ASSERT_EQ(img.height, 60);
  // The apex is up: near the bottom edge of the triangle the red row is wide,
  // near the apex narrow. Rows count from the top of the file.
  auto red_run = [&](int row) {
    // A pixel counts as red with a red value above 200 and a green one below 50. The comparison
    // yields 0 or 1, which is added up over the row.
    int n = 0;
    for (int x = 0; x < img.width; ++x) n += img.at(x, row)[0] > 200 && img.at(x, row)[1] < 50;
    return n;
  };
  int centre_row = img.height / 2;
  // With a height of 60 the centre row is 30, so rows 38 and 22 are compared. The lower one has to
  // be wider; in a flipped picture the counts would change places and the test would fail.
  EXPECT_GT(red_run(centre_row + 8), red_run(centre_row - 8));
  // Without this, a triangle that ended below row 22 would satisfy the comparison above with a
  // count of 0.
  EXPECT_GT(red_run(centre_row - 8), 0);
  // Pixel (40, 34) lies a little under the centre, towards the wide part of the triangle. Its
  // alpha is checked too, so a picture with the right colour but a see-through triangle fails.
  const uint8_t *c = img.at(40, centre_row + 4);
  EXPECT_GT(c[0], 200);
  EXPECT_LT(c[1], 50);
  EXPECT_EQ(c[3], 255);
  // Close to the top left corner, well away from the triangle: this is the black that the script
  // clears to.
  const uint8_t *corner = img.at(2, 2);
  EXPECT_LT(corner[0], 10);
}

TEST_F(RunnerTest, PatternWritesEveryFrameAndUnbalancedMatricesDoNotDrift) {
  // Pushes without popping, 40 times (deeper than the 32-entry stack): every
  // frame must still start from the same stack and look like the first.
  std::string script = write("drift.lua", R"(
function draw()
  outlet(0, "depth", gl.Get("MODELVIEW_STACK_DEPTH"), gl.GetError())
  gl.Clear("COLOR_BUFFER_BIT")
  gl.PushMatrix()
  gl.Translate(0.3, 0, 0)
  gl.Color(0, 1, 0)
  gl.Begin("QUADS")
  gl.Vertex(-0.1, -0.1) gl.Vertex(0.1, -0.1) gl.Vertex(0.1, 0.1) gl.Vertex(-0.1, 0.1)
  gl.End()
end
)");
  // The %02d pattern writes one file per frame, numbered from 1 with two digits, so 40 frames give
  // f-01.png to f-40.png.
  result r = run({"-s", "64x64", "-n", "40", "-o", path("f-%02d.png"), script});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The script reports the depth before it pushes. If one frame's push survived, frame 2 would
  // report 2, and a stack filled past its limit would show as a GL error in place of NO_ERROR. The
  // exact count of 40 also shows that draw ran once per frame.
  EXPECT_EQ(count_of(r.out, "outlet 0: depth 1 NO_ERROR\n"), 40) << r.out;
  image first;
  ASSERT_TRUE(read_png(path("f-01.png"), &first));
  // Frame 2 would show the first leaked matrix and frame 40 the sum of them: a Translate that
  // survived would shift the square by 0.3 from one frame to the next. The pixels are compared
  // exactly.
  for (const char *name : {"f-02.png", "f-40.png"}) {
    image img;
    ASSERT_TRUE(read_png(path(name), &img)) << name;
    EXPECT_EQ(img.rgba, first.rgba) << name;
  }
  // stat returns 0 for a name that exists. Together the two checks show that the numbering goes on
  // near the end and stops at the frame count.
  struct stat st {};
  EXPECT_EQ(stat(path("f-39.png").c_str(), &st), 0);
  EXPECT_NE(stat(path("f-41.png").c_str(), &st), 0);
  // Identical frames could all be blank. Counting pixels with a strong green value, the second of
  // the four bytes of a pixel, makes sure that the square is in the picture.
  int green = 0;
  for (size_t i = 0; i < first.rgba.size(); i += 4) green += first.rgba[i + 1] > 200;
  EXPECT_GT(green, 0);
}

TEST_F(RunnerTest, UnwritablePngExits2) {
  std::string script = write("tri.lua", red_triangle);
  // The folders in the path do not exist, and the runner is expected to refuse and not to create
  // them.
  result r = run({"-o", path("no/such/folder/x.png"), script});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// A run that ends before its first frame has nothing to write: it says so and fails, and
// leaves no file (run() gives it an empty stdin).
TEST_F(RunnerTest, NothingRenderedBeforeTheEndIsAFailedOutput) {
  std::string script = write("tri.lua", red_triangle);
  // The four cases end a run before its first frame in different ways and for different kinds of
  // output. With --no-stdin there is no end of input to stop the run, so that case asks for zero
  // frames instead.
  struct {
    const char *name;
    std::vector<std::string> args;
  } cases[] = {
      {"png, stdin at its end", {"--until-closed", "-o", path("x.png"), script}},
      {"numbered pngs, stdin at its end", {"--until-closed", "-o", path("x-%02d.png"), script}},
      {"no stdin, no frames", {"--until-closed", "--no-stdin", "-n", "0", "-o", path("x.png"), script}},
      {"video, stdin at its end", {"--until-closed", "-o", path("x.mp4"), script}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no frame was rendered before the run ended"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    // access() gives a non-zero result when the name does not exist. The list covers the names the
    // cases could have produced, x-01.png being the first that the numbered pattern yields.
    for (const char *name : {"x.png", "x-01.png", "x.mp4"}) EXPECT_NE(access(path(name).c_str(), F_OK), 0) << name;
  }
}

// The names in dir_ besides the test's own output files.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
  }
  // directory_iterator gives names in no particular order, so they are sorted before a test
  // compares them with a fixed list, which has to be in sorted order as well.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RunnerTest, PngsReplaceOnlyWhatTheRunnerWrote) {
  std::string script = write("tri.lua", red_triangle);
  // A frame that cannot land (a folder, a FIFO where frame 2 goes) fails the run; what was
  // there stays, and no half-written file is left beside it.
  std::filesystem::create_directory(path("f2.png"));
  // Opening a FIFO for writing normally blocks until somebody reads from it. The runner has to
  // refuse this name by its type; if it just opened it, the test would hang.
  ASSERT_EQ(mkfifo(path("g2.png").c_str(), 0600), 0);
  for (const char *pattern : {"f%d.png", "g%d.png"}) {
    SCOPED_TRACE(pattern);
    result r = run({"-n", "3", "-o", path(pattern), script});
    EXPECT_EQ(r.status, 2);
    // The two patterns fail with different texts, one about a folder and one about a file that is
    // not regular. "not" is the word they share.
    EXPECT_NE(r.err.find("not"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_directory(path("f2.png")));
  EXPECT_TRUE(std::filesystem::is_fifo(path("g2.png")));
  // The exact list tells three things: frame 1 of both patterns was written, the run stopped at
  // frame 2 (there is no f3.png or g3.png), and no temporary file stayed behind.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"f1.png", "f2.png", "g1.png", "g2.png", "tri.lua"}));

  // Through a link the frame replaces the file the link leads to; the link stays a link. A
  // link to a device is refused and left alone, and so is the device.
  std::ofstream(path("old.png")) << "old";
  // The link's target is relative, so it is resolved from the folder the link is in and not from
  // the runner's working folder.
  ASSERT_EQ(symlink("old.png", path("link.png").c_str()), 0);
  result r = run({"-o", path("link.png"), script});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.png")));
  // A PNG file begins with the byte 0x89 followed by the letters PNG, hence the three characters
  // from index 1. The old content "old" would give "ld".
  EXPECT_EQ(read_file(path("old.png")).substr(1, 3), "PNG");
  ASSERT_EQ(symlink("/dev/full", path("full.png").c_str()), 0);
  r = run({"-o", path("full.png"), script});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::filesystem::is_symlink(path("full.png")));
  // If the runner replaced the file behind the link here as it does for old.png, the device node
  // would become a regular file wherever the test has the rights for that.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"f1.png", "f2.png", "full.png", "g1.png", "g2.png",
                                                      "link.png", "old.png", "tri.lua"}));
}

// ---- console and outlets ------------------------------------------------------------

TEST_F(RunnerTest, ConsoleAndOutletLines) {
  std::string script = write("talk.lua", R"(
print("loaded")
function loadbang() outlet(0, "ready") end
function msg_int(n) outlet(0, "square", n * n) end
function msg_float(x) outlet(1, "half", x / 2) end
function greet(who, n) outlet(0, "hello", who, n) end
function draw() end
)");
  // outlets=2 is needed because msg_float sends to outlet 1, the second one. The --send messages
  // come before the first frame in the order given, and the --at message follows them.
  result r = run({"--attr", "outlets=2", "--send", "int 3", "--send", "call greet world 2.5", "--send",
                  "getautowatch", "--at", "1", "float 0.25", script});
  ASSERT_EQ(r.status, 0) << r.err;
  // The values can be traced through the script: int 3 calls msg_int and gives 3 * 3 = 9, float
  // 0.25 calls msg_float and gives 0.25 / 2 = 0.125. The "dump:" line is the answer to
  // getautowatch.
  const char *lines[] = {"loaded\n", "outlet 0: ready\n", "outlet 0: square 9\n",
                         "outlet 0: hello world 2.5\n", "dump: autowatch 1\n", "outlet 1: half 0.125\n"};
  size_t at = 0;
  for (const char *line : lines) {
    // The search goes on from the previous match, so the lines have to appear in this order while
    // other output may lie between them. Starting at the match and not behind it is enough, as no
    // two of the lines are alike.
    size_t found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in order in\n"
                                        << r.out;
    at = found;
  }
}

// Known fault of the driver, not of this project: Debian 12's Mesa (swrast_dri 22.3) reads
// past a heap buffer when, while a display list compiles, a vertex attribute first comes after
// the last vertex of a primitive. Under AddressSanitizer the run stops with that report, inside
// swrast_dri: the test is then skipped, naming the fault. Once the driver is mended the run
// draws cleanly and the test checks that it did.
TEST_F(RunnerTest, KnownDriverFaultDisplayListWithATrailingAttribute) {
  // The Color call between the last Vertex and End, inside a list being compiled, is what sets off
  // the fault. Moving it before the vertices would make the test pass without testing anything.
  std::string script = write("list.lua", R"(
function draw()
  local l = gl.GenLists(1)
  gl.NewList(l, "COMPILE")
  gl.Begin("TRIANGLES") gl.Vertex(0, 0) gl.Color(1, 0, 0) gl.End()
  gl.EndList()
  gl.CallList(l)
  gl.DeleteLists(l, 1)
  outlet(0, "listed")
end
)");
  result r = run({script});
  if (r.err.find("heap-buffer-overflow") != std::string::npos) {
    // The skip is for a report that names the driver. An over-read anywhere else fails the test
    // here, before the skip is reached.
    ASSERT_NE(r.err.find("swrast_dri"), std::string::npos) << "an over-read outside the driver:\n"
                                                           << r.err;
    GTEST_SKIP() << "known fault of Mesa's swrast_dri: display-list over-read (see docs/reference/gl.md)";
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("outlet 0: listed"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, MessagesRunInTheOrderGiven) {
  std::string a = write("a.lua", "function go() outlet(0, 'a') end\nfunction draw() end\n");
  // b.lua is not on the command line. It is brought in by the message "file b.lua", and its go()
  // answers with a different letter, so the output tells which script was loaded when a call
  // arrived.
  write("b.lua", "function go() outlet(0, 'b') end\nfunction draw() end\n");
  // `file` is deferred by the box; the next message still finds the new script.
  result r = run({"--send", "file b.lua", "--send", "call go", "--at", "1", "file a.lua", "--at", "1", "call go", a});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text up to a "wrote" line is compared. Without such a line find returns npos and substr
  // keeps the whole output. "b" before "a" shows that the --send messages ran first and that two
  // messages for the same frame kept their order.
  EXPECT_EQ(r.out.substr(0, r.out.find("wrote")), "outlet 0: b\noutlet 0: a\n");
}

TEST_F(RunnerTest, OsExitLeavesTheRunnerRunning) {
  // The exit call stands before the triangle's code, so the load stops there and draw is never
  // defined. Had os.exit worked, the status would be 7 and there would be no picture.
  std::string script = write("exit.lua", std::string("os.exit(7)\n") + red_triangle);
  result r = run({"--send", "call draw", "-o", path("exit.png"), script});
  EXPECT_EQ(r.status, 1) << "the script failed to load: " << r.err;
  EXPECT_NE(r.err.find("os.exit would end the host"), std::string::npos) << r.err;
  // The runner went on after the failed load, as far as writing the frame.
  EXPECT_TRUE(std::filesystem::exists(path("exit.png")));
}

TEST_F(RunnerTest, MessagesAtAFrameArriveBeforeThatFrame) {
  std::string script = write("frames.lua", R"(
local frames = 0
function draw() frames = frames + 1 end
function msg_int(n) outlet(0, "seen", n, frames) end
)");
  // The order on the command line is the reverse of the expected one: --at comes before --send,
  // yet int 1 has to arrive first, before any frame.
  result r = run({"-n", "4", "--at", "3", "int 7", "--send", "int 1", script});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("outlet 0: seen 1 0\n"), std::string::npos) << r.out;
  // The counter goes up in draw, so "7 2" means that two frames were finished and the third had
  // not begun when the message arrived.
  EXPECT_NE(r.out.find("outlet 0: seen 7 2\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, HooksArriveInLifeOrder) {
  std::string script = write("hooks.lua", R"(
local n = 0
function script_load() print("script_load") end
function loadbang() print("loadbang") end
function dest_changed() print("dest_changed") end
function draw() n = n + 1 print("draw " .. n) end
)");
  result r = run({"-n", "2", script});
  ASSERT_EQ(r.status, 0) << r.err;
  // As the whole output is compared, this also shows that the three hooks run once and that
  // dest_changed is not repeated for the second frame.
  EXPECT_EQ(r.out, "script_load\nloadbang\ndest_changed\ndraw 1\ndraw 2\n");
}

// A broken script as a user meets it: every failure one line on stderr with "error: "
// and the file's name and line, a draw error repeating frame after frame printed once
// and then counted, and a run that fails when nothing of the script worked.
TEST_F(RunnerTest, BrokenScriptsAreReportedWithTheirFileAndLine) {
  // A first line of 103 characters, longer than what Lua keeps of a chunk's text in an error
  // message. The runner therefore has to find the file from a shortened name, which the "spin.lua"
  // case checks.
  const std::string long_line = "-- " + std::string(100, 'x');
  struct file {
    const char *name;
    std::string text;
  };
  // One broken script, how it is run, and what has to appear. Repeats are folded: if four frames
  // fail alike, the error is printed once and followed by "3 more times". In "changes.lua" frames
  // 1 to 3 say early and 4 and 5 say late, so the counts are 2 and 1. In "some.lua" frames 2 and 4
  // fail with a good frame between them, which ends the repetition, so the same text is printed
  // twice.
  struct broken {
    const char *what;
    // The opening comments in these files matter. An error from a chunk loaded as text carries the
    // start of that text, and the file's name can be given when one file fits; a.lua and b.lua in
    // the "twins.lua" case start alike, so Lua's own name stays.
    std::vector<file> files; // the first is the script
    // Two entries are handled by the loop below and do not reach the runner as written: "out.png"
    // becomes a path in the scratch folder, and "--fifo" with the name after it creates a named
    // pipe.
    std::vector<std::string> args;
    // 1 when the script did not load or when draw failed on every frame. It is 0 when some frames
    // drew, when an imported file or the script_load hook failed but the script went on, and when
    // there is no draw function.
    int status;
    std::vector<std::string> err_lines; // in this order, "@" standing for the folder
    // Folded repeats do not count again: four failing frames with the same error give 1, while two
    // different errors, or one that comes back after a good frame, give 2.
    int pcall_lines;                    // lines of the plug-in's run error text
  } cases[] = {
      {"a script that does not compile",
       {{"broken.lua", "-- broken.lua: a script that does not compile\nfunction draw()\n  end end\n"}},
       {"-o", "out.png"},
       1,
       {"error: load file error @/broken.lua:3: '<eof>' expected near 'end'", "tavo-run: the script @/broken.lua did not load"},
       0},
      {"a script that fails as it runs, without -o",
       {{"raises.lua", "-- raises.lua\nlocal t = nil\nprint(t.x)\n"}},
       {},
       1,
       {"error: lua pcall error @/raises.lua:3: attempt to index local 't' (a nil value)",
        "tavo-run: the script @/raises.lua did not load"},
       1},
      {"a draw that fails on every frame",
       {{"spin.lua", long_line + "\nfunction draw()\n  gl.Vertx(1, 2)\nend\n"}},
       {"-n", "4", "-o", "out.png"},
       1,
       {"error: lua pcall error @/spin.lua:3: attempt to call field 'Vertx' (a nil value)",
        "error: (the same error 3 more times)", "tavo-run: draw failed on every frame (4 of 4)"},
       1},
      {"a draw error that changes",
       {{"changes.lua", "n = 0\nfunction draw()\n  n = n + 1\n  if n <= 3 then error('early') else error('late') end\nend\n"}},
       {"-n", "5"},
       1,
       {"error: lua pcall error @/changes.lua:4: early", "error: (the same error 2 more times)",
        "error: lua pcall error @/changes.lua:4: late", "error: (the same error 1 more time)",
        "tavo-run: draw failed on every frame (5 of 5)"},
       2},
      {"a draw error that stops and comes back",
       {{"some.lua", "n = 0\nfunction draw()\n  n = n + 1\n  if n % 2 == 0 then error('even') end\nend\n"}},
       {"-n", "4"},
       0,
       {"error: lua pcall error @/some.lua:4: even", "error: lua pcall error @/some.lua:4: even"},
       2},
      {"a file brought in with importfile that fails; the script goes on",
       {{"main.lua", "-- main.lua\nimportfile('helper.lua')\nfunction draw() end\n"},
        {"helper.lua", "-- helper.lua\nlocal x = nil\nx.y = 1\n"}},
       {"-o", "out.png"},
       0,
       {"error: lua pcall error @/helper.lua:3: attempt to index local 'x' (a nil value)"},
       1},
      // Whether the script loaded is the load's own outcome: a failing script_load hook is a
      // run error like a draw's, and the script goes on drawing.
      {"a script_load hook that fails; the script goes on",
       {{"hook.lua", "-- hook.lua\nfunction script_load()\n  error('no settings')\nend\nfunction draw() end\n"}},
       {"-n", "2", "-o", "out.png"},
       0,
       {"error: lua pcall error @/hook.lua:3: no settings"},
       1},
      {"an argument error of gl, which names only the function, shows its forms",
       {{"tex.lua", "function draw()\n  gl.TexImage(0, 'RGB', {})\nend\n"}},
       {},
       1,
       {"error: lua pcall error incorrect argument to function 'gl.TexImage'",
        "note: the forms of gl.TexImage: gl.TexImage(level: number, components: number, format: gl.enum, pixels: number[][])",
        "note: the forms of gl.TexImage: gl.TexImage(level: number, components: number, format: gl.enum, pixels: number[])",
        "note: at @/tex.lua:2", "tavo-run: draw failed on every frame (1 of 1)"},
       1},
      {"an unknown enumerant name, and what names look like",
       {{"enable.lua", "gl.Enable('GL_DEPTH_TEST')\n"}},
       {},
       1,
       {"error: lua pcall error incorrect string argument to function 'gl.Enable'",
        "note: the forms of gl.Enable: gl.Enable(cap: gl.enum)",
        "note: a gl.enum is OpenGL's name without GL_, in upper case (\"DEPTH_TEST\"), or its number",
        "note: at @/enable.lua:1", "tavo-run: the script @/enable.lua did not load"},
       1},
      {"glu's text names no enumerant",
       {{"glu.lua", "function draw()\n  glu.Ortho2D(0, 1, 0, nil)\nend\n"}},
       {},
       1,
       {"error: lua pcall error incorrect string argument to function 'glu.Ortho2D'",
        "note: the forms of glu.Ortho2D: glu.Ortho2D(left: number, right: number, bottom: number, top: number)",
        "note: at @/glu.lua:2", "tavo-run: draw failed on every frame (1 of 1)"},
       1},
      {"a module brought in with require names its file as Lua does",
       {{"needs.lua", "package.path = '@DIR/?.lua;' .. package.path\nlocal mod = require('mod')\nfunction draw() mod.f() end\n"},
        {"mod.lua", "local M = {}\nfunction M.f() local x = nil; return x.y end\nreturn M\n"}},
       {},
       1,
       {"error: lua pcall error @/mod.lua:2: attempt to index local 'x' (a nil value)",
        "tavo-run: draw failed on every frame (1 of 1)"},
       1},
      {"a pipe named like a Lua file beside the script is passed over, not read",
       {{"piped.lua", "-- piped.lua\nimportfile('other.lua')\n"}, {"other.lua", "-- other\nerror('from other')\n"}},
       {"--fifo", "pipe.lua"},
       0,
       {"error: lua pcall error @/other.lua:2: from other", "note: the script defines no global function draw (nothing is drawn)"},
       1},
      {"two files that start alike keep Lua's name",
       {{"twins.lua", "-- twins.lua\nimportfile('a.lua')\n"}, {"a.lua", "-- alike\nerror('from a')\n"}, {"b.lua", "-- alike\nreturn 1\n"}},
       {},
       0,
       {"error: lua pcall error [string \"-- alike...\"]:2: from a",
        "note: the script defines no global function draw (nothing is drawn)"},
       1},
  };
  for (const broken &c : cases) {
    for (const file &f : c.files) {
      std::string text = f.text;
      // Puts the real folder in place of the marker, which "needs.lua" uses to make its neighbour
      // reachable for require. The search starts again from the front after each replacement, so
      // it relies on the folder's name not containing the marker.
      for (size_t at = text.find("@DIR"); at != std::string::npos; at = text.find("@DIR")) text.replace(at, 4, dir_);
      write(f.name, text);
    }
    std::vector<std::string> args;
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (c.args[i] == "--fifo") { // not an option: a named pipe to leave in the folder
        // The increment inside the index takes the pipe's name along with its marker, so neither
        // ends up in the runner's arguments.
        mkfifo(path(c.args[++i]).c_str(), 0644);
        continue;
      }
      args.push_back(c.args[i] == "out.png" ? path(c.args[i]) : c.args[i]);
    }
    // The first file is the script and goes last on the command line; the others just lie beside
    // it for the script to find.
    args.push_back(path(c.files[0].name));
    result r = run(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n"
                                  << r.err;
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    std::vector<std::string> want;
    // Taken by value because the marker is replaced in it. One replacement is enough, since no
    // expected line here names the folder more than once.
    for (std::string w : c.err_lines) {
      size_t at = w.find('@');
      if (at != std::string::npos) w.replace(at, 1, dir_);
      want.push_back(w);
    }
    // The full list is compared, so an extra line on stderr fails the case just like one that is
    // absent or out of order.
    EXPECT_EQ(lines, want) << c.what;
    EXPECT_EQ(count_of(r.err, "lua pcall error"), c.pcall_lines) << c.what;
    EXPECT_EQ(count_of(r.out, "error"), 0) << c.what << ": script failures belong on stderr\n"
                                           << r.out;
    // The cases share one folder. Files left behind could be taken for a later case's imports, or
    // start like one of its files and change which name an error gets.
    for (const file &f : c.files) std::remove(path(f.name).c_str());
    std::remove(path("pipe.lua").c_str());
  }
}

// What the runner adds for a newcomer's mistakes: the script line of an error whose text has
// none, notes for what the box or the script lacks, honest output names. Every console text
// stays as it was; the additions are "note: " lines on stderr.
TEST_F(RunnerTest, MistakesGetALineThatPointsAtThem) {
  // Like the table of the test above, but with a single script per case and with stdout compared
  // in full too. Some cases also pin how often a note appears: "bogus" is sent twice and noted
  // once, and an unknown attribute read in three frames gives three console lines but one pair of
  // notes.
  struct mistake {
    const char *what;
    const char *name, *text;
    std::vector<std::string> args;
    int status;
    // An empty list means that the stream has to be empty, not that it goes unchecked.
    std::vector<std::string> out_lines, err_lines; // "@" standing for the folder
  } cases[] = {
      {"an argument error of gl, inside a longer draw",
       "rotate.lua",
       "-- rotate.lua\nfunction draw()\n  gl.LoadIdentity()\n  gl.Rotate(45)\nend\n",
       {},
       1,
       {},
       {"error: lua pcall error incorrect argument to function 'gl.Rotate'",
        "note: the forms of gl.Rotate: gl.Rotate(angle: number, x: number, y: number, z: number)",
        "note: at @/rotate.lua:4", "tavo-run: draw failed on every frame (1 of 1)"}},
      {"an error value that is no string",
       "table.lua",
       "-- table.lua\nfunction draw()\n  error({code = 5})\nend\n",
       {"-n", "2"},
       1,
       {},
       {"error: lua pcall error (error object is not a string)", "note: at @/table.lua:3",
        "error: (the same error 1 more time)", "tavo-run: draw failed on every frame (2 of 2)"}},
      {"a gl error in a function that a message calls",
       "called.lua",
       "function draw() end\nfunction tilt(a)\n  gl.Rotate(a)\nend\n",
       {"--send", "call tilt 30"},
       0,
       {},
       {"error: error calling tilt: incorrect argument to function 'gl.Rotate'",
        "note: the forms of gl.Rotate: gl.Rotate(angle: number, x: number, y: number, z: number)",
        "note: at @/called.lua:3"}},
      {"a gl error in a file brought in with importfile names that file's line",
       "imports.lua",
       "importfile('helper.lua')\nfunction draw() end\n",
       {},
       0,
       {},
       {"error: lua pcall error incorrect string argument to function 'gl.Enable'",
        "note: the forms of gl.Enable: gl.Enable(cap: gl.enum)",
        "note: a gl.enum is OpenGL's name without GL_, in upper case (\"DEPTH_TEST\"), or its number",
        "note: at @/helper.lua:2"}},
      {"an attribute the object lacks: the console line as it was, then where, and what was near",
       "attr.lua",
       "function draw()\n  local ctx = zek.findregistered('ctx')\n  local v = ctx.Size\nend\n",
       {"-n", "3"},
       0,
       {"Invalid Zektor object or attribute", "Invalid Zektor object or attribute", "Invalid Zektor object or attribute"},
       {"note: at @/attr.lua:3", "note: zek.gl.render has no attribute Size; near names: size"}},
      {"console errors while the script runs, and a listener's callback, name their lines",
       "listens.lua",
       "n = zek.new('zek.notifier', 'cam')\nl = zek.listener('cam', function(e)\n  gl.Rotate(1)\nend)\n"
       "function draw()\n  outlet(5, 1)\n  n:notify('moved')\nend\n",
       {},
       0,
       {},
       {"error: trying to index outlet 5, does not exist", "note: at @/listens.lua:6",
        "error: lua.listener callback error incorrect argument to function 'gl.Rotate'",
        "note: the forms of gl.Rotate: gl.Rotate(angle: number, x: number, y: number, z: number)",
        "note: at @/listens.lua:3"}},
      {"inside a coroutine, the coroutine's own line",
       "co.lua",
       "function draw()\n  local co = coroutine.create(function()\n    outlet(9, 1)\n  end)\n"
       "  coroutine.resume(co)\n  local w = coroutine.wrap(function()\n    outlet(8, 1)\n  end)\n  w()\nend\n",
       {},
       0,
       {},
       {"error: trying to index outlet 9, does not exist", "note: at @/co.lua:3",
        "error: trying to index outlet 8, does not exist", "note: at @/co.lua:7"}},
      {"no draw, and a near name",
       "upper.lua",
       "function Draw()\n  gl.Clear('COLOR_BUFFER_BIT')\nend\n",
       {"-n", "2"},
       0,
       {},
       {"note: the script defines no global function draw (nothing is drawn); near names: Draw"}},
      {"no draw at all: drawing at the top level",
       "top.lua",
       "gl.ClearColor(1, 0, 0, 1)\n",
       {},
       0,
       {},
       {"note: the script defines no global function draw (nothing is drawn)"}},
      {"messages no method takes, and calls of functions the script lacks",
       "msgs.lua",
       "function draw() end\nfunction nothing() end\n",
       {"--send", "bogus 1", "--send", "call nothere 1", "--send", "call nothin", "--send", "int 3", "--send",
        "getgc", "--send", "bogus 2"},
       0,
       {"dump: gc 1"},
       {"note: zek.gl.lua has no message bogus (ignored)", "error: error calling nothere: attempt to call a nil value",
        "note: no global function nothere", "error: error calling nothin: attempt to call a nil value",
        "note: no global function nothin; near names: nothing",
        "error: error calling msg_int: attempt to call a nil value", "note: no global function msg_int"}},
      {"an output name the runner cannot write",
       "ok.lua",
       "function draw() end\n",
       {"-o", "x.jpg"},
       2,
       {},
       {"tavo-run: cannot write x.jpg: tavo-run writes .png (one frame, or every frame with %d) and the videos "
        ".mp4, .webm, .mkv, .mov and .gif",
        "Try 'tavo-run --help'."}},
      {"frames numbered into a video name",
       "ok.lua",
       "function draw() end\n",
       {"-o", "f%d.avi"},
       2,
       {},
       {"tavo-run: cannot write f%d.avi: tavo-run writes .png (one frame, or every frame with %d) and the videos "
        ".mp4, .webm, .mkv, .mov and .gif",
        "Try 'tavo-run --help'."}},
      {"a frame written while the script did not load says so",
       "fails.lua",
       "-- fails.lua\nerror('no')\n",
       {"-s", "32x32", "-o", "@/out.png"},
       1,
       {"wrote @/out.png (32\u00d732, an empty frame: the script did not load)"},
       {"error: lua pcall error @/fails.lua:2: no", "tavo-run: the script @/fails.lua did not load"}},
  };
  write("helper.lua", "-- helper.lua\ngl.Enable('DEPTH_TES')\n");
  auto lines_of = [this](const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line ends, and an empty text gives an empty list, which is what a case
    // without expected lines compares with.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // Takes its own copy, so the table stays as it is, and serves both the arguments and the
  // expected lines. After a replacement the search goes on behind the inserted folder name; an '@'
  // in that name would otherwise be replaced again without end.
  auto with_folder = [this](std::vector<std::string> lines) {
    for (std::string &l : lines)
      for (size_t at = l.find('@'); at != std::string::npos; at = l.find('@', at + dir_.size())) l.replace(at, 1, dir_);
    return lines;
  };
  for (const mistake &c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = write(c.name, c.text);
    std::vector<std::string> args = with_folder(c.args);
    args.push_back(script);
    result r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines_of(r.err), with_folder(c.err_lines));
    EXPECT_EQ(lines_of(r.out), with_folder(c.out_lines));
  }
}

// A tail call leaves no frame of its caller: Lua 5.1 drops the position a level-2 error would
// name, LuaJIT names the next frame out. Either way the script's line shows, in the message or
// in a note, and never twice.
TEST_F(RunnerTest, ErrorsThroughTailCallsShowAScriptLine) {
  // error with level 2 blames the caller of f. That would be g, but g ends in the tail call
  // "return f()", so its frame is gone by the time the error is raised.
  std::string script = write("tails.lua", "-- tails.lua\nlocal function f() error('bad', 2) end\n"
                                          "local function g() return f() end\nfunction draw()\n  g()\nend\n");
  result r = run({script});
  EXPECT_EQ(r.status, 1);
  // Stops at the colon and leaves the line number open, because the two Lua implementations may
  // settle on different lines of the script.
  std::string at = script + ":";
  bool in_message = r.err.find("error: lua pcall error " + at) != std::string::npos;
  bool in_note = r.err.find("note: at " + at) != std::string::npos;
  // On two bools != is an exclusive or: it fails both when neither place names the script and when
  // both do.
  EXPECT_TRUE(in_message != in_note) << r.err;
}

TEST_F(RunnerTest, FailOnErrorTurnsConsoleErrorsIntoExit1) {
  std::string script = write("calls.lua", "function draw() end\n");
  // Calling an unknown function is reported as an error, yet by itself it does not change the
  // status. The same command with --fail-on-error below has to give 1.
  result plain = run({"--send", "call nosuch", script});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.err.find("error: error calling nosuch"), std::string::npos) << plain.err;
  result strict = run({"--fail-on-error", "--send", "call nosuch", script});
  EXPECT_EQ(strict.status, 1);
  // The counterpart: with a script that does nothing wrong the option must not fail the run by
  // itself.
  result clean = run({"--fail-on-error", script});
  EXPECT_EQ(clean.status, 0) << clean.err;
  // Script failures are console posts, yet they fail the run too; one that breaks the
  // script only now and then fails the run only with --fail-on-error.
  struct {
    const char *name, *text;
    // The status without --fail-on-error. "once.lua" fails in frame 1 and draws in frame 2, so its
    // run counts as a success, while "draws.lua" fails in both frames and gives 1.
    int plain_status;
  } failing[] = {{"syntax.lua", "function draw( end\n", 1},
                 {"raises.lua", "error('at load')\n", 1},
                 {"draws.lua", "function draw() error('in draw') end\n", 1},
                 {"once.lua", "n = 0 function draw() n = n + 1 if n == 1 then error('once') end end\n", 0}};
  for (auto &f : failing) {
    std::string broken = write(f.name, f.text);
    // Two frames are needed for "once.lua": with a single one its failure would be a failure of
    // every frame, and the plain status would be 1 instead of 0.
    EXPECT_EQ(run({"-n", "2", broken}).status, f.plain_status) << f.name;
    EXPECT_EQ(run({"-n", "2", "--fail-on-error", broken}).status, 1) << f.name;
  }
}

TEST_F(RunnerTest, ScriptsFindFilesOnTheSearchPath) {
  // The helper goes into a subfolder and not beside main.lua, so that the -I option is what makes
  // it reachable.
  mkdir(path("lib").c_str(), 0755);
  write("lib/helper.lua", "function helper() outlet(0, 'helped') end\n");
  std::string script = write("main.lua", "importfile('helper.lua')\nfunction loadbang() helper() end\n");
  result r = run({"-I", path("lib"), script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("outlet 0: helped"), std::string::npos) << r.out << r.err;
}

// ---- live mode ---------------------------------------------------------------------

TEST_F(RunnerTest, WindowNeedsADisplay) {
  std::string script = write("tri.lua", red_triangle);
  const char *display = std::getenv("DISPLAY");
  // The value is copied before unsetenv, because the pointer from getenv may no longer be good
  // once the environment has changed.
  std::string saved = display ? display : "";
  // The runner inherits this process's environment, so the variable has to be gone here while it
  // runs. It is put back right after the run, before any check, so that later tests in the same
  // process find their display again.
  unsetenv("DISPLAY");
  result r = run({"--window", "-n", "1", script});
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--window"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, WindowShowsFramesUnderXvfb) {
  if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
  std::string script = write("tri.lua", red_triangle);
  // Here the program has to start inside the virtual display, so the command goes through a shell
  // instead of run(). That is why the paths are quoted and why the output and the empty stdin are
  // set up with redirections.
  std::string cmd = under_xvfb(quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + " --window -s 80x60 -n 3 -o " +
                               quote(path("win.png")) + " " + quote(script)) +
                    " >" + quote(path("out.txt")) + " 2>&1 </dev/null";
  int st = std::system(cmd.c_str());
  // The exit status means something only when the shell ended normally, so this check has to come
  // before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0) << read_file(path("out.txt"));
  image img;
  ASSERT_TRUE(read_png(path("win.png"), &img));
  ASSERT_EQ(img.width, 80);
  // At 80 by 60 this is the same spot as in the test of the upright triangle: the middle column,
  // four rows under centre row 30.
  const uint8_t *c = img.at(40, 34);
  EXPECT_GT(c[0], 200);
  EXPECT_LT(c[1], 50);
}

TEST_F(RunnerTest, WindowReloadsTheScriptWhenItIsSaved) {
  if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
  // A new version is saved on the script's third frame, as an editor would (from outside:
  // what the script writes itself is no save).
  std::string script = path("live.lua");
  // The new version paints the whole picture green where the first one paints it red, so a single
  // pixel of the final picture tells which script drew it.
  write("next.lua", "function draw() gl.ClearColor(0, 1, 0, 1) gl.Clear('COLOR_BUFFER_BIT') end\n");
  // Printing once, on the third frame, gives the shell a sign that the first version is loaded and
  // drawing. Saving earlier might just replace the file before its first load.
  write("live.lua", "local n = 0\n"
                    "function draw()\n"
                    "  n = n + 1\n"
                    "  gl.ClearColor(1, 0, 0, 1) gl.Clear('COLOR_BUFFER_BIT')\n"
                    "  if n == 3 then print('frame 3') end\n"
                    "end\n");
  std::string out = quote(path("out.txt"));
  // The runner works in the background while the shell looks for "frame 3" in its output, at most
  // 600 times with 0.05 seconds between, so for about 30 seconds. The new script is copied to a
  // temporary name first and then moved over the old one; the rename swaps it in one step, so the
  // runner cannot read half a file. "wait" at the end hands the runner's status on as the shell's
  // own.
  std::string sh = quote(std::string(ZEK_BINARY_DIR) + "/tavo-run") + " --window -s 32x32 -n 90 -o " +
                   quote(path("live.png")) + " " + quote(script) + " >" + out + " 2>&1 </dev/null & pid=$!; i=0; " +
                   "while ! grep -q 'frame 3' " + out + "; do i=$((i+1)); [ $i -gt 600 ] && break; sleep 0.05; done; " +
                   "cp " + quote(path("next.lua")) + " " + quote(script + ".tmp") + " && mv " + quote(script + ".tmp") +
                   " " + quote(script) + "; wait $pid";
  // The paths inside the script text are quoted already. The text as a whole is quoted once more
  // because it passes through another shell as the single argument of sh -c.
  int st = std::system(under_xvfb("sh -c " + quote(sh)).c_str());
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0) << read_file(path("out.txt"));
  image img;
  ASSERT_TRUE(read_png(path("live.png"), &img));
  // Green here needs the reload to have happened within the 90 frames. If it did not, the pixel is
  // red, and the runner's output is shown with the failure.
  const uint8_t *c = img.at(16, 16);
  EXPECT_LT(c[0], 10) << read_file(path("out.txt"));
  EXPECT_GT(c[1], 245);
}

// ---- the examples -------------------------------------------------------------------

TEST_F(RunnerTest, ExamplesRunCleanly) {
  const std::string ex = std::string(ZEK_SOURCE_DIR) + "/examples/";
  {
    // With --fail-on-error an example that merely posts a console error fails as well, even if its
    // picture comes out right.
    result r = run({"--fail-on-error", "-s", "64x64", "-o", path("triangle.png"), ex + "triangle.lua"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    image img;
    ASSERT_TRUE(read_png(path("triangle.png"), &img));
    const uint8_t *mid = img.at(32, 36);
    EXPECT_GT(int(mid[0]) + mid[1] + mid[2], 200) << "the triangle covers the middle";
  }
  {
    result r = run({"--fail-on-error", "-s", "64x64", "-n", "2", "--send", "float 30", "-o", path("spin.png"),
                    ex + "spin.lua"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    image img;
    ASSERT_TRUE(read_png(path("spin.png"), &img));
    const uint8_t *mid = img.at(32, 32);
    EXPECT_GT(mid[0], mid[2]) << "the lit orange cube covers the middle";
  }
  {
    result r = run({"--fail-on-error", "--send", "int 3", "--send", "call greet world", "--send", "list 1 2 3",
                    ex + "talk.lua"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The replies follow from the messages: 3 * 3 = 9 for int 3, and 1 + 2 + 3 = 6 for the list.
    for (const char *line : {"outlet 0: loaded", "outlet 0: square 9", "outlet 0: hello world", "outlet 0: sum 6"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n"
                                                     << r.out;
  }
}

// The 2D example keeps its shapes in pixels at every size: the frame on the edges, the
// squares in the corners, the bar half as wide as the picture.
TEST_F(RunnerTest, PixelExampleFollowsTheContextSize) {
  const std::string script = std::string(ZEK_SOURCE_DIR) + "/examples/pixels.lua";
  // Each channel may be off by up to 7. The bytes are promoted to int before the subtraction, so a
  // value below the expected one gives a negative difference and does not wrap around.
  auto is = [](const uint8_t *p, int r, int g, int b) {
    return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
  };
  // A wide, a wider and a tall shape, one of them with odd sides: shapes scaled with the picture
  // instead of being held in pixels would miss the fixed positions below.
  for (auto [w, h] : {std::pair{64, 40}, std::pair{200, 90}, std::pair{31, 77}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::string out = path("pixels.png");
    result r = run({"--fail-on-error", "-s", std::to_string(w) + "x" + std::to_string(h), "-o", out, script});
    ASSERT_EQ(r.status, 0) << r.err;
    image img;
    ASSERT_TRUE(read_png(out, &img));
    ASSERT_EQ(img.width, w);
    // The frame is 4 pixels wide: x = 3 and x = w - 4 still belong to it, while the next loop
    // expects black at x = 4 and at y = 4.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, h - 1}, std::pair{3, h / 3}, std::pair{w - 4, 5}})
      EXPECT_TRUE(is(img.at(x, y), 51, 153, 255)) << "frame at " << x << "," << y;
    for (auto [x, y] : {std::pair{4, h / 3}, std::pair{w / 3, 4}})
      EXPECT_TRUE(is(img.at(x, y), 0, 0, 0)) << "inside the frame at " << x << "," << y;
    // Both ends of a square are probed. It runs from pixel 8 to pixel 23, so it is 16 wide, and
    // the opposite one mirrors it from w - 9 back to w - 24.
    for (auto [x, y] : {std::pair{8, 8}, std::pair{23, 23}, std::pair{w - 9, h - 9}, std::pair{w - 24, h - 24}})
      EXPECT_TRUE(is(img.at(x, y), 255, 204, 51)) << "corner square at " << x << "," << y;
    // Drawing order counts here. At 64x40 this is pixel (17, 20), which also lies inside the first
    // corner square, so the bar has to be painted over the squares to come out white.
    EXPECT_TRUE(is(img.at(w / 4 + 1, h / 2), 255, 255, 255)) << "the bar starts a quarter in";
    EXPECT_TRUE(is(img.at(w * 3 / 4 - 2, h / 2), 255, 255, 255)) << "and ends three quarters in";
  }
}

// A .frag or .glsl file runs on its own as a full-screen shader: the picture is the shader's,
// and a compile error names the file's line (and fails the run with --fail-on-error).
TEST_F(RunnerTest, AShaderFileRunsOnItsOwn) {
  // step() gives 0 below the middle and 1 from there on. At a width of 32, pixel 4 has its centre
  // at 4.5 / 32 = 0.14 and stays dark, and pixel 28 at 28.5 / 32 = 0.89 is lit. This works only if
  // the runner sets u_resolution to the picture's size.
  std::string good = write("half.frag", "uniform vec2 u_resolution;\n"
                                        "void main() { gl_FragColor = vec4(step(0.5, gl_FragCoord.x / u_resolution.x)); }\n");
  result r = run({"--fail-on-error", "-s", "32x8", "-o", path("half.png"), good});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  image img;
  ASSERT_TRUE(read_png(path("half.png"), &img));
  EXPECT_EQ(img.at(4, 4)[0], 0) << "left half dark";
  EXPECT_EQ(img.at(28, 4)[0], 255) << "right half lit";
  // The faulty statement stands on the file's third line, and the message has to say 3: line
  // numbers must count from the top of the user's file, whatever is compiled along with it.
  std::string bad = write("bad.glsl", "void main() {\n  gl_FragColor = vec4(1.0);\n  nothing_here;\n}\n");
  r = run({"--fail-on-error", "-s", "8x8", bad});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("error: bad.glsl:3: error:"), std::string::npos) << r.err;
}

// A sampler that a comment gives a picture (// u_tex0: FILE, along the search path) shows
// that picture upright; a picture that cannot be read fails the run; a comment for no
// sampler the shader declares is only a comment.
TEST_F(RunnerTest, AShaderFileGetsThePicturesItsCommentsName) {
  // 2 x 2, top row first as the file stores it: red, green over blue, white.
  image quad;
  quad.width = quad.height = 2;
  quad.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::filesystem::create_directories(path("pictures"));
  // The picture goes into a folder of its own, away from the shader, so it can be found through -I
  // alone.
  ASSERT_TRUE(write_png(path("pictures/quad.png"), quad));
  // The comment for u_tex1 names a picture, but the shader declares no such sampler. The empty
  // stderr demanded below shows that the runner passes over it without a word.
  std::string frag = write("tex.frag", "// A picture on the sampler:\n//   u_tex0: quad.png\n// u_tex1: quad.png\n"
                                       "uniform sampler2D u_tex0;\nuniform vec2 u_resolution;\n"
                                       "void main() { gl_FragColor = texture2D(u_tex0, gl_FragCoord.xy / u_resolution); }\n");
  result r = run({"--fail-on-error", "-I", path("pictures"), "-s", "16x16", "-o", path("tex.png"), frag});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  image img;
  ASSERT_TRUE(read_png(path("tex.png"), &img));
  // The probes sit near the corners, away from the borders between the four colours. Pixel 2 has
  // its centre at 2.5 / 16 = 0.16, before the middle of the first texel at 0.25. As gl_FragCoord
  // counts from the bottom, row 2 of the file reads the texture at a height of 13.5 / 16 = 0.84,
  // which is where the picture's top row has to be for red and green to appear there.
  struct {
    int x, y;
    uint8_t r, g, b;
  } corners[] = {{2, 2, 255, 0, 0}, {13, 2, 0, 255, 0}, {2, 13, 0, 0, 255}, {13, 13, 255, 255, 255}};
  for (const auto &c : corners) {
    const uint8_t *p = img.at(c.x, c.y);
    EXPECT_EQ((int)p[0], c.r) << c.x << "," << c.y;
    EXPECT_EQ((int)p[1], c.g) << c.x << "," << c.y;
    EXPECT_EQ((int)p[2], c.b) << c.x << "," << c.y;
  }
  // No picture of this name is created and no -I is given, so the lookup has to fail, and the
  // message names the file as the comment wrote it.
  std::string missing = write("missing.frag", "// u_tex0: nothere.png\nuniform sampler2D u_tex0;\n"
                                              "void main() { gl_FragColor = texture2D(u_tex0, vec2(0.5)); }\n");
  r = run({"--fail-on-error", "-s", "8x8", missing});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("zek.image: nothere.png: no such file along the search path"), std::string::npos) << r.err;
}

// Each example renders as its reference image under tests/fixtures/examples (within a
// small per-channel tolerance), runs without a console error, and the output its comment
// promises is the output it gives. ZEK_WRITE_FIXTURES=1 writes the references anew.
TEST_F(RunnerTest, ExamplesLookAsTheirReferenceImages) {
  const std::string ex = std::string(ZEK_SOURCE_DIR) + "/examples/";
  const std::string fixtures = std::string(ZEK_FIXTURES_DIR) + "/examples/";
  // Being set is enough, whatever the value: "0" turns writing on too. The variable hides the
  // fixture's write() inside this test.
  const bool write = std::getenv("ZEK_WRITE_FIXTURES") != nullptr;
  // llvmpipe renders the same scene the same way; the tolerance allows for rounding in
  // Lua 5.1 and LuaJIT alike, not for a changed picture.
  const int tolerance = 6;
  // args holds the options an example needs besides the common ones added in the loop. Frame
  // counts and messages are part of what a reference image shows, so changing them calls for a new
  // reference.
  struct example {
    const char *script;
    std::vector<std::string> args;
  } examples[] = {
      {"triangle.lua", {}},
      {"spin.lua", {"-n", "3", "--send", "float 20"}},
      {"talk.lua", {"--send", "int 3", "--send", "float 2.5", "--send", "call greet world", "--send", "list 1 2 3"}},
      {"texture.lua", {}},
      {"particles.lua", {"-n", "10"}},
      {"lfo.lua", {"-n", "30"}},
      {"matrix.lua", {"-n", "3"}},
      {"listener.lua", {"-n", "3", "--at", "2", "call faster 2", "--at", "3", "call faster 4"}},
      {"pixels.lua", {}},
      {"image.lua", {}},
      {"movie.lua", {"-n", "40", "--at", "20", "call speed -2"}},
      {"clock.lua", {"-n", "20"}},
      {"layers.tavo", {"-n", "30"}},
      {"wobble.tavo", {"-n", "60"}},
      {"chain.tavo", {"-n", "3"}},
      {"wave.frag", {"-n", "3"}},
      {"ripple.frag", {"-n", "3"}},
      {"shader_cube.lua", {"-n", "3"}},
      {"mesh_points.lua", {"-n", "3"}},
      {"text_counter.lua", {"-n", "3"}},
  };
  for (const example &e : examples) {
    // The part before the first dot names both the output and the reference image. Two examples
    // that differ in their extension alone would share one reference.
    std::string name = std::string(e.script).substr(0, std::string(e.script).find('.'));
    std::string out = path(name + ".png");
    std::vector<std::string> args = {"--fail-on-error", "-s", "160x120", "-o", out};
    args.insert(args.end(), e.args.begin(), e.args.end());
    args.push_back(ex + e.script);
    result r = run(args);
    ASSERT_EQ(r.status, 0) << e.script << "\n"
                           << r.out << r.err;
    EXPECT_EQ(r.err, "") << e.script;
    // The lines the comment says the run prints ("-- prints" and the lines under it).
    std::istringstream script(read_file(ex + e.script));
    std::string promised;
    bool in_prints = false;
    // "-- prints" opens the block, and a line that starts with "--" and three spaces adds its text
    // from the sixth character on: "--   outlet 0: square 9" promises "outlet 0: square 9". The
    // first line of another form closes the block.
    for (std::string line; std::getline(script, line);) {
      if (line == "-- prints") in_prints = true;
      else if (in_prints && line.rfind("--   ", 0) == 0) promised += line.substr(5) + "\n";
      else in_prints = false;
    }
    // An example without such a comment may print what it likes. With one, the output has to be
    // exactly the promised lines followed by the line about the written picture.
    if (!promised.empty()) {
      EXPECT_EQ(r.out, promised + "wrote " + out + " (160\u00d7120)\n") << e.script;
    }
    image actual, reference;
    ASSERT_TRUE(read_png(out, &actual)) << e.script;
    std::string fixture = fixtures + name + ".png";
    // In writing mode the fresh picture becomes the reference and is then read back and compared
    // with itself. Such a run therefore passes and says nothing about whether the picture is
    // right.
    if (write) {
      std::filesystem::create_directories(fixtures);
      ASSERT_TRUE(write_png(fixture, actual)) << fixture;
    }
    ASSERT_TRUE(read_png(fixture, &reference)) << "no reference image " << fixture;
    image_difference d = compare_images(actual, reference, tolerance);
    // EXPECT lets the loop go on, so the code below can keep the picture and the remaining
    // examples are still compared. The ASSERTs earlier in the loop end the whole test at the first
    // example that fails them.
    EXPECT_EQ(d.describe(), "same") << e.script << " no longer looks like " << fixture;
    if (d.describe() != "same") {
      // The copy goes to the build folder, outside the test's scratch folder, where it can be
      // looked at next to the reference.
      std::string keep = std::string(ZEK_BINARY_DIR) + "/" + name + ".actual.png";
      write_png(keep, actual);
      ADD_FAILURE() << "the image rendered now is in " << keep;
    }
  }
}

// The comparison itself: a picture within the tolerance passes, one pixel beyond it fails.
TEST(ReferenceImages, ComparisonCountsPixelsBeyondTheTolerance) {
  image a;
  a.width = 3;
  a.height = 2;
  // Every byte is 100, alpha included, so one changed byte is the whole difference between two
  // pictures, and there is room to change it in both directions.
  a.rgba.assign(3 * 2 * 4, 100);
  // One changed byte per case and the result it has to give. A delta of 6 equals the tolerance: no
  // pixel counts as over, yet the largest difference is reported as 6. A delta of -7 is one too
  // many and is reported as 7, without its sign. Its channel 3 is alpha, so that counts as well.
  struct change {
    int x, y, channel, delta;
    long over;
    int largest;
  } cases[] = {{0, 0, 0, 0, 0, 0}, {1, 0, 2, 6, 0, 6}, {2, 1, 3, -7, 1, 7}, {0, 1, 1, 50, 1, 50}};
  for (const change &c : cases) {
    image b = a;
    // Rows of 3 pixels with 4 bytes each: for x = 2, y = 1, channel 3 the index is (1 * 3 + 2) * 4
    // + 3 = 23, the last byte of the picture.
    b.rgba[(size_t(c.y) * 3 + size_t(c.x)) * 4 + size_t(c.channel)] = uint8_t(100 + c.delta);
    image_difference d = compare_images(b, a, 6);
    EXPECT_EQ(d.pixels_over, c.over) << c.delta;
    EXPECT_EQ(d.largest, c.largest) << c.delta;
    // The position of the first differing pixel is checked just for the cases that have a pixel
    // over the tolerance.
    if (c.over) {
      EXPECT_EQ(d.first_x, c.x);
      EXPECT_EQ(d.first_y, c.y);
    }
  }
  image small = a;
  small.width = 2;
  // The bytes are cut down along with the width, from 24 to 16, so that the smaller picture is
  // consistent in itself and the size is what sets it apart.
  small.rgba.resize(2 * 2 * 4);
  EXPECT_EQ(compare_images(small, a, 6).describe(), "the sizes differ");
}

// ---- an installed copy --------------------------------------------------------------

// What a packager ships: the runner, the library and the externals folder the runner
// looks in, all under one prefix, and the external it finds there renders.
class InstalledTest : public RunnerTest {
protected:
  // Installs the build into path("prefix"); "" when that worked, else what cmake said.
  std::string install() {
    // Installs from the build tree as it stands, so the build has to be finished before these
    // tests run. The output of both streams is kept in a file for the failure message.
    std::string cmd = quote(ZEK_CMAKE_COMMAND) + " --install " + quote(ZEK_BINARY_DIR) + " --prefix " +
                      quote(prefix()) + " >" + quote(path("install.txt")) + " 2>&1";
    // Returning the text and not a bool lets the caller's ASSERT_EQ with "" print what cmake said.
    return std::system(cmd.c_str()) == 0 ? "" : read_file(path("install.txt"));
  }
  std::string prefix() const { return path("prefix"); }
};

TEST_F(InstalledTest, AnInstalledCopyRendersTheTriangle) {
  ASSERT_EQ(install(), "");
  // The local name hides the method, hence the explicit this-> on the right.
  const std::string prefix = this->prefix();
  for (const char *file : {"bin/tavo-run", "lib/libtavo.so", "lib/tavo/externals/zek.gl.lua.so",
                           "lib/tavo/externals/zek.lfo.so", "include/tavo/host/tavo.h", "include/tavo/host/zeklib.h",
                           "share/zek.gl.lua/typings/gl.lua", "share/zek.gl.lua/typings/globals.lua"})
    EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;

  // The installed runner is started by its path and gets no --externals option, so it has to find
  // the library and its externals folder under the prefix by itself.
  result r = run_program(prefix + "/bin/tavo-run", {"--fail-on-error", "-s", "64x64", "-o", path("installed.png"),
                                                    std::string(ZEK_SOURCE_DIR) + "/examples/triangle.lua"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  image img;
  ASSERT_TRUE(read_png(path("installed.png"), &img));
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 64);
  // Three places in a 64x64 picture: the background near the top left corner, a point a little
  // under the centre, and a point near the triangle's red corner at the lower left. The last one
  // shows that the colours arrive and not just the shape.
  const uint8_t *corner = img.at(1, 1), *mid = img.at(32, 36), *near_red = img.at(13, 48);
  EXPECT_EQ(int(corner[0]) + corner[1] + corner[2], 0) << "outside the triangle is the erase colour";
  EXPECT_GT(int(mid[0]) + mid[1] + mid[2], 200) << "the triangle covers the middle";
  EXPECT_GT(near_red[0], near_red[1]) << "next to its red corner";
  EXPECT_GT(near_red[0], near_red[2]) << "next to its red corner";
}

// An external builds against the installed host alone: find_package(tavo), tavo::tavo,
// and every host function it calls resolved at link time.
TEST_F(InstalledTest, AnExternalBuildsAgainstTheInstalledPackage) {
  ASSERT_EQ(install(), "");
  std::filesystem::create_directories(path("ext"));
  // The external's source is taken from the source tree, but it is built as a project of its own.
  // The empty PREFIX makes the file zek.testbox.so and not libzek.testbox.so. --no-undefined
  // matters because a shared module would otherwise link even with functions left unresolved, and
  // the gap would show only on loading.
  write("ext/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n"
                              "project(testbox_outside CXX)\n"
                              "find_package(tavo 0.1 REQUIRED)\n"
                              "add_library(zek.testbox MODULE " +
                                  std::string(ZEK_SOURCE_DIR) + "/tests/externals/zek_testbox.cpp)\n"
                                                                "set_target_properties(zek.testbox PROPERTIES PREFIX \"\")\n"
                                                                "target_link_libraries(zek.testbox PRIVATE tavo::tavo)\n"
                                                                "target_link_options(zek.testbox PRIVATE -Wl,--no-undefined)\n");
  // Configures and, if that worked, builds. The second command appends to the same file, so the
  // failure message holds the text of both steps. CMAKE_PREFIX_PATH points find_package at the
  // fresh install.
  std::string cmd = quote(ZEK_CMAKE_COMMAND) + " -S " + quote(path("ext")) + " -B " + quote(path("ext/build")) +
                    " -DCMAKE_PREFIX_PATH=" + quote(prefix()) + " >" + quote(path("ext.txt")) + " 2>&1 && " +
                    quote(ZEK_CMAKE_COMMAND) + " --build " + quote(path("ext/build")) + " >>" + quote(path("ext.txt")) +
                    " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(path("ext.txt"));
  EXPECT_TRUE(std::filesystem::exists(path("ext/build/zek.testbox.so"))) << read_file(path("ext.txt"));
}

} // namespace
