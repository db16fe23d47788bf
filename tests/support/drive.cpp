// drive.cpp: see drive.h.
#include "support/drive.h"

#include "support/xvfb.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

// Runs programs through the shell for tests and gives back exit statuses and captured text. One
// route runs a single program to its end and reads its output files into the result. The other
// writes a script from fixed helper text and the test's body, runs it, and searches the logs it
// left to decide whether to run it again.
std::string tavo_run_path() { return std::string(ZEK_BINARY_DIR) + "/tavo-run"; }

bool have_tool(const char *tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

run_result run_program_in(const std::string &folder, const std::string &program, const std::vector<std::string> &args,
                          const std::string &stdin_file) {
  std::string cmd = quote(program);
  for (const std::string &a : args) cmd.append(" ").append(quote(a));
  const std::string out = folder + "/stdout.txt", err = folder + "/stderr.txt";
  // system() returns only when the command has ended, so both files are complete when they are
  // read below.
  cmd += " >" + quote(out) + " 2>" + quote(err) + " <" + quote(stdin_file);
  run_result r;
  int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// The text given to wait_for is a grep pattern, so a dot matches any character. A file that does
// not exist yet counts as no match. give_up can stop only a process whose id the script put in
// $pid.
const char *const drive_waits = R"(
give_up() { echo "timed out waiting for $1" >&2; [ -n "$pid" ] && kill -TERM $pid 2>/dev/null && wait $pid; exit 1; }
wait_for() { i=0; while ! grep -q -- "$2" "$1" 2>/dev/null; do i=$((i+1)); [ $i -gt 600 ] && give_up "$2"; sleep 0.05; done; }
wait_file() { i=0; while [ ! -e "$1" ]; do i=$((i+1)); [ $i -gt 600 ] && give_up "$1"; sleep 0.05; done; }
)";

// drive starts the script without arguments, so the body must set $1 before this text runs. Unlike
// drive_waits, it is not added by drive.
const char *const drive_find_window = R"(
win=""
i=0
while [ -z "$win" ]; do
  win=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
  i=$((i+1)); [ $i -gt 600 ] && echo "no window" >&2 && exit 1
  [ -z "$win" ] && sleep 0.05
done
)";

int DriveTest::drive(const std::string &body, bool window) {
  write("drive.sh", "TAVO=" + quote(tavo_run_path()) + "\nD=" + quote(dir_) + "\n" + drive_waits + body);
  std::string sh = "sh " + quote(path("drive.sh"));
  // An exit status of 124 means that timeout ended the script after 120 s.
  std::string cmd = "timeout 120 " + (window ? under_xvfb(sh) : sh) + " >" + quote(path("drive.txt")) + " 2>&1 </dev/null";
  for (int attempt = 1;; ++attempt) {
    int st = std::system(cmd.c_str());
    // Two xvfb-run -a started at once can pick the same display; the loser's
    // window finds no server. Another attempt gets another display.
    bool no_server = window && (log().find("Failed to open display") != std::string::npos ||
                                log().find("cannot open a window") != std::string::npos);
    if (!no_server || attempt == 3) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // log() reads these files too, so text left from this attempt would make the next one look
    // like a failed display again. The shell empties drive.txt itself.
    std::remove(path("out.txt").c_str());
    std::remove(path("err.txt").c_str());
  }
}
