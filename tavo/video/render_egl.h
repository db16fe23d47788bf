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

#include "host/tavo.h"

#include <EGL/egl.h>

#include <string>

namespace tavo {

class GlDisplay {
public:
  // The display, opened on first use; nullptr when EGL or a compatibility
  // context cannot be had (the reason is in last_error()).
  TAVO_API static GlDisplay *get();
  TAVO_API static const std::string &last_error();
  // Before the first get(): open the display on this X11 display (a Display*)
  // instead of the surfaceless one, with a config whose native visual is
  // visual_id where there is one, so that contexts can also draw to windows
  // of it. Contexts still draw to their framebuffer objects without a surface.
  TAVO_API static void use_x11_display(void *x11_display, int visual_id);

  // The config every context is made with (a window surface needs the same one).
  EGLConfig config() const { return config_; }

  EGLDisplay display() const { return display_; }
  // A new context sharing with the root; EGL_NO_CONTEXT on failure.
  TAVO_API EGLContext create_context();
  TAVO_API void destroy_context(EGLContext ctx);
  // Makes ctx current on this thread (no surface). Skips the call when it is
  // current already.
  TAVO_API bool make_current(EGLContext ctx);
  EGLContext current() const { return eglGetCurrentContext(); }
  // The context this display last made current (or none after release_current): what
  // current() says unless other code made its own context current since. Costs nothing,
  // where eglGetCurrentContext asks the kernel for the process id each time.
  EGLContext tracked_current() const { return tracked_; }
  // Leaves no EGL context current on this thread (before another GL API,
  // such as a window's, makes its own current).
  TAVO_API void release_current();
  // Makes the root context current: GL calls then have somewhere to go.
  bool make_root_current() { return make_current(root_); }

  GlDisplay(const GlDisplay &) = delete;
  GlDisplay &operator=(const GlDisplay &) = delete;

private:
  GlDisplay() = default;
  bool open();
  bool choose_x11_config();

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext tracked_ = EGL_NO_CONTEXT;
  EGLConfig config_ = nullptr;
  EGLContext root_ = EGL_NO_CONTEXT;
};

} // namespace tavo

#endif
