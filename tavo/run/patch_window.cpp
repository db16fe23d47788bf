// patch_window.cpp: the windows of a patch run, one for each render context.
#include "run/patch_window.h"

#include "host/tavo.h"
#include "run/window_events.h"
#include "run/window_view.h"
#include "video/render_context.h"
#include "video/render_egl.h"

#ifdef TAVO_HAVE_GLFW
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#endif

namespace tavo::run {

// Keeps one GLFW window open for each render context, matched by box name. An edit of the patch
// goes between let_go() and follow(), which keeps, opens and closes windows; after that show()
// draws the contexts' frames and poll() passes input on. The box pointers are not owned: show()
// and poll() check them through context_of() before use and skip a box the host no longer has.
// Built without GLFW, follow() refuses and the other calls do nothing.
struct patch_windows::shown {
  std::string name;
  void *box = nullptr;
#ifdef TAVO_HAVE_GLFW
  window_view view;
  window_events events;
#endif
};

patch_windows::patch_windows(std::string title) : title_(std::move(title)) {}

#ifndef TAVO_HAVE_GLFW
patch_windows::~patch_windows() = default;
void patch_windows::let_go() {}
bool patch_windows::follow(const std::vector<std::pair<std::string, void *>> &, std::string *why) {
  *why = "this tavo-run was built without GLFW: --window is not available";
  return false;
}
bool patch_windows::show(std::string *) { return true; }
void patch_windows::poll() {}
bool patch_windows::closed() const { return false; }
#else
namespace {

// The context of a box still in the host, or nullptr.
RenderContext *context_of(void *box) { return box && tavo_object_is_live(box) ? RenderContext::of(box) : nullptr; }

} // namespace

patch_windows::~patch_windows() {
  for (auto &w : windows_) {
    // The view was opened on this window, so it goes first, as in follow().
    w->view.destroy();
    glfwDestroyWindow(w->view.win);
  }
}

void patch_windows::let_go() {
  for (auto &w : windows_) w->view.let_go();
}

bool patch_windows::follow(const std::vector<std::pair<std::string, void *>> &contexts, std::string *why) {
  std::vector<std::unique_ptr<shown>> next;
  for (const auto &[name, box] : contexts) {
    RenderContext *ctx = context_of(box);
    // A box without a live context gets no window; one it had before stays in windows_ and is
    // closed below.
    if (!ctx) continue;
    // Matching by name, not by box, lets a remade box keep its window. An entry already moved to
    // next is null, hence the test of w.
    auto kept = std::find_if(windows_.begin(), windows_.end(), [&](auto &w) { return w && w->name == name; });
    if (kept != windows_.end()) {
      (*kept)->box = box; // a remade box: its window shows the new context from the next frame
      next.push_back(std::move(*kept));
      continue;
    }
    auto w = std::make_unique<shown>();
    w->name = name;
    w->box = box;
    w->view.display = GlDisplay::get();
    w->view.fixed_size = true;
    // GLFW makes no GL context of its own here; the view is opened on the window with GlDisplay's
    // display.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    // Hidden until it has its position, so it does not appear in one place and jump to another.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    std::string title = title_ + ": " + name;
    w->view.win = glfwCreateWindow(ctx->width(), ctx->height(), title.c_str(), nullptr, nullptr);
    if (!w->view.win) {
      *why = "--window: cannot open a window for " + name;
      return false;
    }
    // Side by side from the left, so that none hides another.
    int x = 0;
    for (auto &o : next) {
      int ow = 0, oh = 0;
      glfwGetWindowSize(o->view.win, &ow, &oh);
      // With windows 640 and 320 wide already in next, the new one starts at 648 + 328 = 976.
      x += ow + 8;
    }
    glfwSetWindowPos(w->view.win, x, 0);
    glfwShowWindow(w->view.win);
    w->events.attach(w->view.win);
    // Paced by --fps: a swap never waits for the display.
    if (!w->view.open(w->view.win, w->view.display, 0, why)) {
      *why = "--window: " + *why;
      glfwDestroyWindow(w->view.win);
      return false;
    }
    next.push_back(std::move(w));
  }
  // Windows carried over left a null behind, so those still here belong to contexts that are gone.
  for (auto &w : windows_)
    if (w) {
      w->view.destroy();
      glfwDestroyWindow(w->view.win);
    }
  windows_ = std::move(next);
  return true;
}

bool patch_windows::show(std::string *why) {
  for (auto &w : windows_) {
    RenderContext *ctx = context_of(w->box);
    if (!ctx) continue;
    int fw = w->events.framebuffer_width(), fh = w->events.framebuffer_height();
    if (!w->view.present(ctx, fw, fh, nullptr, "", false)) {
      *why = "cannot show the frame of " + w->name + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
      return false;
    }
    int rect[4];
    // Worked out again after each frame, since either the window or the context may have changed
    // size.
    w->view.place(ctx->width(), ctx->height(), fw, fh, rect);
    w->events.set_picture(rect, ctx->width(), ctx->height());
  }
  return true;
}

void patch_windows::poll() {
  glfwPollEvents();
  for (auto &w : windows_)
    if (context_of(w->box)) w->events.deliver(w->box);
}

bool patch_windows::closed() const {
  for (auto &w : windows_)
    if (glfwWindowShouldClose(w->view.win)) return true;
  return false;
}
#endif

} // namespace tavo::run
