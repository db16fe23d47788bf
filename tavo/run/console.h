// console.h: how tavo-run presents the host console: errors a user can act on.
//
// - Script failures (compile and run errors, which the plug-in posts as ordinary
//   lines) and console errors go to stderr as "error: ...".
// - Lua names a chunk loaded from text by the text's first line
//   ([string "-- spin.lua: a lit cube..."]:46:); such a name is replaced by the
//   file whose text it is (examples/spin.lua:46:), the script or any Lua file on
//   the search path (files brought in with importfile).
// - An error that comes again and again (a failing draw) is printed once; when it
//   stops or another one comes, one line says how many more times it came.
// - Under an argument error of gl or glu, which names only the function, the
//   function's Lua forms (from docs/functions.lua) follow as "note: " lines.
// - An error line whose text carries no script position (an argument error of gl,
//   an error value that is no string, a position Lua shows as ?, a console error
//   posted while script code ran) is followed by "note: at spin.lua:46", the place
//   the host recorded beside the line.
// - It keeps what the exit status needs: on how many frames a script call failed.
#ifndef TAVO_RUN_CONSOLE_H
#define TAVO_RUN_CONSOLE_H

#include "core/host.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavo::run {

class console_presenter {
public:
  // script: the path as given on the command line; folders: the search path,
  // the script's own folder first (absolute).
  console_presenter(std::string script, std::vector<std::string> folders, FILE *out = stdout,
                    FILE *err = stderr);

  // The host console's sink; place is the script position recorded beside the line.
  void line(console_level level, const std::string &text, const std::string &place = "");
  // A note (the plug-in's, tavo_note_text, or the runner's), printed as "note: ..." the
  // first time it comes.
  void note(const std::string &text);

  // Frame brackets: a repeating error that did not come in a frame has stopped.
  void frame_begin();
  void frame_end();
  // Prints what is still held back (the count of a repeating error).
  void flush();

  int errors() const { return errors_; }               // error lines, repeats included
  int failed_frames() const { return failed_frames_; } // frames in which a script call failed

  // The text with every [string "..."] chunk name that matches a file replaced
  // by that file's name. Exposed for tests.
  std::string with_file_names(const std::string &text);

private:
  std::string file_for_chunk(const std::string &shown);
  void error_line(const std::string &text, const std::string &place);
  // Notes shown under an error: the Lua forms of a function whose argument error names only it.
  static std::vector<std::string> notes_for(const std::string &text);

  std::string script_;
  std::vector<std::string> folders_;
  FILE *out_, *err_;
  std::map<std::string, std::string> chunk_files_; // chunk name as Lua shows it -> file
  std::set<std::string> notes_shown_;
  std::string last_error_;
  int repeats_ = 0;
  bool seen_in_frame_ = false, failed_in_frame_ = false, in_frame_ = false;
  int errors_ = 0, failed_frames_ = 0;
};

// Lines with which the plug-in reports a script that failed to compile or run.
bool is_script_failure(const std::string &line);
// Whether a console line's message starts with a script position (NAME:LINE:), after the
// plug-in's report prefix ("lua pcall error ", "error calling f: ") when it has one.
bool has_position(const std::string &line);

} // namespace tavo::run

#endif
