// window_view.h: a window's side of showing a render context: its EGL surface and context,
// the blit of the context's picture and the text drawn over it.
//
// With a software rasterizer (Mesa's llvmpipe, as under Xvfb or in a VM) the
// context's picture is already in main memory, and the EGL swap would send it
// to the X server through its socket after a copy into the window's buffer.
// There a frame the window's size goes straight from the context into shared
// memory (MIT-SHM) and the server takes it from there: one copy, no round trip.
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

// One shared-memory image for the X server.
struct shm_frame {
  void *image = nullptr;    // XImage*
  void *info = nullptr;     // XShmSegmentInfo*, which the image points to
  unsigned long serial = 0; // the request that last sent it: free once the server is past it
  bool attached = false;
};

struct window_view {
  GLFWwindow *win = nullptr;
  GlDisplay *display = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext gl = EGL_NO_CONTEXT;
  unsigned read_fbo = 0;
  unsigned text_texture = 0;
  text_image text;
  std::string text_shown; // what text holds
  bool text_uploaded = false; // the texture holds text
  int text_for_width = 0;
  bool fixed_size = false;    // letterbox instead of filling the window
  std::vector<uint8_t> shown; // the last picture, when frames are written
  int shown_w = 0, shown_h = 0;
  // Frames through shared memory (see above): two images in turn, so one can
  // be filled while the server still reads the other.
  bool use_shm = false;
  shm_frame frames[2];
  int next_frame = 0, frame_w = 0, frame_h = 0;
  void *gc = nullptr; // GC

  // Makes the surface and the window's context for win on display; false
  // with the EGL error when either cannot be had.
  bool open(GLFWwindow *window, GlDisplay *d, int swap_interval, std::string *why);
  bool make_current();
  // Where the picture goes in a fw x fh window: all of it, or (with a fixed
  // size) the largest rectangle of the picture's aspect, centred.
  void place(int w, int h, int fw, int fh, int r[4]) const;
  // Shows the context's picture in the fw x fh framebuffer with the message
  // over it (none when font is null or message empty); keep_pixels reads back
  // what is shown into shown.
  bool present(RenderContext *ctx, int fw, int fh, text_renderer *font, const std::string &message,
               bool keep_pixels);
  void destroy();

private:
  void draw_text(text_renderer *font, const std::string &message, int fw, int fh);
  // The text image for message at width fw; false when there is none.
  bool text_for(text_renderer *font, const std::string &message, int fw);
  bool open_shm();
  bool make_shm_frames(int w, int h);
  void free_shm_frames();
  bool present_shm(RenderContext *ctx, text_renderer *font, const std::string &message, bool keep_pixels);
};

} // namespace tavo::run

#endif
