// record.h: a run's recording: its inputs with the frame each reached, every text it loaded.
//
// A recording is a text file, one thing a line, in the order things happened:
//
//   tavo-recording 1                      the format and its version
//   size 640 480                          the header: the context's size, the frame rate,
//   fps 60                                what kept the clock (offline, realtime, window),
//   clock offline                         the search folders (the script's own first), the
//   folder /home/me/sketch                working folder, the script's file name in the
//   cwd /home/me/sketch                   first folder and the box's attribute arguments
//   script main.lua
//   attr outlets=2
//   text /home/me/sketch/main.lua         a file's text from here on, a line each after "| "
//   | function draw() end                 ("\ no newline at the end" when it has none)
//   0 load                                FRAME WHAT: before frame FRAME (0: before the
//   0 message int 5                       first, after loadbang) the box loaded (its making,
//   3 event mouse 20 30 0                 a saved file: "load save", or a file its script
//   3 size 800 600                        gave it: "load script"), got a message, its
//   120 end                               context notified an event or took a size; the
//                                         frames the run rendered
//
// A message that loads a file (file b.lua) has the texts it read just before it. Symbols
// that would read back as something else (a number, words with blanks) are written in
// double quotes with \" and \\; floats are written so that they read back as the same
// float. The writer flushes every line, so a run that dies leaves what it did.
#ifndef TAVO_RUN_RECORD_H
#define TAVO_RUN_RECORD_H

#include "host/tavo.h"
#include "run/reads.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tavo::run {

struct options;

// The atoms as a message line: the --send syntax, with quoted symbols where needed.
std::string message_text(const std::vector<atom> &atoms);
// Reads a message line back; false with a reason on a bad quote.
bool parse_message(const std::string &text, std::vector<atom> *out, std::string *why);

// What a run was: the header of its recording.
struct recording_header {
  int width = 640, height = 480;
  double fps = 60;
  std::string clock = "offline"; // offline, realtime or window
  std::vector<std::string> folders;
  std::string cwd;
  std::string script;
  std::vector<std::string> attrs;
};

class recorder {
public:
  ~recorder();
  // Creates the file and writes the header; false with a reason.
  bool open(const std::string &path, const recording_header &header, std::string *why);
  bool is_open() const { return f_ != nullptr; }
  // Inputs from now on reach frame n; they are written once frame n starts (those of a
  // frame that never comes are not).
  void at(int frame) { frame_ = frame; }
  void frame_started(int frame);
  // A load of the box, with the texts it read: "start" (its making), "save" (a saved
  // file), "script" (a file its script gave it) or "message" (the file message given, which
  // the texts come before).
  void loaded(const char *cause, const std::vector<file_read> &reads, const std::vector<atom> *message);
  // A message the box got.
  void message(const std::vector<atom> &atoms);
  // A notification of the render context (window input).
  void event(symbol *name, const std::vector<atom> &atoms);
  // The context took a new size.
  void size(int width, int height);
  // The last line: the frames rendered.
  void finish(int frames);

private:
  void texts(const std::vector<file_read> &reads);
  void line(const std::string &text);
  void write(const std::string &text);

  FILE *f_ = nullptr;
  std::string path_;
  int frame_ = 0, started_ = 0;
  std::vector<std::string> waiting_; // lines of a frame not started yet
  bool failed_ = false;
  std::map<std::string, std::string> last_text_; // file -> the text recorded last
};

// A recording read back.
struct recorded_item {
  int line = 0;
  int frame = 0;
  std::string kind;          // load, message, event, size, end
  std::vector<atom> atoms;   // message, event (the event's name first)
  int width = 0, height = 0; // size
  std::string cause;         // load: "" (the box made), "save" or "script"
  // Texts to put in place before this item: (file, text).
  std::vector<std::pair<std::string, std::string>> texts;
};

struct recording {
  recording_header header;
  std::vector<recorded_item> items; // the first is frame 0's load; the last the end
  int frames = 0;
  // Every file any text stands for.
  std::vector<std::string> files;
};

// Reads a recording; false with "FILE:LINE: reason" (or "FILE: reason") in *why.
bool read_recording(const std::string &path, recording *out, std::string *why);

} // namespace tavo::run

#endif
