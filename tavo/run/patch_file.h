// patch_file.h: the text of a patch file: boxes by name, connections between their ports.
//
// One box or one connection a line; blank lines and lines starting with # are skipped:
//
//   # a background and a foreground on one context
//   ctx: zek.gl.render ctx @size 320 240
//   bg:  zek.gl.lua ctx @file bg.lua
//   lfo: zek.lfo @freq 0.25
//   frame -> lfo            # the runner's frame clock bangs lfo before every frame
//   lfo.1 -> bg.0           # outlet 1 of lfo into inlet 0 of bg
//
// A box line is NAME: CLASS ARGS..., the arguments as typed into a box. A connection is
// FROM[.OUTLET] -> TO[.INLET], ports counted from 0 at the left, 0 when left out. Parsing
// checks the text alone (syntax, duplicate names, connections naming no box); what the
// host knows (classes, attributes, ports) is checked when the patch is made (patch_set.h).
#ifndef TAVO_RUN_PATCH_FILE_H
#define TAVO_RUN_PATCH_FILE_H

#include <string>
#include <string_view>
#include <vector>

namespace tavo::run {

// The source name of the runner's frame clock: "frame -> NAME" bangs NAME before every frame.
inline constexpr const char *patch_frame_source = "frame";

struct patch_box {
  std::string name;
  std::string class_name;
  std::string args; // the arguments, blanks between them made single
  int line = 0;     // 1-based
  // What identifies the box across edits: the class and its arguments.
  std::string text() const { return args.empty() ? class_name : class_name + " " + args; }
};

struct patch_connection {
  std::string from;
  int outlet = 0;
  std::string to;
  int inlet = 0;
  int line = 0;
  bool operator==(const patch_connection &o) const {
    return from == o.from && outlet == o.outlet && to == o.to && inlet == o.inlet;
  }
};

struct patch_error {
  int line = 0;
  std::string message;
};

struct patch_text {
  std::vector<patch_box> boxes;              // in the file's order
  std::vector<patch_connection> connections; // in the file's order
  const patch_box *find(std::string_view name) const;
};

// Parses the text of a patch. Every line in error is left out of *out and told in *errors,
// in line order; the rest is kept, so a live edit can apply what is sound.
void parse_patch(std::string_view text, patch_text *out, std::vector<patch_error> *errors);

// True for a file name that names a patch (NAME.tavo).
bool is_patch_name(const std::string &path);

} // namespace tavo::run

#endif
