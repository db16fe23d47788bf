// patch_window.h: tavo-run --window PATCH.tavo: each render context of the patch in a window of
// its own, titled "tavo-run: PATCH: NAME" by the context's box name, at the context's size
// (a resized window letterboxes the picture; the patch sets the size). Each window's mouse,
// wheel and keys go to the listeners of its context, as in a script's window; closing any
// window (or Escape in it) ends the run.
#ifndef TAVO_RUN_PATCH_WINDOW_H
#define TAVO_RUN_PATCH_WINDOW_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavo::run {

class patch_windows {
public:
  // title: what each window's title starts with ("tavo-run: p.tavo").
  explicit patch_windows(std::string title);
  ~patch_windows();
  patch_windows(const patch_windows &) = delete;
  patch_windows &operator=(const patch_windows &) = delete;

  // Before the patch changes: no window keeps hold of a context an edit may free.
  void let_go();
  // A window for each context box (name, box) and no other: new ones open, windows of
  // contexts gone close. False with why when a window cannot be made.
  bool follow(const std::vector<std::pair<std::string, void *>> &contexts, std::string *why);
  // Shows each context's latest frame in its window; false with why when one cannot be shown.
  bool show(std::string *why);
  // Takes the window system's events and sends each window's to its context's listeners.
  void poll();
  // A window was closed.
  bool closed() const;

private:
  struct shown;
  std::string title_;
  std::vector<std::unique_ptr<shown>> windows_;
};

} // namespace tavo::run

#endif
