// patch_set.h: the boxes and connections of a patch file, made in the host and kept in step with it.
//
// apply() makes what a patch's text asks for through the host's box interface (make_box,
// connect), the same way a plug-in's boxes are made. Applied again to an edited text it
// changes only the difference: a box whose line names the same box (name, class and
// arguments) keeps running untouched, Lua state and all; a box whose line changed is
// freed and made again; removed lines free their boxes; connections are made and broken
// to match. A line in error makes nothing and is told with its line; the rest is applied.
#ifndef TAVO_RUN_PATCH_SET_H
#define TAVO_RUN_PATCH_SET_H

#include "run/patch_file.h"
#include "host/tavo.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavo::run {

class patch_set {
public:
  // Told every message out of an outlet that no connection of the patch takes:
  // the box's name, the outlet (0 = leftmost, -1 the dump outlet), the message.
  using outlet_printer = std::function<void(const std::string &box, int outlet, symbol *selector,
                                            const std::vector<atom> &atoms)>;
  patch_set() = default;
  explicit patch_set(outlet_printer printer) : printer_(std::move(printer)) {}
  ~patch_set(); // frees every box, the newest first
  patch_set(const patch_set &) = delete;
  patch_set &operator=(const patch_set &) = delete;

  // Brings the host's boxes in line with the text; the errors of the lines that made nothing.
  std::vector<patch_error> apply(const patch_text &text);
  // Frees every box.
  void clear();

  // The box of that name, or nullptr.
  void *box(const std::string &name) const;
  // The names of the live boxes, in the file's order.
  std::vector<std::string> names() const;
  // The boxes and inlets the frame clock bangs, in the file's order.
  std::vector<std::pair<void *, int>> frame_targets() const;
  // The render-context boxes (zek.gl.render), in the file's order.
  std::vector<void *> context_boxes() const;
  // Boxes made by the latest apply (their loadbang has been sent).
  const std::vector<std::string> &made() const { return made_; }

private:
  struct entry {
    std::string text; // class and arguments
    void *box = nullptr;
    int order = 0; // the line, for the file's order
  };
  void unwatch_outlets();
  void watch_outlets();
  void free_entry(const std::string &name);

  outlet_printer printer_;
  std::map<std::string, entry> boxes_;
  std::vector<patch_connection> wired_; // connections in place, frame ones included
  std::vector<int> callbacks_;
  std::vector<std::string> made_;
};

} // namespace tavo::run

#endif
