// render_egl.h: the process's one EGL display (Mesa surfaceless) and the GL contexts made on it.
//
// Every render context owns one EGL context, desktop OpenGL compatibility
// profile, with no surface: it draws into its own framebuffer object. All
// contexts share objects (textures, lists, buffers) with a hidden root
// context made with the display, so a texture made in one can be used in
// another. The display is never terminated: Mesa frees its driver on
// eglTerminate and unloads it, which leaves allocations no leak checker can
// name; kept open, everything it holds is still reachable at exit.
#ifndef TAVO_VIDEO_RENDER_EGL_H
#define TAVO_VIDEO_RENDER_EGL_H

#include "tavo.h"

#include <EGL/egl.h>

#include <string>

namespace tavo {

class TAVO_API GlDisplay {
public:
  // The display, opened on first use; nullptr when EGL or a compatibility
  // context cannot be had (the reason is in last_error()).
  static GlDisplay *get();
  static const std::string &last_error();

  EGLDisplay display() const { return display_; }
  // A new context sharing with the root; EGL_NO_CONTEXT on failure.
  EGLContext create_context();
  void destroy_context(EGLContext ctx);
  // Makes ctx current on this thread (no surface). Skips the call when it is
  // current already.
  bool make_current(EGLContext ctx);
  EGLContext current() const { return eglGetCurrentContext(); }
  // Leaves no EGL context current on this thread (before another GL API,
  // such as a window's, makes its own current).
  void release_current();
  // Makes the root context current: GL calls then have somewhere to go.
  bool make_root_current() { return make_current(root_); }

  GlDisplay(const GlDisplay &) = delete;
  GlDisplay &operator=(const GlDisplay &) = delete;

private:
  GlDisplay() = default;
  bool open();

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext root_ = EGL_NO_CONTEXT;
};

} // namespace tavo

#endif
