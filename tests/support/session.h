// session.h: a host session for tests: console capture, a temporary script folder, boxes, outlet records.
//
//   Session s;                                   // or derive from SessionTest and use s
//   s.write_file("t.lua", "function msg_int(n) outlet(0, n * 2) end");
//   void *box = s.make_box("zek.gl.lua @file t.lua");
//   s.send_int(box, 5);                          // into inlet 0
//   EXPECT_EQ(s.messages(box).at(0).text(), "list 10");
//   EXPECT_TRUE(s.errors().empty());
//
// The session starts the host once per process, puts a fresh temporary folder
// on the search path and the built externals on the externals path, and
// records every console line and every message out of the boxes it made. On
// destruction it frees its boxes (newest first), takes the folder off the
// search path, removes it and restores the console. When the running test has
// failed, the captured console is printed to help find out why.
#ifndef ZEK_TESTS_SESSION_H
#define ZEK_TESTS_SESSION_H

#include "core/host.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct console_line {
  tavo::console_level level;
  std::string text;
};

// One message out of a box's outlet.
struct outlet_message {
  int outlet = 0; // 0 = leftmost
  std::string selector;
  std::vector<atom> atoms;
  // "selector a1 a2 ..." (floats with %g).
  std::string text() const;
  // Atom i as a number (long or float) or a string (symbol); 0 / "" otherwise.
  double number(size_t i) const;
  std::string symbol(size_t i) const;
};

class Session {
public:
  Session();
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The temporary folder (on the search path), ending with "/".
  const std::string &folder() const { return folder_; }
  t_tavo_path folder_id() const { return folder_id_; }
  // Writes text to folder()/name (sub-folders are made); returns the full path.
  std::string write_file(const std::string &name, const std::string &text);
  void remove_file(const std::string &name);

  // Makes a box from "name args..." and records its outlets; NULL on failure.
  void *make_box(std::string_view text);
  // Writes script as folder()/name and makes the box "zek.gl.lua <before> @file <name> <after>":
  // before are its leading arguments (a destination), after more attribute arguments. A test
  // failure, and NULL, when the box cannot be made.
  void *make_script_box(const std::string &script, const std::string &before = "",
                        const std::string &after = "", const std::string &name = "t.lua");
  // Frees a box made here (before the session ends). False when it is not live.
  bool free_box(void *box);

  bool send_bang(void *box, int inlet = 0) { return tavo::send_bang(box, inlet); }
  bool send_int(void *box, t_tavo_long v, int inlet = 0) { return tavo::send_int(box, v, inlet); }
  bool send_float(void *box, double v, int inlet = 0) { return tavo::send_float(box, v, inlet); }
  bool send_list(void *box, const std::vector<atom> &atoms, int inlet = 0) {
    return tavo::send_list(box, atoms, inlet);
  }
  bool send_anything(void *box, const char *selector, const std::vector<atom> &atoms, int inlet = 0) {
    return tavo::send_anything(box, gensym(selector), atoms, inlet);
  }
  // A message as text, e.g. "call foo 1 2.5 bar" or "3 4 5" (a list) or "7" (an int).
  bool send(void *box, std::string_view text, int inlet = 0) { return tavo::send_text(box, text, inlet); }

  // Console lines since the start (or the last clear_console), in order.
  const std::vector<console_line> &console() const { return console_; }
  std::vector<std::string> posts() const;
  std::vector<std::string> errors() const;
  void clear_console() { console_.clear(); }
  // Everything captured, one line each, errors marked "error: ".
  std::string console_text() const;

  // Messages out of a box made here, in order (every outlet, the dump outlet included).
  const std::vector<outlet_message> &messages(void *box);
  // Only those out of one outlet.
  std::vector<outlet_message> messages(void *box, int outlet);
  void clear_messages(void *box) { records_[box].clear(); }
  void clear_messages();

  // The main loop: runs deferred work and file-watch events.
  int run_pending(int timeout_ms = 0) { return tavo::run_pending(timeout_ms); }
  bool run_until(const std::function<bool()> &pred, int timeout_ms = 1000) {
    return tavo::run_until(pred, timeout_ms);
  }
  int run_for(int ms) { return tavo::run_for(ms); }
  // Runs deferred work until none is left, without waiting; false when it never ends.
  bool settle() {
    for (int round = 0; round < 100; round++)
      if (run_pending(0) == 0) return true;
    return false;
  }

  // Live host objects now, and when the session started (boxes it made count).
  size_t live_objects() const { return tavo::live_object_count(); }
  size_t live_objects_at_start() const { return live_at_start_; }

private:
  std::string folder_;
  t_tavo_path folder_id_ = 0;
  tavo::console_sink old_sink_;
  std::vector<console_line> console_;
  std::vector<void *> boxes_;
  std::map<void *, std::vector<outlet_message>> records_;
  std::map<void *, std::vector<int>> callbacks_;
  size_t live_at_start_ = 0;
};

// A fixture with a session named s.
class SessionTest : public ::testing::Test {
protected:
  Session s;
};

// Atoms for messages: atoms({1, 2.5f, "x"}) needs the helpers below.
atom long_atom(t_tavo_long v);
atom float_atom(double v);
atom sym_atom(const char *s);

#endif
