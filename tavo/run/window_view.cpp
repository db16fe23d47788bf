// window_view.cpp: the window's side of showing a context: a GPU blit and the text over it.
#include "run/window_view.h"

#ifdef TAVO_HAVE_GLFW

#include "video/render_context.h"
#include "video/render_egl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// GLFW's X11 accessor, declared here: glfw3native.h also wants the XRandR headers.
extern "C" Window glfwGetX11Window(GLFWwindow *window);

namespace tavo::run {

bool window_view::make_current() { return eglMakeCurrent(display->display(), surface, surface, gl) == EGL_TRUE; }

bool window_view::open(GLFWwindow *window, GlDisplay *d, int swap_interval, std::string *why) {
  win = window;
  display = d;
  surface = eglCreateWindowSurface(d->display(), d->config(), EGLNativeWindowType(glfwGetX11Window(win)), nullptr);
  gl = d->create_context();
  if (surface == EGL_NO_SURFACE || gl == EGL_NO_CONTEXT || !make_current()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", unsigned(eglGetError()));
    *why = std::string("no GL surface for the window (EGL error ") + code + ")";
    destroy();
    return false;
  }
  eglSwapInterval(d->display(), swap_interval);
  return true;
}

void window_view::place(int w, int h, int fw, int fh, int r[4]) const {
  if (!fixed_size || (w == fw && h == fh)) {
    r[0] = 0, r[1] = 0, r[2] = fw, r[3] = fh;
    return;
  }
  double scale = std::min(double(fw) / w, double(fh) / h);
  int dw = std::max(1, int(w * scale + 0.5)), dh = std::max(1, int(h * scale + 0.5));
  r[0] = (fw - dw) / 2, r[1] = (fh - dh) / 2, r[2] = r[0] + dw, r[3] = r[1] + dh;
}

void window_view::draw_text(text_renderer *font, const std::string &message, int fw, int fh) {
  if (message.empty() || !font) return;
  if (message != text_shown || fw != text_for_width || !text_texture) {
    text = font->render(message, fw);
    text_shown = message;
    text_for_width = fw;
    if (!text_texture) glGenTextures(1, &text_texture);
    glBindTexture(GL_TEXTURE_2D, text_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, text.width, text.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 text.rgba.data());
  }
  if (text.width < 1) return;
  glViewport(0, 0, fw, fh);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, fw, fh, 0, -1, 1); // y down from the top-left corner, as the text image runs
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, text_texture);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 1);
  float w = float(text.width), h = float(text.height);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(w, 0);
  glTexCoord2f(1, 1), glVertex2f(w, h);
  glTexCoord2f(0, 1), glVertex2f(0, h);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

bool window_view::present(RenderContext *ctx, text_renderer *font, const std::string &message, bool keep_pixels) {
  if (!make_current()) return false;
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(win, &fw, &fh);
  if (fw < 1 || fh < 1) return true; // minimised
  if (!read_fbo) glGenFramebuffers(1, &read_fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
  // Attached every frame: a resize gives the context a new renderbuffer,
  // which may even come back under the old name.
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx->color_renderbuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, fw, fh);
  int r[4];
  int w = ctx->width(), h = ctx->height();
  place(w, h, fw, fh, r);
  bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Black bars where the picture leaves some of the window; a picture that
  // covers it all is not cleared first (a clear costs as much as the blit).
  if (!complete || r[0] > 0 || r[1] > 0 || r[2] < fw || r[3] < fh) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (complete)
    glBlitFramebuffer(0, 0, w, h, r[0], r[1], r[2], r[3], GL_COLOR_BUFFER_BIT,
                      r[2] - r[0] == w && r[3] - r[1] == h ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  draw_text(font, message, fw, fh);
  if (keep_pixels) {
    std::vector<uint8_t> raw(size_t(fw) * size_t(fh) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    shown.resize(raw.size());
    size_t row = size_t(fw) * 4;
    for (int y = 0; y < fh; ++y)
      std::memcpy(shown.data() + size_t(y) * row, raw.data() + size_t(fh - 1 - y) * row, row);
    shown_w = fw;
    shown_h = fh;
  }
  bool swapped = eglSwapBuffers(display->display(), surface) == EGL_TRUE;
  // Scripts run between frames too (messages, listeners): their GL calls go
  // to the display's root context, never into the window's.
  display->make_root_current();
  return swapped;
}

void window_view::destroy() {
  if (gl != EGL_NO_CONTEXT && make_current()) {
    if (read_fbo) glDeleteFramebuffers(1, &read_fbo);
    if (text_texture) glDeleteTextures(1, &text_texture);
  }
  if (display) {
    display->release_current();
    if (gl != EGL_NO_CONTEXT) display->destroy_context(gl);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display->display(), surface);
  }
  gl = EGL_NO_CONTEXT;
  surface = EGL_NO_SURFACE;
}

} // namespace tavo::run
#endif
