// window_view.h: a window's side of showing a render context: its EGL surface and context,
// the blit of the context's picture and the text drawn over it.
#ifndef TAVO_RUN_WINDOW_VIEW_H
#define TAVO_RUN_WINDOW_VIEW_H

#include "run/text.h"

#include <EGL/egl.h>

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

namespace tavo {
class GlDisplay;
class RenderContext;
} // namespace tavo

namespace tavo::run {

struct window_view {
  GLFWwindow *win = nullptr;
  GlDisplay *display = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext gl = EGL_NO_CONTEXT;
  unsigned read_fbo = 0;
  unsigned text_texture = 0;
  text_image text;
  std::string text_shown; // what the texture holds
  int text_for_width = 0;
  bool fixed_size = false;    // letterbox instead of filling the window
  std::vector<uint8_t> shown; // the last picture, when frames are written
  int shown_w = 0, shown_h = 0;

  // Makes the surface and the window's context for win on display; false
  // with the EGL error when either cannot be had.
  bool open(GLFWwindow *window, GlDisplay *d, int swap_interval, std::string *why);
  bool make_current();
  // Where the picture goes in a fw x fh window: all of it, or (with a fixed
  // size) the largest rectangle of the picture's aspect, centred.
  void place(int w, int h, int fw, int fh, int r[4]) const;
  // Shows the context's picture with the message over it (none when font is
  // null or message empty); keep_pixels reads back what is shown into shown.
  bool present(RenderContext *ctx, text_renderer *font, const std::string &message, bool keep_pixels);
  void destroy();

private:
  void draw_text(text_renderer *font, const std::string &message, int fw, int fh);
};

} // namespace tavo::run

#endif
