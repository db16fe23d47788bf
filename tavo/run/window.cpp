// window.cpp: live mode of tavo-run: the context shown in a GLFW window, rendered continuously.
//
// The window and the render contexts live on one EGL display (the X11 one
// GLFW opened), and the window's own GL context shares objects with them:
// each frame the context's colour texture is blitted to the window on
// the GPU, scaled to fit, and the error text (rasterised once with
// FreeType) is drawn over it. Nothing comes back to the CPU unless frames
// are being written, or the rasterizer is software and the picture is in
// main memory anyway (then window_view shows it through shared memory).
#include "run/session.h"

#include "core/host.h"
#include "run/inputs.h"
#include "run/record.h"
#include "run/text.h"
#include "run/window_events.h"
#include "run/window_view.h"
#include "video/render_context.h"
#include "video/render_egl.h"

#ifdef TAVO_HAVE_GLFW
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
// GLFW's X11 accessor, declared here: glfw3native.h also wants the XRandR headers.
extern "C" Display *glfwGetX11Display(void);

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#endif

namespace tavo::run {

#ifndef TAVO_HAVE_GLFW
bool prepare_window(std::string *why) {
  *why = "this tavo-run was built without GLFW: --window is not available";
  return false;
}
bool run_window(session_state &, std::string *why) {
  *why = "this tavo-run was built without GLFW: --window is not available";
  return false;
}
#else
namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char *text) { g_glfw_error = text ? text : ""; }

using clock_type = std::chrono::steady_clock;

std::string title_of(const session_state &s, double fps, double ms, bool failing) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " - %.1f fps, %.2f ms%s", fps, ms, failing ? " - error" : "");
  return "tavo-run: " + s.opts.script + buf;
}

} // namespace

bool prepare_window(std::string *why) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    *why = "--window: cannot open a window: " + (g_glfw_error.empty() ? std::string("no display") : g_glfw_error);
    return false;
  }
  Display *x = glfwGetX11Display();
  if (!x) {
    *why = "--window: cannot open a window: no X11 display";
    return false;
  }
  GlDisplay::use_x11_display(x, int(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x)))));
  return true;
}

bool run_window(session_state &s, std::string *why) {
  window_view v;
  v.display = GlDisplay::get();
  if (!v.display) {
    *why = "--window: no EGL display: " + GlDisplay::last_error();
    return false;
  }
  v.fixed_size = s.opts.size_given;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  std::string title = "tavo-run: " + s.opts.script;
  v.win = glfwCreateWindow(s.ctx->width(), s.ctx->height(), title.c_str(), nullptr, nullptr);
  if (!v.win) {
    *why = "--window: cannot open a window: " + g_glfw_error;
    return false;
  }
  // Escape closes the window; every input goes to the context's listeners.
  window_events events;
  events.attach(v.win);
  if (s.rec) events.on_deliver = [&s](const window_event &e) { s.rec->event(e.name, e.atoms); };
  // Paced by --fps when given, else by the display (and 60 frames a second at most).
  if (!v.open(v.win, v.display, s.opts.fps_given ? 0 : 1, why)) {
    *why = "--window: " + *why;
    glfwDestroyWindow(v.win);
    return false;
  }

  text_renderer font;
  std::string font_why;
  bool have_font = font.open(16, &font_why);
  if (!have_font) std::fprintf(stderr, "tavo-run: errors are not shown in the window: %s\n", font_why.c_str());

  const bool writing = !s.opts.out.empty();
  s.defer_output = true;
  s.grab = [&v](std::vector<uint8_t> *px, int *w, int *h) {
    *px = v.shown;
    *w = v.shown_w;
    *h = v.shown_h;
  };
  const double fps = s.opts.fps;
  const auto period = fps > 0 ? std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(1.0 / fps))
                              : clock_type::duration::zero();
  bool ok = true;
  std::string draw_error;
  auto next = clock_type::now();
  auto title_at = next;
  int title_frames = 0;
  double busy_s = 0;
  for (int n = 1; !glfwWindowShouldClose(v.win) && !stop_signalled(); ++n) {
    auto started = clock_type::now();
    s.inputs_for(n);
    s.inputs->poll();
    if (!v.fixed_size) {
      int fw = events.framebuffer_width(), fh = events.framebuffer_height();
      if (fw > 0 && fh > 0 && (fw != s.ctx->width() || fh != s.ctx->height())) {
        s.ctx->set_size(fw, fh);
        if (s.rec) s.rec->size(fw, fh);
      }
    }
    s.hold_picture = s.inputs->load_failed();
    int failures = s.failures;
    if (!s.frame(n)) {
      ok = false;
      *why = "the render pass failed";
      break;
    }
    if (s.hold_picture)
      draw_error.clear();
    else if (s.failures > failures)
      draw_error = failure_text(s.last_failure, s.opts.script.substr(s.opts.script.rfind('/') + 1), s.console,
                                s.last_failure_place);
    else
      draw_error.clear();
    const std::string &message = s.inputs->load_failed() ? s.inputs->load_error() : draw_error;
    if (!v.present(s.ctx, events.framebuffer_width(), events.framebuffer_height(), have_font ? &font : nullptr,
                   message, writing)) {
      ok = false;
      *why = "cannot show the frame (EGL error 0x" + std::to_string(eglGetError()) + ")";
      break;
    }
    if (writing && !s.emit_frame(n)) {
      ok = false;
      *why = "cannot write the frame";
      break;
    }
    s.frames_done = n;
    auto now = clock_type::now();
    if (n == 1) {
      title_at = now; // the first frame pays for setting up; it would skew the first figures
    } else {
      busy_s += std::chrono::duration<double>(now - started).count();
      ++title_frames;
    }
    double since = std::chrono::duration<double>(now - title_at).count();
    if (since >= 0.25 && title_frames > 0) {
      glfwSetWindowTitle(v.win, title_of(s, title_frames / since, 1000 * busy_s / title_frames, !message.empty()).c_str());
      title_at = now;
      title_frames = 0;
      busy_s = 0;
    }
    if (s.opts.frames_given && n >= s.opts.frames) break;
    int rect[4];
    v.place(s.ctx->width(), s.ctx->height(), events.framebuffer_width(), events.framebuffer_height(), rect);
    events.set_picture(rect, s.ctx->width(), s.ctx->height());
    glfwPollEvents();
    s.inputs_for(n + 1); // what comes now reaches the next frame
    events.deliver(s.ctx->object());
    // The rest of the frame is spent on the host loop, so saves reload promptly.
    next += period;
    now = clock_type::now();
    if (next < now) next = now;
    s.inputs->wait_until(next);
  }
  // The last picture stays for a single output file written after the window is gone.
  s.grab = [px = v.shown, w = v.shown_w, h = v.shown_h](std::vector<uint8_t> *out, int *ow, int *oh) {
    *out = px;
    *ow = w;
    *oh = h;
  };
  v.destroy();
  glfwDestroyWindow(v.win);
  // No glfwTerminate: it closes the X11 display the EGL display (kept open
  // for the process) was made on. The process ends soon after anyway.
  return ok;
}
#endif

} // namespace tavo::run
