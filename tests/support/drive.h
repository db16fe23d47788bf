// drive.h: tests that drive tavo-run from a shell script while it runs: waiting for a line or
// a file, finding its window, under Xvfb when asked.
#ifndef ZEK_TESTS_DRIVE_H
#define ZEK_TESTS_DRIVE_H

#include "support/run_files.h"

#include <string>
#include <vector>

// The built runner.
std::string tavo_run_path();
// True when the tool is on PATH.
bool have_tool(const char *tool);

// What a program run to its end gave.
struct run_result {
  int status = -1; // the exit status; -1 when it did not exit
  std::string out, err;
};
// Runs program with args (each quoted), stdout and stderr to stdout.txt and stderr.txt in
// folder, stdin from stdin_file.
run_result run_program_in(const std::string &folder, const std::string &program, const std::vector<std::string> &args,
                          const std::string &stdin_file = "/dev/null");

// Shell functions for a driving script: wait_for FILE TEXT, wait_file FILE; after 30 s the
// run ($pid) is stopped and the script fails.
extern const char *const drive_waits;
// Sets $win to the first window whose name holds $1 (xdotool).
extern const char *const drive_find_window;

class DriveTest : public ScratchDirTest {
protected:
  explicit DriveTest(const char *tag) : ScratchDirTest(tag) {}
  // Runs a driving script with TAVO (the runner) and D (the folder) set, under Xvfb when
  // asked; its exit status. A window run that found no X server is tried again.
  int drive(const std::string &body, bool window = false);
  std::string out() const { return read_file(path("out.txt")); }
  std::string err() const { return read_file(path("err.txt")); }
  std::string log() const { return read_file(path("drive.txt")) + out() + err(); }
};

#endif
