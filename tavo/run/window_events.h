// window_events.h: a window's input as notifications of the render context it shows.
//
// The context's box is registered under its name; listeners of that name get
//   mouse X Y BUTTONS       on a move or a button change: X, Y in context pixels
//                           from the top-left corner; BUTTONS 1 left + 2 right + 4 middle
//   mousewheel DX DY        the wheel or the touchpad's scroll
//   key NAME ACTION MOD...  NAME as GLFW names the key, lower case ("a", "escape",
//                           "left_shift", "kp_1", "f5"); ACTION pressed, released or
//                           repeated; then the modifiers held (shift control alt super
//                           caps_lock num_lock)
//   resize W H              the window's new size in pixels
#ifndef TAVO_RUN_WINDOW_EVENTS_H
#define TAVO_RUN_WINDOW_EVENTS_H

#include "host/tavo.h"

#include <functional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace tavo::run {

struct window_event {
  symbol *name;
  std::vector<atom> atoms;
};

// GLFW's name of a key, lower case without its prefix; "unknown" for others.
const char *key_name(int key);

class window_events {
public:
  // Installs the callbacks on win (its user pointer becomes this).
  void attach(GLFWwindow *win);
  // The window's framebuffer size, as the last resize told it: asking GLFW
  // costs a round trip to the X server, which waits for the frames sent before.
  int framebuffer_width() const { return fb_w_; }
  int framebuffer_height() const { return fb_h_; }
  // Where the picture is in the window's framebuffer (left, bottom, right,
  // top as GL counts) and its size, for mapping the pointer into it.
  void set_picture(const int rect[4], int width, int height);
  // Sends what came since the last call to the listeners of the context's box.
  void deliver(void *context_box);
  // Told of each event deliver sends (a recording keeps them).
  std::function<void(const window_event &)> on_deliver;

  // The callbacks' side.
  void on_cursor(double x, double y);
  void on_button(int button, int action);
  void on_scroll(double dx, double dy);
  void on_key(int key, int action, int mods);
  void on_resize(int w, int h);

private:
  void mouse();

  GLFWwindow *win_ = nullptr;
  std::vector<window_event> queue_;
  double x_ = 0, y_ = 0;
  int buttons_ = 0;
  int rect_[4] = {0, 0, 1, 1};
  int width_ = 1, height_ = 1;
  int fb_w_ = 0, fb_h_ = 0;
};

} // namespace tavo::run

#endif
