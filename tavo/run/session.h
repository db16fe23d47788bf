// session.h: one run of tavo-run: the patch, the frames, the output.
#ifndef TAVO_RUN_SESSION_H
#define TAVO_RUN_SESSION_H

#include "run/console.h"
#include "run/options.h"
#include "tavo.h"

#include <string>
#include <vector>

namespace tavo {
class RenderContext;
}

namespace tavo::run {

struct session_state {
  const options &opts;
  RenderContext *ctx = nullptr;
  void *box = nullptr;
  console_presenter *console = nullptr; // every console line goes through it
  int frames_done = 0;
  int frames_written = 0;             // PNG files written, the first and the last named
  std::string first_written{}, last_written{};
  std::vector<int> callbacks{};

  // "outlet N: ..." for general outlet n, "dump: ..." for n < 0 (the dump outlet).
  void print_outlet(int n, symbol *selector, const std::vector<atom> &atoms);
  // Sends the messages given for frame n (0: before the first frame).
  void send_messages(int frame);
  // Runs the loop, sends frame n's messages, renders, writes the frame's PNG when asked.
  bool frame(int n);
  bool write_frame(const std::string &path);
  // "wrote triangle.png (640×480)", or the count and the first and last of a frame sequence.
  void report_written() const;
};

// Runs the script as the options say; returns the process's exit status.
int run_session(const options &opts);

// The folders searched for externals when --externals is not given:
// ../lib/tavo/externals beside the running binary, then the build tree's.
std::vector<std::string> default_externals_folders();

// Runs a window showing the context until it is closed (window.cpp).
// Returns false with a reason when no window can be made.
bool run_window(session_state &s, std::string *why);

} // namespace tavo::run

#endif
