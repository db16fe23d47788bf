// session.h: one run of tavo-run: the patch, the frames, the output.
#ifndef TAVO_RUN_SESSION_H
#define TAVO_RUN_SESSION_H

#include "run/console.h"
#include "run/options.h"
#include "host/tavo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavo {
class RenderContext;
}

namespace tavo::run {

class input_driver;
class recorder;
class replay_player;
class video_writer;

struct session_state {
  const options &opts;
  RenderContext *ctx = nullptr;
  void *box = nullptr;
  console_presenter *console = nullptr; // every console line goes through it
  int frames_done = 0;
  int frames_written = 0; // PNG files written, the first and the last named
  std::string first_written{}, last_written{};
  std::vector<int> callbacks{};
  int failures = 0;                 // script failure lines so far (compile or run)
  std::string last_failure{};       // the latest of them
  std::string last_failure_place{}; // the script position recorded beside it, or ""
  input_driver *inputs = nullptr;
  recorder *rec = nullptr;         // --record
  replay_player *replay = nullptr; // --replay: the recording's inputs instead of live ones
  // Live runs keep the last good picture while the script fails to load.
  bool hold_picture = false;
  // The window writes its frames itself, after showing them.
  bool defer_output = false;
  // Where written frames come from; empty: the context's colour buffer.
  std::function<void(std::vector<uint8_t> *rgba, int *width, int *height)> grab{};
  std::shared_ptr<video_writer> video{};

  // "outlet N: ..." for general outlet n, "dump: ..." for n < 0 (the dump outlet).
  void print_outlet(int n, symbol *selector, const std::vector<atom> &atoms);
  // Inputs from now on reach frame n (a recording notes them there).
  void inputs_for(int frame);
  // Sends the messages given for frame n (0: before the first frame).
  void send_messages(int frame);
  // Runs the loop, sends frame n's messages, renders, writes the frame's PNG when asked.
  bool frame(int n);
  bool write_frame(const std::string &path);
  // Writes frame n where -o asks for every frame (PNG with %d, or a video).
  bool emit_frame(int n);
  void picture(std::vector<uint8_t> *rgba, int *width, int *height);
  // "wrote triangle.png (640×480)", or the count and the first and last of a frame sequence;
  // said to be empty when the script did not load.
  void report_written(bool script_did_not_load) const;
};

// Runs the script as the options say (a replay: with the recording's inputs); returns the
// process's exit status.
int run_session(const options &opts, replay_player *replay = nullptr);

// The folders searched for externals when --externals is not given:
// ../lib/tavo/externals beside the running binary, then the build tree's.
std::vector<std::string> default_externals_folders();

// Runs a window showing the context until it is closed (window.cpp).
// Returns false with a reason when no window can be made.
bool run_window(session_state &s, std::string *why);
// Opens the window system before any GL context is made, so that the
// contexts and the window share one EGL display (window.cpp).
bool prepare_window(std::string *why);

} // namespace tavo::run

#endif
