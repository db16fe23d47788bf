// patch_set.cpp: makes, remakes and frees a patch's boxes and connections to match its text.
#include "run/patch_set.h"

#include "core/host.h"
#include "host/zeklib.h"
#include "video/render_context.h"

#include <algorithm>

namespace tavo::run {

namespace {

// The attribute arguments (@name) of a box's arguments that it takes no message for.
std::string unknown_attribute(void *box, const std::vector<atom> &args) {
  for (const atom &a : args) {
    // Numbers and plain words pass: of "@size 320 240" only "@size" is looked at, by asking
    // whether the box takes the message size.
    if (a.type != TAVO_SYM) continue;
    const char *s = tavo_atom_getsym(&a)->name;
    if (s[0] == '@' && (!s[1] || !takes_message(box, gensym(s + 1)))) return s;
  }
  return "";
}

} // namespace

patch_set::~patch_set() { clear(); }

void patch_set::clear() {
  // The callbacks go first, so nothing a box sends while being freed reaches the printer.
  unwatch_outlets();
  // The names are copied out because free_entry erases from boxes_. Sorted in reverse, the boxes
  // are freed from the last line of the file to the first.
  std::vector<std::pair<int, std::string>> order;
  for (auto &[name, e] : boxes_) order.push_back({e.order, name});
  std::sort(order.rbegin(), order.rend());
  for (auto &[line, name] : order) free_entry(name);
  wired_.clear();
}

// name must not refer to a key inside boxes_: the erase would destroy it while the last statement
// still reads it. Callers pass their own copies.
void patch_set::free_entry(const std::string &name) {
  auto it = boxes_.find(name);
  if (it == boxes_.end()) return;
  // A box may already be gone by other means; its entry and its connections are dropped all the
  // same.
  if (tavo_object_is_live(it->second.box)) free_box(it->second.box); // its connections go with it
  boxes_.erase(it);
  std::erase_if(wired_, [&](const patch_connection &c) { return c.from == name || c.to == name; });
}

void *patch_set::box(const std::string &name) const {
  auto it = boxes_.find(name);
  return it == boxes_.end() ? nullptr : it->second.box;
}

// Sorted by each entry's order, its line in the patch, which apply renews for boxes that stay.
std::vector<std::string> patch_set::names() const {
  std::vector<std::pair<int, std::string>> order;
  for (auto &[name, e] : boxes_) order.push_back({e.order, name});
  std::sort(order.begin(), order.end());
  std::vector<std::string> out;
  for (auto &p : order) out.push_back(p.second);
  return out;
}

std::vector<std::pair<void *, int>> patch_set::frame_targets() const {
  std::vector<std::pair<void *, int>> out;
  // free_entry drops a freed box's connections from wired_, so each target here still has its
  // entry.
  for (const patch_connection &c : wired_)
    if (c.from == patch_frame_source) out.push_back({box(c.to), c.inlet});
  return out;
}

std::vector<void *> patch_set::context_boxes() const {
  std::vector<void *> out;
  for (const std::string &n : names())
    if (RenderContext::of(box(n))) out.push_back(box(n));
  return out;
}

void patch_set::unwatch_outlets() {
  for (int id : callbacks_) disconnect_callback(id);
  callbacks_.clear();
}

void patch_set::watch_outlets() {
  // Without a printer there is nobody to tell.
  if (!printer_) return;
  for (const std::string &name : names()) {
    void *b = box(name);
    void *dumpout = tavo_zek_obex_dumpout_get(b);
    for (int i = 0; i < outlet_count(b); ++i) {
      if (outlet_type(b, i) == "zek_matrix") continue;
      // Only outlets with no connection in wired_ are watched, so this must run after the
      // connecting is done.
      bool taken = std::any_of(wired_.begin(), wired_.end(),
                               [&](const patch_connection &c) { return c.from == name && c.outlet == i; });
      if (taken) continue;
      int n = dumpout && outlet_at(b, i) == dumpout ? -1 : i;
      // name and n are copied because they end with the loop. this is not, so the callbacks must
      // be disconnected before the set goes.
      callbacks_.push_back(connect_callback(b, i, [this, name, n](symbol *sel, const std::vector<atom> &atoms) {
        printer_(name, n, sel, atoms);
      }));
    }
  }
}

// Works by difference: what the new text leaves unchanged keeps running with its state. The order
// is fixed: free, disconnect, make, connect, watch, loadbang. A line that fails is recorded
// nowhere but in the errors, so the next apply tries it again.
std::vector<patch_error> patch_set::apply(const patch_text &text) {
  std::vector<patch_error> errors;
  made_.clear();
  // Which outlets are free may change below, so all callbacks go now and are set anew at the end.
  unwatch_outlets();
  // Boxes whose line went or changed go first, their connections with them.
  std::vector<std::string> gone;
  for (auto &[name, e] : boxes_) {
    const patch_box *b = text.find(name);
    // Only class and arguments count: a box moved to another line stays, while "zek.lfo @freq 1"
    // changed to "@freq 2" is freed and made again. Names are collected first because free_entry
    // would upset this loop.
    if (!b || b->text() != e.text) gone.push_back(name);
  }
  for (const std::string &name : gone) free_entry(name);
  // Connections no longer asked for, between boxes that stay.
  for (auto it = wired_.begin(); it != wired_.end();) {
    // The comparison ignores the line, so a connection that only moved in the file is left alone.
    if (std::find(text.connections.begin(), text.connections.end(), *it) != text.connections.end()) {
      ++it;
      continue;
    }
    // A connection from frame exists only in wired_; the host has nothing to undo.
    if (it->from != patch_frame_source) disconnect(box(it->from), it->outlet, box(it->to), it->inlet);
    it = wired_.erase(it);
  }
  for (const patch_box &b : text.boxes) {
    auto kept = boxes_.find(b.name);
    if (kept != boxes_.end()) {
      kept->second.order = b.line;
      continue;
    }
    std::vector<atom> args = parse_atoms(b.args);
    void *made = make_box(gensym(b.class_name.c_str()), args);
    if (!made) {
      if (!class_findbyname(gensym(TAVO_NS_BOX), gensym(b.class_name.c_str())))
        errors.push_back({b.line, "unknown class " + b.class_name});
      else
        errors.push_back({b.line, "the box " + b.name + " (" + b.class_name + ") could not be made from its arguments"});
      continue;
    }
    // The box exists by now but is not yet in boxes_, so it is freed here by hand.
    if (std::string bad = unknown_attribute(made, args); !bad.empty()) {
      errors.push_back({b.line, "the box " + b.name + " (" + b.class_name + ") has no attribute " + bad});
      free_box(made);
      continue;
    }
    boxes_[b.name] = entry{b.text(), made, b.line};
    made_.push_back(b.name);
  }
  for (const patch_connection &c : text.connections) {
    if (std::find(wired_.begin(), wired_.end(), c) != wired_.end()) continue;
    void *to = box(c.to);
    void *from = c.from == patch_frame_source ? nullptr : box(c.from);
    // Both ends are named in the text, so an absent one is a box that failed above. The target is
    // looked at first, and null means both ends are there.
    const patch_box *missing = !to ? text.find(c.to) : c.from != patch_frame_source && !from ? text.find(c.from)
                                                                                             : nullptr;
    if (missing) {
      errors.push_back({c.line, "the box " + missing->name + " (line " + std::to_string(missing->line) +
                                    ") was not made"});
      continue;
    }
    // The parser only limits a port to four digits; the real bound is known once the box is made.
    // With 2 outlets, 0 and 1 pass.
    if (from && c.outlet >= outlet_count(from)) {
      errors.push_back({c.line, "the box " + c.from + " has no outlet " + std::to_string(c.outlet) + " (it has " +
                                    std::to_string(outlet_count(from)) + ")"});
      continue;
    }
    if (c.inlet >= inlet_count(to)) {
      errors.push_back({c.line, "the box " + c.to + " has no inlet " + std::to_string(c.inlet) + " (it has " +
                                    std::to_string(inlet_count(to)) + ")"});
      continue;
    }
    if (from && !connect(from, c.outlet, to, c.inlet)) {
      errors.push_back({c.line, "the outlet " + c.from + "." + std::to_string(c.outlet) + " cannot connect to " +
                                    c.to + "." + std::to_string(c.inlet)});
      continue;
    }
    wired_.push_back(c);
  }
  // Watched before loadbang is sent, so what the new boxes send in answer from free outlets is
  // printed too.
  watch_outlets();
  // Once the whole patch is in place, as a patcher does on opening.
  for (const std::string &name : made_)
    if (void *b = box(name); tavo_object_is_live(b) && takes_message(b, gensym("loadbang")))
      send_anything(b, gensym("loadbang"), {});
  std::stable_sort(errors.begin(), errors.end(),
                   [](const patch_error &a, const patch_error &b) { return a.line < b.line; });
  return errors;
}

} // namespace tavo::run
