// window_view.h: a window's side of showing a render context: its EGL surface and context,
// the blit of the context's picture and the text drawn over it.
//
// With a software rasterizer (Mesa's llvmpipe, as under Xvfb or in a VM) the
// context's picture is already in main memory, and the EGL swap would send it
// to the X server through its socket after a copy into the window's buffer.
// There a frame the window's size goes straight from the context into shared
// memory (MIT-SHM) and the server takes it from there: one copy, no round trip.
// That copy is made on a thread of its own (with its own GL context and X
// connection; it never touches a script or the box) while the next frame is
// drawn: the context keeps three colour buffers, so the frame being shown is not
// the one being drawn, and the render thread never waits for the showing: a frame
// that is ready before the one before it is shown takes the older one's place.
#ifndef TAVO_RUN_WINDOW_VIEW_H
#define TAVO_RUN_WINDOW_VIEW_H

#include "run/text.h"

#include <EGL/egl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace tavo {
class GlDisplay;
class RenderContext;
} // namespace tavo

namespace tavo::run {

class shm_shower;

struct window_view {
  window_view();
  ~window_view();

  GLFWwindow *win = nullptr;
  GlDisplay *display = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext gl = EGL_NO_CONTEXT;
  unsigned read_fbo = 0;
  unsigned text_texture = 0;
  text_image text;
  std::string text_shown;     // what text holds
  bool text_uploaded = false; // the texture holds text
  int text_for_width = 0;
  bool fixed_size = false;    // letterbox instead of filling the window
  std::vector<uint8_t> shown; // the last picture, when frames are written
  int shown_w = 0, shown_h = 0;
  // Frames through shared memory (see above).
  bool use_shm = false;
  std::unique_ptr<shm_shower> shm;
  RenderContext *reader_of = nullptr; // the context whose frames shm reads
  uint64_t swapped_frames = 0;        // shown by the blit and swap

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
  // Frames put on the screen so far, either way. Through shared memory a frame may be
  // passed over when a newer one is ready before it could be shown.
  uint64_t frames_shown() const;
  // Stops reading frames of the context it shows (which may then be freed); the next
  // present takes up whichever context it is given.
  void let_go();
  void destroy();

private:
  void draw_text(text_renderer *font, const std::string &message, int fw, int fh);
  // The text image for message at width fw; false when there is none.
  bool text_for(text_renderer *font, const std::string &message, int fw);
  bool open_shm();
  bool present_shm(RenderContext *ctx, text_renderer *font, const std::string &message, bool keep_pixels);
};

} // namespace tavo::run

#endif
