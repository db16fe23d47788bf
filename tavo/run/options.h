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
  int frames = 1;
  bool frames_given = false;       // -n on the command line (a window then stops after them)
  std::string out;                 // "" : no PNG
  std::vector<std::string> attrs;  // "name=value", in order
  std::vector<timed_message> messages;
  std::vector<std::string> paths;
  std::string externals;           // "" : the default folders
  bool fail_on_error = false;
  bool window = false;
  bool help = false;
};

// Parses argv; on a mistake returns false with a one-line reason in *why.
bool parse_options(int argc, char **argv, options *out, std::string *why);
const char *usage_text();

// The output file name for frame n (1-based): the name itself, or with its
// one integer conversion (%d, %04d, ...) filled in. False when the name has
// a conversion other than one integer one (and %%).
bool has_frame_number(const std::string &pattern);
bool valid_out_pattern(const std::string &pattern);
std::string frame_file_name(const std::string &pattern, int frame);

} // namespace tavo::run

#endif
