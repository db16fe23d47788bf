// window.cpp: live mode of tavo-run: the context shown in a GLFW window, rendered continuously.
//
// The render context keeps drawing into its own EGL context; each frame is
// read back and drawn into the window's context. The two are never current
// together: the EGL one is released before the window's is made current.
#include "run/session.h"

#include "core/host.h"
#include "video/render_context.h"
#include "video/render_egl.h"

#ifdef TAVO_HAVE_GLFW
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#endif

namespace tavo::run {

#ifndef TAVO_HAVE_GLFW
bool run_window(session_state &, std::string *why) {
  *why = "this tavo-run was built without GLFW: --window is not available";
  return false;
}
#else
namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char *text) { g_glfw_error = text ? text : ""; }

void on_key(GLFWwindow *w, int key, int, int action, int) {
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
}

// Draws an RGBA8 image (top row first) to fill the window's framebuffer.
void show(GLFWwindow *win, int w, int h, const std::vector<uint8_t> &px) {
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(win, &fw, &fh);
  glViewport(0, 0, fw, fh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!px.empty() && fw > 0 && fh > 0) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows run top down, so draw from the top-left corner downwards.
    glRasterPos2f(-1, 1);
    glPixelZoom(float(fw) / float(w), -float(fh) / float(h));
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  }
  glfwSwapBuffers(win);
}

} // namespace

bool run_window(session_state &s, std::string *why) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    *why = "--window: cannot open a window: " + (g_glfw_error.empty() ? std::string("no display") : g_glfw_error);
    return false;
  }
  std::string title = "tavo-run: " + s.opts.script;
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  // The window speaks EGL too: one GL window system API in the process.
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
  GLFWwindow *win = glfwCreateWindow(s.ctx->width(), s.ctx->height(), title.c_str(), nullptr, nullptr);
  if (!win) {
    *why = "--window: cannot open a window: " + g_glfw_error;
    glfwTerminate();
    return false;
  }
  glfwSetKeyCallback(win, on_key);
  GlDisplay *display = GlDisplay::get();
  bool ok = true;
  using clock = std::chrono::steady_clock;
  const auto frame_time = std::chrono::milliseconds(16);
  for (int n = 1; !glfwWindowShouldClose(win); ++n) {
    auto started = clock::now();
    glfwMakeContextCurrent(nullptr);
    if (!s.frame(n)) {
      ok = false;
      *why = "the render pass failed";
      break;
    }
    std::vector<uint8_t> px = s.ctx->read_pixels();
    if (display) display->release_current();
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);
    show(win, s.ctx->width(), s.ctx->height(), px);
    s.frames_done = n;
    if (s.opts.frames_given && n >= s.opts.frames) break;
    glfwPollEvents();
    // Wait out the rest of the frame on the host loop, so saves reload promptly.
    auto left = frame_time - (clock::now() - started);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
    if (ms > 0) run_pending(ms);
  }
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(win);
  // No glfwTerminate: it terminates GLFW's EGL display, and Mesa then unloads
  // its driver, leaving allocations a leak checker cannot name. The process
  // ends soon after anyway.
  return ok;
}
#endif

} // namespace tavo::run
