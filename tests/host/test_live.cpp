// test_live.cpp: tavo-run while it runs: stdin and OSC messages, watched files, video out, the window.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "support/images.h"
#include "video/render_context.h"
#include "host/zeklib.h"
#include "support/drive.h"
#include "support/osc_peer.h"
#include "support/run_files.h"
#include "support/xvfb.h"

#ifdef ZEK_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

// Lines of text that start with prefix ("loaded 1" but not "reloaded main.lua").
int lines_starting(const std::string &text, const std::string &prefix) {
  int n = 0;
  std::istringstream in(text);
  // rfind with position 0 can match at the start of the line and nowhere else, so this tests a
  // prefix without searching the rest. The bool adds 0 or 1: "loaded 1\nreloaded main.lua\n" with
  // prefix "loaded " gives 1.
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

const std::string tavo_run = tavo_run_path();

bool have(const char *tool) { return have_tool(tool); }

class LiveTest : public DriveTest {
protected:
  LiveTest() : DriveTest("tavo-live-test") {}
};

// ---- stdin ---------------------------------------------------------------------------

TEST_F(LiveTest, StdinLinesReachTheBoxWhileFramesRun) {
  // Each message handler adds the frame counter to what it sends out, so the output itself tells
  // how many frames had been drawn when the message was handled.
  write("main.lua", R"(
local frames = 0
function draw() frames = frames + 1 if frames == 3 then outlet(0, "running") end end
function msg_int(n) outlet(0, "int", n, frames) end
function foo(a, b) outlet(0, "foo", a, b, frames) end
)");
  write("other.lua", "print('other loaded')\nfunction draw() end\n");
  // The run is started before the shell opens descriptor 3, so it does not inherit the pipe's
  // writing end; were it to hold that end, closing 3 would not give it end of input and
  // --until-closed would not finish. The padded and the blank line test how lines are trimmed.
  // "file other.lua" goes last because it replaces the script whose handlers the lines before it
  // need. The final wait hands the run's exit status to st.
  int st = drive(R"(
mkfifo "$D/in"
"$TAVO" --until-closed --fps 60 "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" running
echo 'int 5' >&3
echo '  call foo 1 2.5  ' >&3
echo '' >&3
echo 'file other.lua' >&3
wait_for "$D/out.txt" 'other loaded'
exec 3>&-
wait $pid
)");
  ASSERT_EQ(st, 0) << log();
  std::smatch m;
  std::string o = out();
  ASSERT_TRUE(std::regex_search(o, m, std::regex("outlet 0: int 5 ([0-9]+)\n"))) << o;
  // "running" is sent out at the third draw and the shell waits for it before writing "int 5", so
  // the counter in this message must be 3 or more.
  EXPECT_GE(std::stoi(m[1]), 3) << "the message came while frames ran";
  ASSERT_TRUE(std::regex_search(o, m, std::regex("outlet 0: foo 1 2.5 ([0-9]+)\n"))) << o;
  EXPECT_LT(o.find("outlet 0: int 5"), o.find("outlet 0: foo")) << "in the order written";
  EXPECT_NE(o.find("other loaded"), std::string::npos) << o;
  // An empty stderr also shows that the blank line and the spaces around "call foo" were not taken
  // for unknown messages, which would each leave a note.
  EXPECT_EQ(err(), "");
}

TEST_F(LiveTest, SilentOrEmptyStdinNeverHoldsARun) {
  write("main.lua", "function draw() end\nfunction loadbang() outlet(0, 'up') end\n");
  // In the first case 3<> opens the FIFO for reading and writing at once. That open does not
  // block, and since the shell itself stays a writer, the run gets neither data nor end of input
  // for as long as it lives.
  struct {
    const char *name, *script;
  } cases[] = {
      // A pipe held open that nobody writes to: the frames still run and the run ends.
      {"silent pipe", R"(
mkfifo "$D/in"
exec 3<>"$D/in"
"$TAVO" -n 5 "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt"
)"},
      // No input at all: a run until closed ends at once rather than hanging.
      {"empty stdin, until closed", R"(
"$TAVO" --until-closed "$D/main.lua" </dev/null >"$D/out.txt" 2>"$D/err.txt"
)"},
      {"stdin closed", R"(
"$TAVO" -n 5 "$D/main.lua" <&- >"$D/out.txt" 2>"$D/err.txt"
)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(drive(c.script), 0) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // Even a run that ends at once must have loaded its script first: the "up" comes from
    // loadbang, not from a frame.
    EXPECT_NE(out().find("outlet 0: up"), std::string::npos) << log();
  }
}

// A line on stdin that no method of the box takes is noted, once however often it comes; the
// lines the box takes (an attribute message among them) go on as before.
TEST_F(LiveTest, StdinMessagesTheBoxIgnoresAreNoted) {
  write("main.lua", "function draw() end\nfunction msg_int(n) outlet(0, 'int', n) end\n");
  // The second "bogus" stands between two good lines to show that the repeat is silent, and "gc 1"
  // to show that an attribute message brings neither output nor a note. Both results are compared
  // whole, so one extra line of either kind fails the test.
  write("in.txt", "bogus 1\nint 1\nbogus 2\ngc 1\nint 2\n");
  ASSERT_EQ(drive(R"("$TAVO" --until-closed "$D/main.lua" <"$D/in.txt" >"$D/out.txt" 2>"$D/err.txt")"), 0) << log();
  EXPECT_EQ(out(), "outlet 0: int 1\noutlet 0: int 2\n");
  EXPECT_EQ(err(), "note: zek.gl.lua has no message bogus (ignored)\n");
}

// A line is at most 1 MiB: one of exactly that reaches the box, a longer one is dropped whole
// with one line on stderr, and the lines after it arrive as before, also at the end of input.
TEST_F(LiveTest, OverlongStdinLinesAreDroppedWhole) {
  // The limit counts the text of the line without its newline, as the lengths built below show.
  const size_t max = size_t(1) << 20;
  write("main.lua", "function draw() end\nfunction msg_int(n) outlet(0, 'int', n) end\n");
  // "int 3" is 5 characters, so max - 5 spaces make a line of exactly max bytes, which must
  // arrive. "int 4" with max - 4 spaces is one byte over. It begins like a good message, so if a
  // long line were cut instead of dropped, "int 4" would show up in the output. The y's have no
  // newline and run into the end of input at three times the limit.
  write("in.txt", "int 1\n" + ("int 3" + std::string(max - 5, ' ')) + "\n" + std::string(max + 1, 'x') + "\n" +
                      ("int 4" + std::string(max - 4, ' ')) + "\nint 2\n" + std::string(3 * max, 'y'));
  ASSERT_EQ(drive(R"("$TAVO" --until-closed "$D/main.lua" <"$D/in.txt" >"$D/out.txt" 2>"$D/err.txt")"), 0) << log();
  EXPECT_EQ(out(), "outlet 0: int 1\noutlet 0: int 3\noutlet 0: int 2\n");
  // Three lines are too long: the x's, the padded "int 4" and the y's. The last one counts once
  // although it is three limits long, so a line is reported once and not again for each further
  // MiB.
  EXPECT_EQ(count_of(err(), "tavo-run: a line on stdin longer than 1048576 bytes (1 MiB) was dropped\n"), 3) << err();
  EXPECT_EQ(count_of(err(), "\n"), 3) << err();
}

// An endless line (from /dev/zero) is not kept: the run's memory stays what it is without it.
TEST_F(LiveTest, AnEndlessStdinLineIsNotKept) {
  // VmHWM in /proc/self/status is the highest resident size the process has reached, in kB. It is
  // read in frame 300, the last one of -n 300, so it covers what earlier frames took even if that
  // was given back since.
  write("main.lua", R"lua(
local frames = 0
function draw()
  frames = frames + 1
  if frames < 300 then return end
  for line in io.lines("/proc/self/status") do
    local kb = line:match("^VmHWM:%s*(%d+)")
    if kb then print("peak " .. kb) end
  end
end
)lua");
  // The first run gives the baseline without stdin, the second reads zeros that never contain a
  // newline. The second appends to err.txt, so the check on stderr at the end covers both runs,
  // and a failed baseline ends the script at once with status 1.
  int st = drive(R"(
"$TAVO" -n 300 --no-stdin "$D/main.lua" </dev/null >"$D/quiet.txt" 2>"$D/err.txt" || exit 1
"$TAVO" -n 300 "$D/main.lua" </dev/zero >"$D/out.txt" 2>>"$D/err.txt"
)");
  ASSERT_EQ(st, 0) << log();
  std::smatch quiet, fed;
  std::string q = read_file(path("quiet.txt")), o = out();
  ASSERT_TRUE(std::regex_search(q, quiet, std::regex("peak ([0-9]+)"))) << q;
  ASSERT_TRUE(std::regex_search(o, fed, std::regex("peak ([0-9]+)"))) << o;
  // 300 frames read about 75 MiB of it.
  EXPECT_LT(std::stol(fed[1]) - std::stol(quiet[1]), 16 * 1024) << "kB at the peak, with and without the line";
  // The line has no end, so the report has to come when the limit is passed and not when the line
  // is complete. It comes once, however much more is read.
  EXPECT_EQ(err(), "tavo-run: a line on stdin longer than 1048576 bytes (1 MiB) was dropped\n");
}

// ---- OSC -----------------------------------------------------------------------------

TEST_F(LiveTest, OscMessagesReachTheBoxAndBadPacketsAreDropped) {
  write("main.lua", R"(
local frames = 0
function draw() frames = frames + 1 if frames == 3 then outlet(0, "running") end end
function msg_int(n) outlet(0, "int", n) end
function msg_float(x) outlet(0, "float", x) end
function foo(a, b) outlet(0, "foo", a, b) end
)");
  osc_peer run(dir_, "");
  // Copied here and asserted further down, after stop(), so that an assertion that returns early
  // does not do so while the run is still going.
  bool running = run.running;
  auto send = [&](const std::string &packet) { run.send(packet); };
  // The second packet announces an int and ends before it. The third and the fourth are well
  // formed, but one names an address that is no box and the other carries an argument type the box
  // does not take. The last bundle claims an element of 64 bytes and holds 2.
  struct {
    const char *name;
    std::string packet;
  } bad[] = {
      {"not OSC", "hello there"},
      {"no argument data", osc_string("/box") + osc_string(",i")},
      {"not a box", osc_string("/other") + osc_string(",i") + osc_int(1)},
      {"a blob", osc_string("/box") + osc_string(",b") + osc_int(4) + "abcd"},
      {"a bundle cut short", osc_string("#bundle") + std::string(8, '\0') + osc_int(64) + "xx"},
  };
  if (running) {
    // The bad packets go first, so the good messages after them also show that none of the bad
    // ones stopped the receiver.
    for (const auto &b : bad) send(b.packet);
    send(osc_string("/box") + osc_string(",si") + osc_string("int") + osc_int(5));
    // For /box/call the first string names the script's function and the rest are its arguments,
    // so this becomes foo(1, 2). For plain /box the leading string is the message name, and
    // without one the argument's type picks the handler: an int goes to msg_int, a float to
    // msg_float.
    send(osc_string("/box/call") + osc_string(",sii") + osc_string("foo") + osc_int(1) + osc_int(2));
    // OSC pads strings to a multiple of four bytes with at least one null, so "/box" takes 8
    // bytes, ",f" takes 4 and the float 4: the bundle announces an element of 16 bytes. The value
    // 0.5 is exact in binary and so prints as it was written.
    std::string inner = osc_string("/box") + osc_string(",f") + osc_float(0.5f);
    send(osc_string("#bundle") + std::string(8, '\0') + osc_int(int32_t(inner.size())) + inner);
    // This was the last message sent, so once its line is there the ones before it have had their
    // turn, and the run can be stopped without cutting them off.
    wait_for_text(path("out.txt"), "outlet 0: float 0.5", 30000);
  }
  bool clean = run.stop();
  ASSERT_TRUE(running) << out() << err();
  EXPECT_TRUE(clean) << "a stop signal ends the run cleanly; " << err();
  std::string o = out();
  for (const char *line : {"outlet 0: int 5\n", "outlet 0: foo 1 2\n", "outlet 0: float 0.5\n"})
    EXPECT_NE(o.find(line), std::string::npos) << line << " in\n"
                                               << o << err();
  std::string e = err();
  // Five bad packets must give five reports. A good message that was dropped would raise the
  // count, and a bad one passed over in silence would lower it.
  EXPECT_EQ(count_of(e, "(dropped"), int(std::size(bad))) << "one line for each bad packet:\n"
                                                          << e;
  EXPECT_NE(e.find("no box at /other"), std::string::npos) << e;
}

// A burst sent back to back arrives whole and in order; when messages are lost anyway
// (here a queue made tiny), stderr says how many, and those and the delivered add up.
TEST_F(LiveTest, OscBurstsArriveWholeOrTheLossIsSaid) {
  // The messages are numbered from 1 and last starts at 0, so the first one is in order. The test
  // is n <= last, so a message delivered twice counts as disorder just as an older one does.
  // report() goes through the same queue as the numbers, and so it answers after those queued
  // before it.
  write("main.lua", R"(
local frames, got, last, disorder = 0, 0, 0, 0
function draw() frames = frames + 1 if frames == 3 then outlet(0, "running") end end
function msg_int(n)
  got = got + 1
  if n <= last then disorder = disorder + 1 end
  last = n
end
function report() outlet(0, "got", got, disorder) end
)");
  struct {
    const char *name;
    const char *queue; // TAVO_OSC_QUEUE, or null
    int count;
  } cases[] = {
      {"a burst arrives whole and in order", nullptr, 10000},
      {"a full queue drops, and says so", "4", 3000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The files of the case before are removed, since the wait for "outlet 0: got" below would
    // otherwise be met at once by the old report.
    std::remove(path("out.txt").c_str());
    std::remove(path("err.txt").c_str());
    osc_peer run(dir_, c.queue ? "TAVO_OSC_QUEUE=" + std::string(c.queue) : "");
    bool running = run.running;
    auto send = [&](const std::string &packet) { run.send(packet); };
    bool reported = false;
    int asked = 0;
    if (running) {
      for (int i = 1; i <= c.count; ++i) send(osc_string("/box") + osc_string(",i") + osc_int(i));
      // The report itself may be dropped by the tiny queue: asked again until it comes.
      for (; asked < 15 && !reported; ++asked) {
        // The loop step still runs after the request that was answered, so asked ends as the
        // number of requests sent, the successful one included. The sum below relies on that.
        // After 15 unanswered requests the test gives up, and reported stays false.
        send(osc_string("/box/call") + osc_string(",s") + osc_string("report"));
        reported = wait_for_text(path("out.txt"), "outlet 0: got", 2000);
      }
    }
    bool clean = run.stop();
    ASSERT_TRUE(running && reported) << out() << err();
    EXPECT_TRUE(clean) << err();
    std::smatch m;
    std::string o = out();
    ASSERT_TRUE(std::regex_search(o, m, std::regex("outlet 0: got (\\d+) (\\d+)"))) << o;
    int got = std::stoi(m[1]), disorder = std::stoi(m[2]);
    int dropped = 0, lines = 0;
    std::string e = err();
    std::regex said("tavo-run: OSC: (\\d+) messages dropped\n");
    // The comma moves the iterator and counts the report in one step: dropped becomes the sum of
    // the numbers, lines how many such reports there were. Drops may be spread over several
    // reports, so a single match would not do.
    for (auto it = std::sregex_iterator(e.begin(), e.end(), said); it != std::sregex_iterator(); ++it, ++lines)
      dropped += std::stoi((*it)[1]);
    EXPECT_EQ(disorder, 0);
    // Everything sent is count numbers and asked requests. Each is a number delivered (got), a
    // message dropped, or the one request that was answered, which neither counter holds; hence
    // the - 1. With 3000 numbers and two requests, the first of them lost, got + dropped must be
    // 3001.
    EXPECT_EQ(got + dropped, c.count + asked - 1) << "each message delivered or counted as dropped:\n"
                                                  << e;
    if (c.queue) {
      EXPECT_GT(dropped, 0) << e;
      // As many newlines as reports means that stderr holds no other line.
      EXPECT_EQ(count_of(e, "\n"), lines) << "nothing else on stderr:\n"
                                          << e;
    } else {
      EXPECT_EQ(got, c.count) << e;
      EXPECT_EQ(e, "");
    }
  }
}

TEST_F(LiveTest, OscPortInUseIsRefused) {
  write("main.lua", "function draw() end\n");
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays 0, so the kernel picks a free one at bind and getsockname below reads which. A
  // fixed number could be taken on the machine that runs the tests.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  // The socket is kept open until the run has ended, since closing it first would free the port
  // and the run could listen on it. A bound UDP socket is enough to hold the port. sin_port is in
  // network order, hence ntohs.
  int st = drive("\"$TAVO\" --osc " + std::to_string(ntohs(a.sin_port)) +
                 " \"$D/main.lua\" >\"$D/out.txt\" 2>\"$D/err.txt\"\n");
  close(fd);
  EXPECT_EQ(st, 2);
  EXPECT_NE(err().find("--osc: cannot listen on 127.0.0.1"), std::string::npos) << log();
}

// ---- watched files ----------------------------------------------------------------------

TEST_F(LiveTest, SavingARequiredOrImportedFileReloadsTheScript) {
  // The two files are found in different ways: mod.lua beside the script, helper.lua in a folder
  // given with -I. The module hands back a table and the imported file sets a global, and the
  // "loaded" line shows both values.
  mkdir(path("lib").c_str(), 0755);
  write("mod.lua", "return { value = 1 }\n");
  write("lib/helper.lua", "helper_value = 1\n");
  write("unrelated.lua", "x = 1\n");
  write("main.lua", R"(
local m = require("mod")
importfile("helper.lua")
print("loaded " .. m.value .. " " .. helper_value)
function draw() end
)");
  // One save writes in place, the other writes a new file and renames it over.
  int st = drive(R"(
mkfifo "$D/in"
cd /
"$TAVO" --until-closed --fps 60 -I "$D/lib" "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'loaded 1 1'
echo 'return { value = 2 }' >"$D/mod.lua"
wait_for "$D/out.txt" 'loaded 2 1'
echo 'helper_value = 2' >"$D/lib/helper.tmp"
mv "$D/lib/helper.tmp" "$D/lib/helper.lua"
wait_for "$D/out.txt" 'loaded 2 2'
echo 'x = 2' >"$D/unrelated.lua"
sleep 0.5
exec 3>&-
wait $pid
)");
  ASSERT_EQ(st, 0) << log();
  // The three loads are "1 1", "2 1" and "2 2". The lines "reloaded main.lua" do not begin with
  // "loaded " and so are not counted.
  EXPECT_EQ(lines_starting(out(), "loaded "), 3) << "a file the script does not read reloads nothing:\n"
                                                 << out();
  EXPECT_EQ(err(), "");
}

// The inotify watches of the run $pid, one "ino:HEX" a line, sorted; and those of the named folders.
const char *watch_helpers = R"sh(
watched_folders() { for fd in /proc/$pid/fd/*; do [ "$(readlink "$fd")" = anon_inode:inotify ] && sed -n 's/^inotify wd:[0-9]* ino:\([0-9a-f]*\).*/ino:\1/p' "/proc/$pid/fdinfo/${fd##*/}"; done | sort -u; }
folders() { for d in "$@"; do printf 'ino:%x\n' "$(stat -c %i "$d")"; done | sort -u; }
)sh";

// Modules at any depth, found on the user's LUA_PATH outside the search folders or
// reached through a symbolic link, and files imported from a subfolder: saving any of
// them reloads the script; files beside them that it never read do not. Only the
// folders holding what it read are watched.
TEST_F(LiveTest, EveryFileTheLoadReadIsWatchedWhereverItWasFound) {
  // mkdir makes one level at a time, so each parent stands before its children in the list.
  for (const char *folder : {"s", "s/a", "s/a/b", "s/x", "s/x/y", "out", "out/lib", "real"})
    mkdir(path(folder).c_str(), 0755);
  write("s/a/b/c.lua", "return { value = 1 }\n");
  write("s/a/b/unread.lua", "return {}\n");
  write("s/a/sibling.lua", "return {}\n");
  write("s/x/y/inc.lua", "inc_value = 1\n");
  write("out/lib/ext.lua", "return { value = 1 }\n");
  write("out/lib/other.lua", "return {}\n");
  write("real/linked.lua", "return { value = 1 }\n");
  // The module is found as out/lib/link.lua while its text lies in real/linked.lua. An editor
  // saves the target, so both folders have to be watched: the one with the link and the one it
  // leads to.
  ASSERT_EQ(symlink(path("real/linked.lua").c_str(), path("out/lib/link.lua").c_str()), 0);
  write("s/main.lua", R"(
local c = require("a.b.c")
local ext = require("ext")
local link = require("link")
importfile("x/y/inc.lua")
print("loaded " .. c.value .. ext.value .. link.value .. inc_value)
function draw() end
)");
  // The four digits stand for c, ext, link and inc in that order, and each save turns one of them
  // from 1 to 2, so every wait_for names the file that caused the load. The watches are listed
  // before descriptor 3 is closed, because /proc/$pid is gone once the run has ended. fdinfo gives
  // inode numbers in hex, which is why folders prints them with %x, and both lists are sorted so
  // that they compare as text.
  int st = drive(std::string(watch_helpers) + R"(
mkfifo "$D/in"
cd /
LUA_PATH="$D/out/lib/?.lua" "$TAVO" --until-closed --fps 60 "$D/s/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'loaded 1111'
echo 'return { value = 2 }' >"$D/s/a/b/c.lua"
wait_for "$D/out.txt" 'loaded 2111'
echo 'return { value = 2 }' >"$D/out/lib/ext.tmp"
mv "$D/out/lib/ext.tmp" "$D/out/lib/ext.lua"
wait_for "$D/out.txt" 'loaded 2211'
echo 'return { value = 2 }' >"$D/real/linked.tmp"
mv "$D/real/linked.tmp" "$D/real/linked.lua"
wait_for "$D/out.txt" 'loaded 2221'
echo 'inc_value = 2' >"$D/s/x/y/inc.lua"
wait_for "$D/out.txt" 'loaded 2222'
for f in s/a/b/unread.lua s/a/sibling.lua out/lib/other.lua; do echo 'return { 2 }' >"$D/$f"; done
sleep 0.5
watched_folders >"$D/watched.txt"
folders "$D/s" "$D/s/a/b" "$D/s/x/y" "$D/out/lib" "$D/real" >"$D/expected.txt"
exec 3>&-
wait $pid
)");
  ASSERT_EQ(st, 0) << log();
  // The loads are 1111, 2111, 2211, 2221 and 2222. A sixth would come from one of the three unread
  // files saved at the end.
  EXPECT_EQ(lines_starting(out(), "loaded "), 5) << "a file the script did not read reloads nothing:\n"
                                                 << out();
  // Folders that merely lead to a file, such as s/a, s/x and out, are not in the expected list, so
  // a watch on one of them fails the test.
  EXPECT_EQ(read_file(path("watched.txt")), read_file(path("expected.txt")))
      << "the script's folder and those holding what it read, no others";
  EXPECT_EQ(err(), "");
}

// A save while the script loads, before the runner watches the file, still reloads it:
// here the first load reads its module, then waits until someone else saves it. Beside the
// script, the folder is watched from the start; deeper down or outside the search folders
// it is not yet.
TEST_F(LiveTest, ASaveDuringTheLoadIsNotLost) {
  struct place {
    const char *module, *file;
  } places[] = {{"mod", "s/mod.lua"}, {"a.b.c", "s/a/b/c.lua"}, {"ext", "out/lib/ext.lua"}};
  for (const place &p : places) {
    SCOPED_TRACE(p.module);
    // From the second place on the folders exist already; mkdir then fails, and its result is
    // ignored.
    for (const char *folder : {"s", "s/a", "s/a/b", "out", "out/lib"}) mkdir(path(folder).c_str(), 0755);
    write(p.file, "return { value = 1 }\n");
    // The first load has its module's value, 1, before it prints "waiting", and then reads the
    // file again and again until the text differs. The save therefore falls inside the load. The
    // loop gives up after 60 seconds so that a lost save cannot hang the test. On the reload the
    // value is 2 and the wait is skipped.
    write("s/main.lua", "local module_file = \"" + path(p.file) + "\"\nlocal m = require(\"" + p.module + "\")\n" + R"(
local function text() local f = io.open(module_file) local t = f:read("*a") f:close() return t end
if m.value == 1 then
  print("waiting")
  local was, give_up = text(), os.time() + 60
  while text() == was and os.time() < give_up do end
end
print("loaded " .. m.value)
function draw() end
)");
    // Otherwise wait_for could find the "waiting" of the place before and save the file too early.
    std::remove(path("out.txt").c_str());
    int st = drive(std::string("f=") + quote(path(p.file)) + R"(
mkfifo "$D/in" 2>/dev/null
cd /
LUA_PATH="$D/out/lib/?.lua" "$TAVO" --until-closed --fps 60 "$D/s/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'waiting'
echo 'return { value = 2 }' >"$f.tmp"
mv "$f.tmp" "$f"
wait_for "$D/out.txt" 'loaded 2'
exec 3>&-
wait $pid
)");
    ASSERT_EQ(st, 0) << log();
    // The first load still prints "loaded 1", since it holds the table it got before the save; the
    // second prints "loaded 2".
    EXPECT_EQ(lines_starting(out(), "loaded "), 2) << out();
    EXPECT_EQ(count_of(out(), "loaded 2\nreloaded main.lua\n"), 1) << "one line for the one reload:\n"
                                                                   << out();
  }
}

// What the script writes itself is not a user's save: a settings file it reads and rewrites
// as it loads, a module it makes and then requires, its own file written back. It loads once;
// a user's save of that file reloads it, once.
TEST_F(LiveTest, FilesTheScriptWritesItselfAreNotSaves) {
  // The field file is the one the user's save goes to later. The first two scripts leave a
  // different text at each load, a higher count or another os.clock(), so taking their own writes
  // for saves would reload them without end. The third writes back the same text. Clearing
  // package.loaded.gen makes require read the new file instead of handing back the module it has.
  struct {
    const char *what, *file, *script;
  } cases[] = {
      {"settings read and written back", "settings.lua", R"(
local f = assert(io.open(folder .. "settings.lua"))
local count = tonumber(f:read("*a"):match("%d+"))
f:close()
f = assert(io.open(folder .. "settings.lua", "w"))
f:write("return " .. (count + 1) .. "\n")
f:close()
)"},
      {"a module made, then required", "gen.lua", R"(
local f = assert(io.open(folder .. "gen.tmp", "w"))
f:write("return { made = " .. os.clock() .. " }\n")
f:close()
os.rename(folder .. "gen.tmp", folder .. "gen.lua")
package.loaded.gen = nil
require("gen")
)"},
      {"its own file written back", "main.lua", R"(
local f = assert(io.open(folder .. "main.lua"))
local text = f:read("*a")
f:close()
f = assert(io.open(folder .. "main.lua", "w"))
f:write(text)
f:close()
)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same state: the count at 0, no gen.lua left over, and no FIFO,
    // since mkfifo fails on a name that exists.
    write("settings.lua", "return 0\n");
    std::remove(path("gen.lua").c_str());
    std::remove(path("in").c_str());
    write("main.lua", "folder = \"" + dir_ + "/\"\n" + c.script + R"(
print("loaded")
local frames = 0
function draw() frames = frames + 1 if frames == 60 then print("60 frames") end end
)");
    // first.txt keeps the output from before the user's save, so the two stages can be counted
    // apart. The save appends a Lua comment, which changes the file and leaves it valid. The frame
    // counter is local to a load, so a second "60 frames" means that the reloaded script has run
    // about a second without trouble; the loop gives up after 600 tries of 0.05 s, 30 seconds.
    int st = drive(std::string("f=") + c.file + R"sh(
mkfifo "$D/in"
"$TAVO" --until-closed --fps 60 "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" '60 frames'
cp "$D/out.txt" "$D/first.txt"
echo '-- saved' >>"$D/$f"
i=0; while [ "$(grep -c '60 frames' "$D/out.txt")" -lt 2 ]; do i=$((i+1)); [ $i -gt 600 ] && give_up 'frames after the save'; sleep 0.05; done
exec 3>&-
wait $pid
)sh");
    ASSERT_EQ(st, 0) << log();
    EXPECT_EQ(lines_starting(read_file(path("first.txt")), "loaded"), 1) << read_file(path("first.txt"));
    EXPECT_EQ(lines_starting(out(), "loaded"), 2) << "the user's save, once:\n"
                                                  << out();
    EXPECT_EQ(count_of(out(), "reloaded main.lua\n"), 1) << out();
    EXPECT_EQ(err(), "");
  }
}

// A file the box is given by a message, before the first frame or at a frame, or by its own
// script, is watched like the first one: saving it, or what it read, reloads it, once.
TEST_F(LiveTest, AFileGivenByAMessageOrItsScriptIsWatched) {
  // The first two cases give the file by a message from the command line, the third by the
  // script's loadbang, the last by a function that a message calls. In all four main.lua runs
  // first and k.lua takes its place.
  struct {
    const char *way, *main;
  } cases[] = {
      {"--send 'file k.lua'", "print('main loaded')\nfunction draw() end\n"},
      {"--at 1 'file k.lua'", "print('main loaded')\nfunction draw() end\n"},
      {"", "print('main loaded')\nfunction draw() end\nfunction loadbang() this.file = 'k.lua' end\n"},
      {"--send 'call go'", "print('main loaded')\nfunction draw() end\nfunction go() this.file = 'k.lua' end\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.way) + " " + c.main);
    write("main.lua", c.main);
    write("k.lua", "local m = require('kmod')\nprint('k loaded ' .. m.value)\nfunction draw() end\n");
    write("kmod.lua", "return { value = 1 }\n");
    std::remove(path("in").c_str());
    // The option is put into the script without quotes of its own, so the shell splits it into
    // words and the single quotes within it keep 'file k.lua' one argument. The first save goes to
    // the module k.lua requires, the second to k.lua itself.
    int st = drive(std::string(R"(
mkfifo "$D/in"
"$TAVO" --until-closed --fps 60 )") +
                   c.way + R"( "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'k loaded 1'
echo 'return { value = 2 }' >"$D/kmod.lua"
wait_for "$D/out.txt" 'k loaded 2'
echo "print('k loaded 3') function draw() end" >"$D/k.tmp"
mv "$D/k.tmp" "$D/k.lua"
wait_for "$D/out.txt" 'k loaded 3'
sleep 0.3
exec 3>&-
wait $pid
)");
    ASSERT_EQ(st, 0) << log();
    EXPECT_EQ(count_of(out(), "k loaded "), 3) << "one load a save:\n"
                                               << out();
    // After the change of file, saves must reload k.lua and not go back to main.lua.
    EXPECT_EQ(count_of(out(), "main loaded"), 1) << out();
    EXPECT_EQ(err(), "");
  }
}

// In a live run the script reads its box's own autowatch, as the patch left it, and turning
// it off from the script stops the reloads; turning it on again brings them back.
TEST_F(LiveTest, TheScriptSeesAndSetsItsOwnAutowatch) {
  write("mod.lua", "return { value = 1 }\n");
  write("main.lua", R"(
local m = require('mod')
print('loaded ' .. m.value)
function draw() end
function show() outlet(0, 'autowatch', this.autowatch) end
function watch(on) this.autowatch = on end
)");
  // Sending "call show" after each change makes the script confirm that the change has been
  // handled before a file is saved. The first show has already printed "autowatch 1", so the last
  // one is awaited by counting to two; a plain wait_for would match the old line and save too
  // early.
  int st = drive(R"sh(
mkfifo "$D/in"
"$TAVO" --until-closed --fps 60 "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'loaded 1'
echo 'call show' >&3
wait_for "$D/out.txt" 'outlet 0: autowatch'
echo 'call watch 0' >&3
echo 'call show' >&3
wait_for "$D/out.txt" 'outlet 0: autowatch 0'
echo 'return { value = 2 }' >"$D/mod.lua"
sleep 0.5
echo 'call watch 1' >&3
echo 'call show' >&3
i=0; while [ "$(grep -c 'outlet 0: autowatch 1' "$D/out.txt")" -lt 2 ]; do i=$((i+1)); [ $i -gt 600 ] && give_up 'on again'; sleep 0.05; done
echo 'return { value = 3 }' >"$D/mod.lua"
wait_for "$D/out.txt" 'loaded 3'
exec 3>&-
wait $pid
)sh");
  ASSERT_EQ(st, 0) << log();
  // The whole output is compared. "loaded 2" is missing although value = 2 was saved, so turning
  // autowatch back on does not make up for a save that came while it was off.
  EXPECT_EQ(out(), "loaded 1\noutlet 0: autowatch 1\noutlet 0: autowatch 0\noutlet 0: autowatch 1\nloaded 3\n"
                   "reloaded main.lua\n");
  EXPECT_EQ(err(), "");
}

// With the box's autowatch off, no save reloads anything.
TEST_F(LiveTest, AutowatchOffReloadsNothing) {
  for (const char *folder : {"a", "a/b"}) mkdir(path(folder).c_str(), 0755);
  write("a/b/c.lua", "return { value = 1 }\n");
  write("main.lua", "local c = require('a.b.c')\nprint('loaded ' .. c.value)\nfunction draw() end\n");
  // Both the required module and the script itself are saved. Either reload would print another
  // line that begins with "loaded ", so one count covers both.
  int st = drive(R"(
mkfifo "$D/in"
cd /
"$TAVO" --until-closed --fps 60 --attr autowatch=0 "$D/main.lua" <"$D/in" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
exec 3>"$D/in"
wait_for "$D/out.txt" 'loaded 1'
sleep 0.2
echo 'return { value = 2 }' >"$D/a/b/c.lua"
echo "print('loaded again') function draw() end" >"$D/main.lua"
sleep 0.5
exec 3>&-
wait $pid
)");
  ASSERT_EQ(st, 0) << log();
  EXPECT_EQ(lines_starting(out(), "loaded "), 1) << out();
  EXPECT_EQ(err(), "");
}

// Each way an editor saves reloads the script once, with its whole text: the line
// printed by script_load names the version at the top and the one at the bottom.
TEST_F(LiveTest, EveryWayOfSavingReloadsOnceWithTheWholeText) {
  // The shell's printf puts the same number in both places. A reload that read half the file would
  // print two values that differ, since last is set on the fourth and final line.
  const char *version = "version = %s\nfunction script_load() print('loaded ' .. version .. ' ' .. tostring(last)) end\n"
                        "function draw() end\nlast = %s\n";
  write("main.lua", "version = 0\nfunction script_load() print('loaded ' .. version .. ' ' .. tostring(last)) end\n"
                    "function draw() end\nlast = 0\n");
  // The sed pattern matches both lines that end in "= 1". The touch leaves the text alone, so its
  // reload prints "loaded 4 4" a second time and has to be awaited by count. In the two-step save
  // head passes on the first three lines, and "last = 5" follows 0.2 s later, about 12 frames at
  // 60 fps: a reload in that gap would not print "5 5". With --no-stdin no input can close, so a
  // signal ends the run, and it must still exit with 0.
  int st = drive(std::string("text() { printf \"") + version + "\" \"$1\" \"$1\"; }\n" + R"sh(
wait_count() { i=0; while [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -lt "$3" ]; do i=$((i+1)); [ $i -gt 600 ] && give_up "$3 x $2"; sleep 0.05; done; }
F="$D/main.lua"
"$TAVO" --until-closed --fps 60 --no-stdin "$F" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
wait_for "$D/out.txt" 'loaded 0 0'
# in place
text 1 >"$F"
wait_for "$D/out.txt" 'loaded 1 1'
# sed -i writes a new file and renames it over
sed -i 's/= 1$/= 2/' "$F"
wait_for "$D/out.txt" 'loaded 2 2'
# a new file renamed over
text 3 >"$F.tmp" && mv "$F.tmp" "$F"
wait_for "$D/out.txt" 'loaded 3 3'
# vim: the old file renamed to a backup, a new one written, the backup removed
mv "$F" "$F~" && text 4 >"$F" && rm "$F~"
wait_for "$D/out.txt" 'loaded 4 4'
# touch: opened for writing and closed, the same text
touch "$F"
wait_count "$D/out.txt" 'loaded 4 4' 2
# a writer in two steps, pausing longer than a frame with the file open
{ text 5 | head -n 3; sleep 0.2; echo 'last = 5'; } >"$F"
wait_for "$D/out.txt" 'loaded 5 5'
# a second reload of any of them would come by now
sleep 1
kill -TERM $pid
wait $pid
)sh");
  ASSERT_EQ(st, 0) << log();
  std::string loads;
  // The seven characters of "loaded " are cut off and the rest joined, so one string shows the
  // order and the number of loads. A save that reloaded twice would put its pair in twice.
  std::istringstream lines(out());
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("loaded ", 0) == 0) loads += l.substr(7) + "; ";
  EXPECT_EQ(loads, "0 0; 1 1; 2 2; 3 3; 4 4; 4 4; 5 5; ") << out();
  EXPECT_EQ(err(), "");
}

// ---- video out ------------------------------------------------------------------------------

#ifdef ZEK_HAVE_FFMPEG
// Decodes every frame of a video to RGBA; false when it cannot be read.
bool read_video(const std::string &file, std::vector<image> *frames) {
  AVFormatContext *fmt = nullptr;
  // When opening fails FFmpeg frees the context itself, and nothing else has been allocated yet,
  // so this early return leaks nothing.
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return false;
  // From here on a failed step leaves -1 or null, which the next steps test before they use it.
  // There is one way out, through the cleanup at the end.
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  int stream = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  const AVCodec *dec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
  AVCodecContext *c = dec ? avcodec_alloc_context3(dec) : nullptr;
  ok = c && avcodec_parameters_to_context(c, fmt->streams[stream]->codecpar) >= 0 && avcodec_open2(c, dec, nullptr) >= 0;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *f = av_frame_alloc();
  SwsContext *sws = nullptr;
  // A packet may give no frame, one or several, so frames are taken until the decoder has none
  // ready.
  auto take = [&] {
    while (avcodec_receive_frame(c, f) == 0) {
      image img;
      img.width = f->width;
      img.height = f->height;
      img.rgba.resize(size_t(f->width) * size_t(f->height) * 4);
      // The context is made for the first frame and reused while size and format stay the same. It
      // changes the pixel format at equal size, so no scaling blurs the colours the tests compare.
      sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                 AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t *dst[1] = {img.rgba.data()};
      // Rows are packed without padding, 4 bytes a pixel: 256 bytes for a frame 64 wide. This must
      // agree with the size given to rgba above.
      int stride[1] = {f->width * 4};
      sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
      frames->push_back(std::move(img));
    }
  };
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == stream && avcodec_send_packet(c, pkt) >= 0) take();
    av_packet_unref(pkt);
  }
  // A null packet tells the decoder that the input is over, and it then gives out the frames it
  // held back for reordering. Without this step the last frames of a video could be missing from
  // the count.
  if (ok && avcodec_send_packet(c, nullptr) >= 0) take();
  sws_freeContext(sws);
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&fmt);
  // True means that the decoder was opened, not that every packet was decoded, which is why the
  // tests check the number of frames as well.
  return ok;
}

TEST_F(LiveTest, FramesWrittenAsAVideoReadBack) {
  const std::string example = std::string(ZEK_SOURCE_DIR) + "/examples/triangle.lua";
  ASSERT_EQ(drive("\"$TAVO\" -s 64x48 -n 30 -o \"$D/f-%02d.png\" " + quote(example) + " >\"$D/out.txt\" 2>\"$D/err.txt\"\n"), 0)
      << log();
  // The PNG files are numbered from 1 and the vector from 0, so f-15.png and frames[14] are the
  // same frame. The triangle is drawn as of that frame in both, which lets their pixels be
  // compared.
  image png;
  ASSERT_TRUE(read_png(path("f-15.png"), &png));
  struct {
    const char *ext;
    int tolerance; // lossy codecs; GIF has a 3-3-2 palette
  } cases[] = {{"mp4", 24}, {"webm", 24}, {"mkv", 24}, {"gif", 48}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ext);
    std::string video = path(std::string("v.") + c.ext);
    ASSERT_EQ(drive("\"$TAVO\" -s 64x48 -n 30 --fps 30 -o " + quote(video) + " " + quote(example) +
                    " >\"$D/out.txt\" 2>\"$D/err.txt\"\n"),
              0)
        << log();
    std::vector<image> frames;
    ASSERT_TRUE(read_video(video, &frames));
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames[14].width, 64);
    EXPECT_EQ(frames[14].height, 48);
    // The middle of the triangle and a corner, against the PNG of the same frame.
    for (auto [x, y] : {std::pair{32, 26}, std::pair{2, 2}, std::pair{20, 36}})
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(frames[14].at(x, y)[k], png.at(x, y)[k], c.tolerance) << x << "," << y << " channel " << k;
    // If both the PNG and the video were black, the comparison above would pass. This makes sure
    // there is something drawn to compare.
    EXPECT_GT(int(png.at(32, 26)[0]) + png.at(32, 26)[1] + png.at(32, 26)[2], 150) << "the triangle is there";
  }
}

// A video that cannot be written whole (here the file size is limited, as by ulimit -f) leaves
// the file it would have replaced as it was, says why and never says "wrote"; nothing is left
// beside it. Without the limit the same run replaces the file, keeping its mode.
TEST_F(LiveTest, AFailedVideoLeavesTheFileItWouldReplace) {
  // Colours that change everywhere every frame: no codec makes that small.
  write("noise.lua", R"(
math.randomseed(7)
function draw()
  gl.Begin("TRIANGLES")
  for i = 1, 300 do
    gl.Color(math.random(), math.random(), math.random())
    gl.Vertex(math.random() * 2 - 1, math.random() * 2 - 1, 0)
  end
  gl.End()
end
)");
  // Looks for hidden files whose names begin with ".precious", where a half-written output would
  // be left. The video itself has no leading dot and is not listed.
  auto others = [&] {
    std::string names;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind(".precious", 0) == 0) names += e.path().filename().string() + " ";
    return names;
  };
  for (const char *ext : {"mp4", "gif"}) {
    SCOPED_TRACE(ext);
    std::string video = path(std::string("precious.") + ext);
    write(std::string("precious.") + ext, "precious bytes\n");
    ASSERT_EQ(chmod(video.c_str(), 0640), 0);
    std::string run = "\"$TAVO\" -s 256x192 -n 20 --fps 30 --no-stdin -o " + quote(video) + " \"$D/noise.lua\"";
    // The limit in the shell's blocks (512 or 1024 bytes): far less than the video.
    int st = drive("(trap '' XFSZ; ulimit -f 16; exec " + run + " >\"$D/out.txt\" 2>\"$D/err.txt\")\n");
    EXPECT_EQ(st, 2) << log();
    EXPECT_NE(err().find("tavo-run: cannot write " + video + ": "), std::string::npos) << err();
    EXPECT_EQ(out().find("wrote"), std::string::npos) << out();
    EXPECT_EQ(read_file(video), "precious bytes\n");
    EXPECT_EQ(others(), "");

    ASSERT_EQ(drive(run + " >\"$D/out.txt\" 2>\"$D/err.txt\"\n"), 0) << log();
    EXPECT_NE(out().find("wrote " + video + " (20 frames"), std::string::npos) << out();
    std::vector<image> frames;
    EXPECT_TRUE(read_video(video, &frames));
    EXPECT_EQ(frames.size(), 20u);
    struct stat st_after {};
    ASSERT_EQ(stat(video.c_str(), &st_after), 0);
    // The mask drops the file type and keeps the permission bits. A file newly made in place of
    // the old one would get its mode from the umask unless the run sets 0640 again.
    EXPECT_EQ(st_after.st_mode & 07777, 0640u);
    EXPECT_EQ(others(), "");
  }
}
#endif

TEST_F(LiveTest, VideoNeedsAFrameRate) {
  write("main.lua", "function draw() end\n");
  // This test stands outside the #ifdef, so the message about the frame rate is expected in builds
  // without FFmpeg too.
  EXPECT_EQ(drive("\"$TAVO\" --fps 0 -o \"$D/v.mp4\" \"$D/main.lua\" >\"$D/out.txt\" 2>\"$D/err.txt\"\n"), 2);
  EXPECT_NE(err().find("frame rate"), std::string::npos) << log();
}

// ---- the window -----------------------------------------------------------------------------

const char *const find_window = drive_find_window;

TEST_F(LiveTest, WindowTitleShowsTheFrameRate) {
  if (!have_xvfb() || !have("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  write("main.lua", "function draw() end\n");
  // The argument given to set is what find_window looks for in the title. With ' fps' it finds the
  // window once the rate is shown, so the title read later has the numbers in it. At 30 fps 3000
  // frames would take 100 seconds, so the run is ended by the signal.
  int st = drive(std::string(R"(
"$TAVO" --window -s 80x60 -n 3000 --fps 30 "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
set -- ' fps'
)") + find_window + R"(
sleep 0.5
xdotool getwindowname "$win" >"$D/title.txt"
kill -TERM $pid
wait $pid
)",
                 true);
  ASSERT_EQ(st, 0) << log();
  std::string title = read_file(path("title.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(title, m, std::regex("main\\.lua - ([0-9.]+) fps, ([0-9.]+) ms"))) << title;
  // The lower bound is loose for slow machines. The upper one shows that the pacing works, since
  // an empty draw without it would run far faster than 40 fps.
  EXPECT_GT(std::stod(m[1]), 5.0) << title;
  EXPECT_LT(std::stod(m[1]), 40.0) << "paced at --fps 30: " << title;
}

// Read from the X server: what the window really shows, by either way of showing it
// (shared memory with a software rasterizer, or the blit and swap). Red on top, blue
// below, so a picture shown upside down fails.
TEST_F(LiveTest, WindowShowsThePictureUprightEitherWay) {
  if (!have_xvfb() || !have("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  // OpenGL counts y from the bottom, so the scissor box that starts at y = 30 covers the upper
  // half of the 60 rows, and red belongs on top.
  write("main.lua", R"(
local n = 0
function draw()
  gl.ClearColor(0, 0, 1, 1) gl.Clear('COLOR_BUFFER_BIT')
  gl.Enable('SCISSOR_TEST') gl.Scissor(0, 30, 80, 30)
  gl.ClearColor(1, 0, 0, 1) gl.Clear('COLOR_BUFFER_BIT')
  gl.Disable('SCISSOR_TEST')
  n = n + 1
  if n == 10 then print("running") end
end
)");
  for (const char *way : {"", "TAVO_WINDOW_GL=1"}) {
    SCOPED_TRACE(*way ? way : "default");
    // The numbers after $win are x y pairs counted from the top left: (40,5), (40,25) and the
    // corner (0,0) in the red half, (40,35), (40,55) and the corner (79,59) in the blue one. The
    // corners also catch a picture that is shifted or does not fill the window. The variable in
    // way is set for this one command.
    int st = drive(std::string("PIXELS=") + quote(std::string(ZEK_BINARY_DIR) + "/window_pixels") + "\n" +
                       way + R"( "$TAVO" --window -s 80x60 -n 3000 --fps 30 "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
set -- 'main.lua'
)" + find_window + R"(
wait_for "$D/out.txt" running
sleep 0.2
"$PIXELS" "$win" 40 5 40 25 40 35 40 55 0 0 79 59 >"$D/pixels.txt"
kill -TERM $pid
wait $pid
)",
                   true);
    ASSERT_EQ(st, 0) << log();
    EXPECT_EQ(read_file(path("pixels.txt")), "255 0 0\n255 0 0\n0 0 255\n0 0 255\n255 0 0\n0 0 255\n") << log();
  }
}

TEST_F(LiveTest, FailedLoadKeepsThePictureWithTheErrorOverIt) {
  if (!have_xvfb()) GTEST_SKIP() << "no xvfb-run";
  const char *blue = "function draw() gl.ClearColor(0, 0, 1, 1) gl.Clear('COLOR_BUFFER_BIT') end\n";
  const char *green = "function draw() gl.ClearColor(0, 1, 0, 1) gl.Clear('COLOR_BUFFER_BIT') end\n";
  write("main.lua", blue);
  write("broken.txt", "function draw(\n  gl.Clear('COLOR_BUFFER_BIT')\nend\n");
  write("green.txt", green);
  // Frames are written from the window; "held" names the frame shown while the error stands.
  int st = drive(R"(
"$TAVO" --window -s 200x150 -n 3000 --fps 30 -o "$D/f-%04d.png" "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
wait_file "$D/f-0005.png"
cp "$D/broken.txt" "$D/main.lua"
wait_for "$D/err.txt" 'load file error'
n=$(ls "$D" | grep -c '^f-')
wait_file "$D/f-$(printf %04d $((n + 5))).png"
printf %04d $((n + 5)) >"$D/held.txt"
cp "$D/green.txt" "$D/main.lua"
n=$(ls "$D" | grep -c '^f-')
wait_file "$D/f-$(printf %04d $((n + 20))).png"
printf %04d $((n + 20)) >"$D/fixed.txt"
kill -TERM $pid
wait $pid
)",
                 true);
  ASSERT_EQ(st, 0) << log();
  image before, held, fixed;
  ASSERT_TRUE(read_png(path("f-0003.png"), &before));
  ASSERT_TRUE(read_png(path("f-" + read_file(path("held.txt")) + ".png"), &held)) << log();
  ASSERT_TRUE(read_png(path("f-" + read_file(path("fixed.txt")) + ".png"), &fixed)) << log();
  // Counts the pixels for which pred holds. Each is a bool and adds 0 or 1.
  auto count = [](const image &img, auto pred) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) n += pred(img.at(x, y));
    return n;
  };
  auto is_blue = [](const uint8_t *p) { return p[2] > 240 && p[0] < 15 && p[1] < 15; };
  auto is_green = [](const uint8_t *p) { return p[1] > 240 && p[0] < 15 && p[2] < 15; };
  auto is_text = [](const uint8_t *p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  int all = 200 * 150;
  EXPECT_EQ(count(before, is_blue), all);
  EXPECT_EQ(count(before, is_text), 0);
  // The last good picture stays beneath; the message is white text on a dark panel at the top.
  EXPECT_GT(count(held, is_blue), all / 3) << "the picture is kept";
  // Nothing in blue, the last good script, draws white, so white pixels can come from the message
  // alone; the count on the earlier frame above was 0.
  EXPECT_GT(count(held, is_text), 30) << "the error is drawn";
  EXPECT_TRUE(is_blue(held.at(100, 145))) << "the bottom row is the picture";
  int text_top = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) text_top += is_text(held.at(x, y));
  EXPECT_GT(text_top, 30) << "the text starts at the top";
  // Every one of the 30000 pixels must be green, so a remainder of the panel or its text fails the
  // test.
  EXPECT_EQ(count(fixed, is_green), all) << "the next good load clears the error";
  EXPECT_EQ(count_of(out(), "reloaded main.lua\n"), 1) << "the good load is said, the failed one is not:\n"
                                                       << out();
}

TEST_F(LiveTest, ResizeFollowsTheWindowOrKeepsTheAspect) {
  if (!have_xvfb() || !have("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  // last_w and last_h are nil at first, so the first frame prints its viewport and after that only
  // a change does. This gives one line per size instead of one per frame.
  write("main.lua", R"(
function dest_changed() print("dest_changed") end
function draw()
  gl.ClearColor(0, 0, 1, 1) gl.Clear('COLOR_BUFFER_BIT')
  local _, _, w, h = gl.Get("VIEWPORT")
  if w ~= last_w or h ~= last_h then print("viewport " .. w .. "x" .. h) last_w, last_h = w, h end
end
)");
  // When the size follows the window, dest_changed comes at the start and again at the resize.
  // With a size given by -s it comes at the start alone, because the picture keeps its size. The
  // checks further down also use the count 2 to tell the two cases apart.
  struct {
    const char *name, *size_option;
    int dest_changes;
    const char *viewport;
  } cases[] = {{"follows", "", 2, "viewport 240x120"}, {"letterboxed", "-s 160x120", 1, "viewport 160x120"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // $SIZE has no quotes, so the shell splits "-s 160x120" into two words and makes no argument
    // at all of an empty one. The frames of the case before are removed, as they would spoil the
    // count and satisfy wait_file at once.
    int st = drive(std::string("SIZE='") + c.size_option + "'\n" + R"(
rm -f "$D"/f-*.png
"$TAVO" --window $SIZE -n 3000 --fps 30 -o "$D/f-%04d.png" "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
set -- 'main.lua'
)" + find_window + R"(
wait_file "$D/f-0003.png"
xdotool windowsize "$win" 240 120
n=$(ls "$D" | grep -c '^f-')
wait_file "$D/f-$(printf %04d $((n + 10))).png"
printf %04d $((n + 10)) >"$D/after.txt"
kill -TERM $pid
wait $pid
)",
                   true);
    ASSERT_EQ(st, 0) << log();
    std::string o = out();
    EXPECT_EQ(count_of(o, "dest_changed\n"), c.dest_changes) << o;
    EXPECT_NE(o.find(std::string(c.viewport) + "\n"), std::string::npos) << o;
    image after;
    ASSERT_TRUE(read_png(path("f-" + read_file(path("after.txt")) + ".png"), &after)) << log();
    // Frames are written at the window's size in both cases, the black bars included.
    ASSERT_EQ(after.width, 240);
    ASSERT_EQ(after.height, 120);
    // A 160x120 picture in a 240x120 window fills the height and leaves (240 - 160) / 2 = 40
    // columns on each side. So x = 10 and x = 230 lie in the bars when letterboxed and in the
    // picture when it follows the window.
    auto blue = [&](int x, int y) { return after.at(x, y)[2] > 240 && after.at(x, y)[0] < 15; };
    EXPECT_TRUE(blue(120, 60));
    // Letterboxed: a 4:3 picture in a 2:1 window has black bars left and right.
    EXPECT_EQ(blue(10, 60), c.dest_changes == 2);
    EXPECT_EQ(blue(230, 60), c.dest_changes == 2);
  }
}

// ---- the context as a registered object ------------------------------------------------

double attr_number(void *o, const char *name) {
  // With a count of 0 and a null pointer passed in, the call allocates the atoms and the caller
  // must free them, which happens below even when the value is not used. The result is -1 on an
  // error or when there is not exactly one value; the attributes read here are not negative, so -1
  // cannot pass for a real one.
  long ac = 0;
  atom *av = nullptr;
  double v = -1;
  if (object_attr_getvalueof(o, gensym(name), &ac, &av) == TAVO_ERR_NONE && ac == 1)
    v = av[0].type == TAVO_LONG ? double(tavo_atom_getlong(av)) : double(tavo_atom_getfloat(av));
  if (av) freebytes(av, sizeof(atom) * size_t(ac > 0 ? ac : 1));
  return v;
}

// With a frame reader the context draws each pass into the buffer drawn longest ago (three
// in turn, so the two latest frames stay for the reader), asks the reader for that buffer
// first and for all before they go; what is read back is always the latest pass.
TEST(ContextFrameReader, PassesTakeTurnsAndTheReaderIsAskedFirst) {
  tavo::start();
  tavo::RenderContext *c = tavo::render_context_new("readerctx", 4, 4);
  ASSERT_NE(c, nullptr);
  std::vector<unsigned> asked;
  // Renders with the given red as the erase colour and returns the red byte of the first pixel, or
  // -1 if nothing could be read. The calls below alternate between 1 and 0, so pixels left from
  // the pass before would give the wrong one of 255 and 0.
  auto pass = [&](float red) {
    c->settings().erase_color[0] = red;
    EXPECT_TRUE(c->render());
    std::vector<uint8_t> px = c->read_pixels();
    return px.empty() ? -1 : int(px[0]);
  };
  // This pass comes before the reader is set, so its buffer is missing from asked, yet it becomes
  // the first of the three that take turns.
  EXPECT_EQ(pass(1), 255);
  unsigned first = c->color_texture();
  c->set_frame_reader([&](unsigned t) { asked.push_back(t); });
  EXPECT_EQ(pass(0), 0);
  unsigned second = c->color_texture();
  EXPECT_EQ(pass(1), 255);
  unsigned third = c->color_texture();
  EXPECT_EQ(std::set<unsigned>({first, second, third}).size(), 3u) << "the two frames before stay for the reader";
  EXPECT_EQ(pass(0), 0);
  EXPECT_EQ(c->color_texture(), first);
  EXPECT_EQ(pass(1), 255);
  EXPECT_EQ(c->color_texture(), second);
  // The passes after the reader was set draw into second, third, first and second again. The
  // vector therefore shows both the order of turns and that each pass asks once.
  EXPECT_EQ(asked, (std::vector<unsigned>{second, third, first, second})) << "each buffer asked for before it is drawn into";
  asked.clear();
  ASSERT_TRUE(c->set_size(6, 6));
  // The reader is called with 0 when it has to let go of all the buffers, as here, where a new
  // size replaces them.
  EXPECT_EQ(asked, std::vector<unsigned>{0}) << "all, before they are freed";
  EXPECT_EQ(pass(0), 0);
  asked.clear();
  // Taking the reader away calls the old one a last time with 0, so it can let go of the buffers
  // before it is dropped.
  c->set_frame_reader(nullptr);
  EXPECT_EQ(asked, std::vector<unsigned>{0});
  unsigned only = c->color_texture();
  EXPECT_EQ(pass(1), 255);
  EXPECT_EQ(c->color_texture(), only) << "one buffer again";
  EXPECT_EQ(asked.size(), 1u) << "a reader let go is not asked again";
  tavo::free_box(c->object());
}

TEST(ContextClock, PassesAreCountedAndTimedAndTheNameIsRegistered) {
  tavo::start();
  tavo::RenderContext *c = tavo::render_context_new("clockctx", 8, 8);
  ASSERT_NE(c, nullptr);
  void *box = c->object();
  EXPECT_EQ(zek_object_findregistered(gensym("clockctx")), box);
  // Before the first pass all four attributes read 0.
  for (const char *name : {"frame", "time", "dt", "fps"}) EXPECT_EQ(attr_number(box, name), 0) << name;
  double last_time = 0;
  for (int pass = 1; pass <= 4; ++pass) {
    // The pause keeps the passes at least 25 ms apart, which bounds the rate at 1 / 0.025 = 40 a
    // second. The check on fps below allows 41.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(c->render());
    EXPECT_EQ(attr_number(box, "frame"), pass);
    double t = attr_number(box, "time");
    EXPECT_GT(t, last_time) << "monotonic, from the context's making";
    // The first pass has none before it to measure from, so dt and fps are checked from the second
    // on.
    if (pass > 1) {
      EXPECT_NEAR(attr_number(box, "dt"), t - last_time, 1e-3) << "the time between the last two passes";
      EXPECT_GT(attr_number(box, "fps"), 1.0);
      EXPECT_LT(attr_number(box, "fps"), 1 / 0.025 + 1) << "no faster than the passes came";
    }
    last_time = t;
  }
  // Read-only: a set is refused and changes nothing.
  atom one;
  tavo_atom_setlong(&one, 99);
  // The value 99 differs from the real count of 4, so a set that was refused but stored all the
  // same would show in the next line.
  EXPECT_NE(object_attr_setvalueof(box, gensym("frame"), 1, &one), TAVO_ERR_NONE);
  EXPECT_EQ(attr_number(box, "frame"), 4);
  // A rename moves the registration; a name another object holds is left to it.
  c->rename(gensym("clockctx2"));
  EXPECT_EQ(zek_object_findregistered(gensym("clockctx2")), box);
  EXPECT_EQ(zek_object_findregistered(gensym("clockctx")), nullptr);
  void *other = tavo::make_box("zek.gl.render holder");
  ASSERT_NE(other, nullptr);
  zek_object_unregister(other);
  void *squatter = tavo::make_box("zek.gl.render squatter");
  ASSERT_TRUE(zek_object_register(squatter, gensym("taken")));
  // The name is held by squatter at this point, so the lookup must still find squatter after the
  // rename.
  c->rename(gensym("taken"));
  EXPECT_EQ(zek_object_findregistered(gensym("taken")), squatter);
  // The context is freed while squatter is still alive, so the lookups after it show that its own
  // name is gone and that it did not take the registration of "taken" with it.
  tavo::free_box(box);
  EXPECT_EQ(zek_object_findregistered(gensym("clockctx2")), nullptr);
  EXPECT_EQ(zek_object_findregistered(gensym("taken")), squatter);
  tavo::free_box(other);
  tavo::free_box(squatter);
}

TEST_F(LiveTest, WindowInputReachesListenersOfTheContext) {
  if (!have_xvfb() || !have("xdotool")) GTEST_SKIP() << "no xvfb-run or xdotool";
  // The listener is kept in the global l, so the garbage collector cannot take it while the script
  // runs. The output says "no listener" when the function is missing, which both the shell script
  // and the test look for.
  write("main.lua", R"(
if not zek.listener then print("no listener") end
local function show(e)
  local words = {}
  for i, v in ipairs(e.args) do words[i] = tostring(v) end
  print("event " .. e.eventname .. " " .. table.concat(words, " "))
end
if zek.listener then l = zek.listener("ctx", show) end
local n = 0
function draw()
  n = n + 1
  if n == 3 then print("running") end
  local ctx = zek.findregistered and zek.findregistered("ctx")
  if n == 5 and ctx then print("frame " .. ctx.frame .. " fps " .. (ctx.fps > 0 and "set" or "0")) end
end
)");
  // Input is sent after "running" is printed, when the script is loaded and its listener exists. A
  // release follows its press, so waiting for "event key a released" covers both lines. Without a
  // listener the script ends the run and exits with 0, as no event would ever come.
  int st = drive(std::string(R"(
"$TAVO" --window -s 80x60 -n 3000 --fps 30 "$D/main.lua" >"$D/out.txt" 2>"$D/err.txt" &
pid=$!
set -- 'main.lua'
)") + find_window + R"(
wait_for "$D/out.txt" running
if grep -q 'no listener' "$D/out.txt"; then kill -TERM $pid; wait $pid; exit 0; fi
xdotool mousemove --window "$win" 20 30
wait_for "$D/out.txt" 'event mouse'
xdotool key a
wait_for "$D/out.txt" 'event key a released'
kill -TERM $pid
wait $pid
)",
                 true);
  if (out().find("no listener") != std::string::npos) GTEST_SKIP() << "this plug-in has no zek.listener yet";
  ASSERT_EQ(st, 0) << log();
  std::string o = out();
  EXPECT_NE(o.find("event mouse 20 30 0\n"), std::string::npos) << "context pixels from the top left:\n"
                                                                << o;
  EXPECT_NE(o.find("event key a pressed\n"), std::string::npos) << o;
  EXPECT_NE(o.find("event key a released\n"), std::string::npos) << o;
  // The script reads ctx.frame inside its fifth draw and gets 5, so the pass is counted before the
  // script draws and not after.
  EXPECT_NE(o.find("frame 5 fps set\n"), std::string::npos) << o;
}

} // namespace
