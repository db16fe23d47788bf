// options.h: the command line of tavo-run.
#ifndef TAVO_RUN_OPTIONS_H
#define TAVO_RUN_OPTIONS_H

#include <string>
#include <vector>

namespace tavo::run {

struct timed_message {
  int frame = 0; // 0: before the first frame, after loadbang
  std::string text;
};

struct options {
  std::string script;
  int width = 640, height = 480;
  bool size_given = false; // -s: a window then keeps this size, letterboxed
  int frames = 1;
  bool frames_given = false;      // -n on the command line (a window then stops after them)
  std::string out;                // "" : no PNG
  std::vector<std::string> attrs; // "name=value", in order
  std::vector<timed_message> messages;
  std::vector<std::string> paths;
  std::string externals; // "" : the default folders
  bool fail_on_error = false;
  bool window = false;
  bool help = false;
  // Live running: pacing, input while running, recording.
  double fps = 60;        // frames per second; 0: as fast as possible, else fps_min to fps_max
  bool fps_given = false; // --fps (headless --realtime runs are paced only then)
  // Headless runs step the context's clock 1/fps a frame; --realtime keeps the wall clock.
  bool realtime = false;
  bool until_closed = false; // headless: run until interrupted or stdin ends
  bool read_stdin = true;    // lines on stdin are messages to the box
  int osc_port = 0;          // 0: no OSC
  // Recordings: this run's inputs and texts written to record; a recording rendered again.
  std::string record;
  std::string replay;
  // --range A:B: only frames A to B are written (0: every frame).
  int range_first = 0, range_last = 0;
};

// The frame rates --fps takes besides 0: the slowest keeps a frame's period (1000 s) well
// inside the clocks' nanosecond counts, which a rate near 0 would overflow.
constexpr double fps_min = 0.001, fps_max = 1000;

// Parses argv; on a mistake returns false with a one-line reason in *why.
bool parse_options(int argc, char **argv, options *out, std::string *why);
// The checks of --range against the frames of the run (a replay's come from its recording).
bool check_range(const options &o, int frames, std::string *why);
const char *usage_text();

// The output file name for frame n (1-based): the name itself, or with its
// one integer conversion (%d, %04d, ...) filled in. False when the name has
// a conversion other than one integer one (and %%).
bool has_frame_number(const std::string &pattern);
bool valid_out_pattern(const std::string &pattern);
std::string frame_file_name(const std::string &pattern, int frame);
// True when the output name asks for a video (.mp4, .webm, .gif, .mkv, .mov).
bool is_video_name(const std::string &name);
// The name's extension in lower case, "" when it has none.
std::string out_extension(const std::string &name);

} // namespace tavo::run

#endif
