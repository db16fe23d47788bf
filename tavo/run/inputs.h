// inputs.h: a running session's inputs: stdin lines, OSC, and the script's files watched.
#ifndef TAVO_RUN_INPUTS_H
#define TAVO_RUN_INPUTS_H

#include "host/tavo.h"
#include "run/reads.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavo::run {

struct session_state;
class console_presenter;

// Lines read from stdin without blocking. A terminal is read only while this
// process is in its foreground group (a background job reading it would be
// stopped); a terminal delivers whole lines, so nothing is taken before Enter.
// A line is at most stdin_line_max bytes: a longer one is dropped whole, with one line on
// stderr, and what follows its end is read as before.
constexpr size_t stdin_line_max = size_t(1) << 20;

class stdin_lines {
public:
  explicit stdin_lines(int fd = 0);
  // Appends the complete lines that have arrived; at the end of input the
  // last partial line too.
  void poll(std::vector<std::string> *out);
  bool ended() const { return ended_; }

private:
  // Takes bytes as they were read: each is looked at once.
  void take(const char *data, size_t size, std::vector<std::string> *out);

  int fd_;
  bool ended_ = false;
  bool tty_ = false;
  bool dropping_ = false; // inside a line past the bound, until its end
  std::string pending_;   // the line so far, without a newline
};

// OSC over UDP on 127.0.0.1: /box ARGS and /box/WORD... ARGS become the box
// message "WORD... ARGS" (in a patch, /NAME... the message to the box NAME). Packets that are not OSC, or that carry argument
// types a box message cannot hold, are dropped with one line on stderr.
//
// A receiving thread empties the socket as packets come and queues their bytes
// (it never touches a symbol, the box or Lua); the frame decodes the queue. A
// burst that outruns the thread waits in the socket's receive buffer, enlarged
// for it. Whatever is lost anyway (a full queue, a full socket buffer) is counted
// and said on stderr, "tavo-run: OSC: N messages dropped", at most once a second.
class osc_input {
public:
  struct shared; // what the thread and the frame share
  osc_input();
  ~osc_input();
  // queue_limit: packets held for the frame at most (0: the default).
  bool open(int port, std::string *why, size_t queue_limit = 0);
  // The messages received since the last call, as atoms (selector first when it is a word).
  void poll(std::vector<std::vector<atom>> *out);
  // Says how many were dropped since it last said so, when a second has passed (or when final).
  void report_dropped(bool final = false);
  // For a patch: the first word of a path names the box (/NAME/WORD... ARGS) and leads the
  // atoms as a symbol; a name that known refuses is dropped as an unknown path is.
  void address_by_name(std::function<bool(const std::string &)> known) { known_ = std::move(known); }

private:
  void decode(const uint8_t *data, size_t size, int depth, std::vector<std::vector<atom>> *out);
  int fd_ = -1;
  std::unique_ptr<shared> shared_;
  std::thread receiver_;
  std::function<bool(const std::string &)> known_; // empty: only /box
  uint64_t reported_ = 0;
  int64_t reported_at_ms_ = -1;
};

// The files a load reads and their changes. A load's reads are recorded as they
// are opened (run/reads.h): the script, what it pulls in with require or
// importfile, wherever they were found. The folders that hold them are watched
// for saves (editors save by writing a new file and renaming it over the old).
class file_tracker {
public:
  ~file_tracker();
  bool open(const std::vector<std::string> &folders);
  void begin_load();
  // The files read since begin_load.
  std::set<std::string> end_load();
  // The files whose saves count from now on (replacing the previous set). Saves in the
  // search folders are heard from open() on; a file of the latest load saved before its
  // folder was watched is seen by comparing it with what was read.
  void watch(const std::set<std::string> &files);
  const std::set<std::string> &watched() const { return watched_; }
  // The files the latest load read, until the next watch().
  const std::vector<file_read> &last_reads() const { return last_reads_; }
  // True once a save of a watched file is complete: closed after writing or renamed
  // into place, or written and quiet for a while without a close. A file as this process
  // left it when it wrote it, or is still writing (a script saving what it read), was not
  // saved by anyone.
  bool changed();

private:
  void read_events();
  int fd_ = -1;
  std::set<int> search_wds_;                    // folders watched from open() on
  std::set<int> wds_;                           // every folder watched
  std::set<std::pair<int, std::string>> names_; // (folder, file name) whose saves count
  std::map<int, std::string> folders_;          // each watch's folder
  std::set<std::string> watched_;
  std::vector<file_read> last_reads_; // of the latest load, as they were read
  int64_t due_ms_ = -1;
};

// What a session reads and watches while it runs.
class input_driver {
public:
  explicit input_driver(session_state &s);
  ~input_driver();

  // Opens OSC (when asked) and the file tracker over the search folders, and from then on
  // hears every load the box reports, whatever starts it: its making, a file message (--send,
  // --at, stdin, OSC), a reload, its own script setting its file.
  bool open(const std::vector<std::string> &search_folders, std::string *why);
  // Brackets the making of the box (its first load, cause "start"). A box that reports no
  // loads of its own (a shader's) has its loads bracketed here and in deliver and reload.
  void making_box(bool reports_loads);
  void made_box();
  // Once the box exists: its saves are taken from its own watcher, and this driver reloads
  // it, while the box's autowatch is on (its script sees and sets that as it is).
  void attach();
  // Delivers stdin and OSC messages, reloads on a saved file. Between frames.
  void poll();
  // Runs the host loop until next; a save completed meanwhile reloads at once and ends the
  // wait early, so that the next frame shows it without waiting for its turn.
  void wait_until(std::chrono::steady_clock::time_point next);
  // A message to the box, recorded when the run is; the load a file message starts is recorded
  // with it.
  void deliver(const std::vector<atom> &atoms);
  // Loads the box's file again, as a save does.
  void reload();
  // Stop asked for (Ctrl-C, SIGTERM) or, in a headless run driven by stdin
  // alone, its input ended.
  bool stop_requested() const;
  // The last failed load's text ("" after a good load), and whether the
  // picture should stay as it was.
  const std::string &load_error() const { return load_error_; }
  bool load_failed() const { return !load_error_.empty(); }
  // Bumped whenever load_error changes.
  uint64_t error_serial() const { return error_serial_; }
  // Whether the box's first load (its making) was heard and did not run its script.
  bool first_load_failed() const { return first_done_ && !first_ran_; }

private:
  void on_load(void *object, bool begin, bool ran);
  // A load of the box: cause "start" (its making), "save" (a reload), "message" (a file
  // message) or "script" (one the runner did not start: its script set its file).
  void begin_load();
  void end_load(bool ran);
  // A watched file was saved and the box's autowatch is on.
  bool saved();
  // Delivers the waiting messages in order, for a bounded time: the rest waits for the next frame.
  void deliver_pending();

  session_state &s_;
  std::unique_ptr<stdin_lines> stdin_;
  std::unique_ptr<osc_input> osc_;
  std::deque<std::vector<atom>> pending_; // received, not yet delivered
  file_tracker files_;
  bool tracking_ = false;
  bool watching_ = false;
  bool reports_loads_ = true; // the box tells the host of its loads
  void *taken_ = nullptr;     // the object whose saves this driver took
  int failures_at_load_ = 0;
  int load_depth_ = 0;                                 // loads heard begun and not ended
  void *loading_ = nullptr;                            // the object of the load under way
  const char *asking_ = nullptr;                       // the cause of the next load heard, when the runner starts it
  const char *cause_ = "start";                        // of the load under way
  const std::vector<atom> *asked_message_ = nullptr;   // the file message being delivered
  const std::vector<atom> *loading_message_ = nullptr; // that of the load under way
  bool first_done_ = false, first_ran_ = false;
  std::string load_error_;
  uint64_t error_serial_ = 0;
  std::set<std::string> last_read_; // by the latest load
};

// Puts the search folders in front of Lua's module path (LUA_PATH), so that
// require finds modules beside the script and on -I folders.
void put_folders_on_lua_path(const std::vector<std::string> &folders);
// Ctrl-C and SIGTERM end a live run between frames instead of killing it.
void catch_stop_signals();
bool stop_signalled();
// The text shown for a script failure line: "FILE:LINE: message", the
// chunk named by its file (through the console's naming when there is one); a message
// without a position takes place, the script position recorded beside the line.
std::string failure_text(const std::string &line, const std::string &file, console_presenter *console,
                         const std::string &place = "");
// Sends atoms to the box as a message box would (a number first: int, float or list).
bool send_atoms(void *box, const std::vector<atom> &atoms);
// The message the atoms make (bang, int, float, list or the first symbol).
symbol *message_selector(const std::vector<atom> &atoms);
// A note when no method of the box takes the message: the box would ignore it quietly.
void note_ignored_message(session_state &s, const std::vector<atom> &atoms);
// Headless frames: -n of them, or until stopped with --until-closed; paced
// at --fps when given. Returns the exit status.
int run_headless(session_state &s);

} // namespace tavo::run

#endif
