// session.cpp: the test session's host start-up, capture and clean-up.
#include "support/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Appended piece by piece: GCC 12 misreads `" " + std::string&&` as an overlapping copy (-Wrestrict).
std::string outlet_message::text() const {
  std::string out = selector;
  for (const atom &a : atoms) {
    out += ' ';
    out += tavo::atom_to_text(a);
  }
  return out;
}

// An index past the end and an atom that is not a number both give 0, so a test that expects 0
// should check the atom count too.
double outlet_message::number(size_t i) const {
  if (i >= atoms.size()) return 0;
  if (atoms[i].type == TAVO_LONG) return atoms[i].value.as_long;
  if (atoms[i].type == TAVO_FLOAT) return atoms[i].value.as_float;
  return 0;
}

std::string outlet_message::symbol(size_t i) const {
  if (i >= atoms.size() || atoms[i].type != TAVO_SYM) return "";
  return atoms[i].value.as_sym->name;
}

atom long_atom(t_tavo_long v) {
  atom a;
  tavo_atom_setlong(&a, v);
  return a;
}
atom float_atom(double v) {
  atom a;
  tavo_atom_setfloat(&a, v);
  return a;
}
atom sym_atom(const char *s) {
  atom a;
  tavo_atom_setsym(&a, gensym(s));
  return a;
}

Session::Session() {
  tavo::start();
  // The sink captures this session, so the destructor has to put the old one back before the
  // session goes away.
  old_sink_ = tavo::set_console_sink([this](tavo::console_level level, const std::string &line) {
    console_.push_back(console_line{level, line});
  });
  char tmpl[] = "/tmp/zek_test_XXXXXX";
  char *made = mkdtemp(tmpl);
  if (!made) {
    ADD_FAILURE() << "cannot make a temporary folder";
  } else {
    // The canonical name, so names the host reports compare equal.
    folder_ = fs::canonical(made).string() + "/";
    folder_id_ = tavo::add_search_folder(folder_);
  }
  tavo::add_externals_folder(TAVO_EXTERNALS_DIR);
  // Taken before the session makes any box, so it is a baseline against which later counts can be
  // compared.
  live_at_start_ = tavo::live_object_count();
}

Session::~Session() {
  // Frees the newest box first. A box may already have gone by another route, so each is checked
  // for being live.
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
    if (tavo_object_is_live(*it)) tavo::free_box(*it);
  boxes_.clear();
  for (auto &[box, ids] : callbacks_)
    for (int id : ids) tavo::disconnect_callback(id);
  // Deferred work of the freed boxes is dropped by the loop; run it out now.
  tavo::run_pending(0);
  // Restored only after the pending work has run, so lines printed by that work are still captured
  // for the dump below.
  tavo::set_console_sink(old_sink_);
  if (::testing::Test::HasFailure() && !console_.empty())
    std::fprintf(stderr, "---- host console ----\n%s---- end of console ----\n", console_text().c_str());
  if (!folder_.empty()) {
    tavo::remove_search_folder(folder_);
    // With an error code, remove_all reports file system errors without throwing, which would be
    // fatal in a destructor.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

std::string Session::write_file(const std::string &name, const std::string &text) {
  fs::path p = fs::path(folder_) / name;
  std::error_code ec;
  // Lets name contain subfolders, such as "lib/a.lua".
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check so that an error in the final flush is seen too.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << p;
  return p.string();
}

void Session::remove_file(const std::string &name) {
  std::error_code ec;
  fs::remove(fs::path(folder_) / name, ec);
}

void *Session::make_script_box(const std::string &script, const std::string &before,
                               const std::string &after, const std::string &name) {
  // Written before the box is made, because the box text names the file without its folder and
  // relies on the search folder added by the constructor.
  write_file(name, script);
  std::string text = "zek.gl.lua ";
  if (!before.empty()) text += before + " ";
  text += "@file " + name;
  if (!after.empty()) text += " " + after;
  void *box = make_box(text);
  EXPECT_NE(box, nullptr) << text;
  return box;
}

void *Session::make_box(std::string_view text) {
  void *box = tavo::make_box(text);
  if (!box) return nullptr;
  boxes_.push_back(box);
  records_[box].clear(); // a box freed at this address before left its messages here
  int n = tavo::outlet_count(box);
  for (int i = 0; i < n; i++) {
    // Each outlet gets its own callback, with box and index captured by value, so a message is
    // stored under its box together with the outlet it left by.
    int id = tavo::connect_callback(box, i, [this, box, i](symbol *s, const std::vector<atom> &atoms) {
      records_[box].push_back(outlet_message{i, s ? s->name : "", atoms});
    });
    callbacks_[box].push_back(id);
  }
  return box;
}

bool Session::free_box(void *box) {
  auto it = std::find(boxes_.begin(), boxes_.end(), box);
  // Taken off the list so that the destructor does not handle this box again.
  if (it != boxes_.end()) boxes_.erase(it);
  // Disconnected before freeing, so messages sent while the box is being freed are not recorded.
  // Those recorded earlier stay readable under the old pointer until a new box gets the same
  // address.
  for (int id : callbacks_[box]) tavo::disconnect_callback(id);
  callbacks_.erase(box);
  return tavo::free_box(box);
}

std::vector<std::string> Session::posts() const {
  std::vector<std::string> out;
  for (const console_line &l : console_)
    if (l.level == tavo::console_level::post) out.push_back(l.text);
  return out;
}

std::vector<std::string> Session::errors() const {
  std::vector<std::string> out;
  for (const console_line &l : console_)
    if (l.level == tavo::console_level::error) out.push_back(l.text);
  return out;
}

std::string Session::console_text() const {
  std::string out;
  for (const console_line &l : console_) {
    if (l.level == tavo::console_level::error) out += "error: ";
    out += l.text;
    out += '\n';
  }
  return out;
}

// The reference is to the stored list, so it also shows messages that arrive later; the overload
// with an outlet returns a copy. A box with no record gets an empty one.
const std::vector<outlet_message> &Session::messages(void *box) { return records_[box]; }

std::vector<outlet_message> Session::messages(void *box, int outlet) {
  std::vector<outlet_message> out;
  for (const outlet_message &m : records_[box])
    if (m.outlet == outlet) out.push_back(m);
  return out;
}

void Session::clear_messages() {
  // Empties the lists but keeps their entries, so a reference obtained from messages(box) stays
  // valid.
  for (auto &[box, v] : records_) v.clear();
}
