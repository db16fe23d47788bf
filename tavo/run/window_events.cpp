// window_events.cpp: GLFW's callbacks queued, then sent as notifications between frames.
#include "run/window_events.h"
#include "video/render_context.h"

#ifdef TAVO_HAVE_GLFW
#include "host/zeklib.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace tavo::run {

// Consecutive runs of GLFW codes are looked up by offset in a table, the rest by a scan of key and
// name pairs. What comes back points to a string literal, so callers may keep it and must not free
// it.
const char *key_name(int key) {
  static const char *const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static const char *const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char *const pad[] = {"kp_0", "kp_1", "kp_2", "kp_3", "kp_4", "kp_5", "kp_6", "kp_7", "kp_8", "kp_9"};
  static const char *const fkeys[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9",
                                      "f10", "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18",
                                      "f19", "f20", "f21", "f22", "f23", "f24", "f25"};
  // GLFW numbers the letters without gaps, so the offset from A is the index: GLFW_KEY_C gives 2,
  // "c". The three tests below rest on the same property, and each table must stay as long as its
  // range.
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return letters[key - GLFW_KEY_A];
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return digits[key - GLFW_KEY_0];
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return pad[key - GLFW_KEY_KP_0];
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return fkeys[key - GLFW_KEY_F1];
  struct named {
    int key;
    const char *name;
  };
  static const named others[] = {
      {GLFW_KEY_SPACE, "space"},
      {GLFW_KEY_APOSTROPHE, "apostrophe"},
      {GLFW_KEY_COMMA, "comma"},
      {GLFW_KEY_MINUS, "minus"},
      {GLFW_KEY_PERIOD, "period"},
      {GLFW_KEY_SLASH, "slash"},
      {GLFW_KEY_SEMICOLON, "semicolon"},
      {GLFW_KEY_EQUAL, "equal"},
      {GLFW_KEY_LEFT_BRACKET, "left_bracket"},
      {GLFW_KEY_BACKSLASH, "backslash"},
      {GLFW_KEY_RIGHT_BRACKET, "right_bracket"},
      {GLFW_KEY_GRAVE_ACCENT, "grave_accent"},
      {GLFW_KEY_WORLD_1, "world_1"},
      {GLFW_KEY_WORLD_2, "world_2"},
      {GLFW_KEY_ESCAPE, "escape"},
      {GLFW_KEY_ENTER, "enter"},
      {GLFW_KEY_TAB, "tab"},
      {GLFW_KEY_BACKSPACE, "backspace"},
      {GLFW_KEY_INSERT, "insert"},
      {GLFW_KEY_DELETE, "delete"},
      {GLFW_KEY_RIGHT, "right"},
      {GLFW_KEY_LEFT, "left"},
      {GLFW_KEY_DOWN, "down"},
      {GLFW_KEY_UP, "up"},
      {GLFW_KEY_PAGE_UP, "page_up"},
      {GLFW_KEY_PAGE_DOWN, "page_down"},
      {GLFW_KEY_HOME, "home"},
      {GLFW_KEY_END, "end"},
      {GLFW_KEY_CAPS_LOCK, "caps_lock"},
      {GLFW_KEY_SCROLL_LOCK, "scroll_lock"},
      {GLFW_KEY_NUM_LOCK, "num_lock"},
      {GLFW_KEY_PRINT_SCREEN, "print_screen"},
      {GLFW_KEY_PAUSE, "pause"},
      {GLFW_KEY_KP_DECIMAL, "kp_decimal"},
      {GLFW_KEY_KP_DIVIDE, "kp_divide"},
      {GLFW_KEY_KP_MULTIPLY, "kp_multiply"},
      {GLFW_KEY_KP_SUBTRACT, "kp_subtract"},
      {GLFW_KEY_KP_ADD, "kp_add"},
      {GLFW_KEY_KP_ENTER, "kp_enter"},
      {GLFW_KEY_KP_EQUAL, "kp_equal"},
      {GLFW_KEY_LEFT_SHIFT, "left_shift"},
      {GLFW_KEY_LEFT_CONTROL, "left_control"},
      {GLFW_KEY_LEFT_ALT, "left_alt"},
      {GLFW_KEY_LEFT_SUPER, "left_super"},
      {GLFW_KEY_RIGHT_SHIFT, "right_shift"},
      {GLFW_KEY_RIGHT_CONTROL, "right_control"},
      {GLFW_KEY_RIGHT_ALT, "right_alt"},
      {GLFW_KEY_RIGHT_SUPER, "right_super"},
      {GLFW_KEY_MENU, "menu"},
  };
  for (const named &n : others)
    if (n.key == key) return n.name;
  // GLFW_KEY_UNKNOWN ends here as well, so on_key can count on a non-null name.
  return "unknown";
}

namespace {

// Valid only while the window's user pointer is the one attach stored; setting it to something
// else would break every callback.
window_events *events_of(GLFWwindow *w) { return static_cast<window_events *>(glfwGetWindowUserPointer(w)); }

atom long_atom(t_tavo_long v) {
  atom a;
  tavo_atom_setlong(&a, v);
  return a;
}
atom float_atom(double v) {
  atom a;
  tavo_atom_setfloat(&a, t_tavo_float(v));
  return a;
}
atom sym_atom(const char *s) {
  atom a;
  tavo_atom_setsym(&a, gensym(s));
  return a;
}

} // namespace

// Call this before input is expected: mouse needs win_, and the callbacks find their object
// through the user pointer, so both are set before the callbacks are installed. The object must
// stay at the same address while the callbacks can run.
void window_events::attach(GLFWwindow *win) {
  win_ = win;
  // Gives the size accessors a value before the first resize callback.
  glfwGetFramebufferSize(win, &fb_w_, &fb_h_);
  glfwSetWindowUserPointer(win, this);
  glfwSetCursorPosCallback(win, [](GLFWwindow *w, double x, double y) { events_of(w)->on_cursor(x, y); });
  glfwSetMouseButtonCallback(win, [](GLFWwindow *w, int b, int a, int) { events_of(w)->on_button(b, a); });
  glfwSetScrollCallback(win, [](GLFWwindow *w, double dx, double dy) { events_of(w)->on_scroll(dx, dy); });
  glfwSetKeyCallback(win, [](GLFWwindow *w, int key, int, int action, int mods) {
    // This only raises the window's close flag; the key event is still queued after it. A held
    // key's repeats don't count.
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
    events_of(w)->on_key(key, action, mods);
  });
  glfwSetFramebufferSizeCallback(win, [](GLFWwindow *w, int fw, int fh) { events_of(w)->on_resize(fw, fh); });
}

// Takes effect from the next mouse event; those already queued keep the coordinates they were
// given.
void window_events::set_picture(const int rect[4], int width, int height) {
  for (int i = 0; i < 4; ++i) rect_[i] = rect[i];
  width_ = width;
  height_ = height;
}

// Example: an 800x600 window with a 1600x1200 framebuffer shows an 800x450 picture in rect {0,
// 150, 1600, 1050}. The cursor at (400, 300) becomes (800, 600) in the framebuffer, the picture's
// top is 1200 - 1050 = 150, and the event says 400, 225.
void window_events::mouse() {
  // Window coordinates to framebuffer pixels (they differ on scaled displays),
  // then into the picture, counted from its top-left corner.
  int ww = 1, wh = 1, fw = 1, fh = 1;
  glfwGetWindowSize(win_, &ww, &wh);
  glfwGetFramebufferSize(win_, &fw, &fh);
  // A minimised window can report a size of zero, hence the lower bound on the divisor.
  double fx = x_ * fw / std::max(1, ww), fy = y_ * fh / std::max(1, wh);
  // rect_ counts from the bottom and the cursor from the top, so the top edge is turned over.
  double left = rect_[0], top = fh - rect_[3];
  double pw = std::max(1, rect_[2] - rect_[0]), ph = std::max(1, rect_[3] - rect_[1]);
  // Floor, not a plain cast: -0.5 must become -1, outside the picture, where truncation would give
  // 0. Nothing is clamped, so a pointer over the bars yields negative values or ones past the
  // size.
  auto cx = t_tavo_long(std::floor((fx - left) * width_ / pw));
  auto cy = t_tavo_long(std::floor((fy - top) * height_ / ph));
  queue_.push_back({gensym("mouse"), {long_atom(cx), long_atom(cy), long_atom(buttons_)}});
}

void window_events::on_cursor(double x, double y) {
  x_ = x;
  y_ = y;
  // One event for the latest position of a run of moves.
  if (!queue_.empty() && queue_.back().name == gensym("mouse")) queue_.pop_back();
  // The replacement carries the current buttons_, so a press whose event was just dropped still
  // shows in the mask, at the newer position.
  mouse();
}

// Changes one bit of the held set: with left down (1), pressing right gives 3, then releasing left
// gives 2. Nothing is merged here, so a quick press and release both reach the listeners.
void window_events::on_button(int button, int action) {
  int bit = button == GLFW_MOUSE_BUTTON_LEFT ? 1 : button == GLFW_MOUSE_BUTTON_RIGHT ? 2
                                               : button == GLFW_MOUSE_BUTTON_MIDDLE  ? 4
                                                                                     : 0;
  // Other buttons have no bit and queue nothing.
  if (!bit) return;
  buttons_ = action == GLFW_PRESS ? buttons_ | bit : buttons_ & ~bit;
  mouse();
}

void window_events::on_scroll(double dx, double dy) {
  queue_.push_back({gensym("mousewheel"), {float_atom(dx), float_atom(dy)}});
}

void window_events::on_key(int key, int action, int mods) {
  const char *what = action == GLFW_PRESS ? "pressed" : action == GLFW_RELEASE ? "released"
                                                                               : "repeated";
  // Name and action come first, so modifiers start at the third atom: shift and control with A
  // gives a, pressed, shift, control.
  window_event e{gensym("key"), {sym_atom(key_name(key)), sym_atom(what)}};
  struct modifier {
    int bit;
    const char *name;
  };
  for (const modifier &m : {modifier{GLFW_MOD_SHIFT, "shift"}, modifier{GLFW_MOD_CONTROL, "control"},
                            modifier{GLFW_MOD_ALT, "alt"}, modifier{GLFW_MOD_SUPER, "super"},
                            modifier{GLFW_MOD_CAPS_LOCK, "caps_lock"}, modifier{GLFW_MOD_NUM_LOCK, "num_lock"}})
    if (mods & m.bit) e.atoms.push_back(sym_atom(m.name));
  queue_.push_back(std::move(e));
}

// The stored size changes at once, ahead of the notification; a run of resizes leaves one event,
// with the last size.
void window_events::on_resize(int w, int h) {
  fb_w_ = w;
  fb_h_ = h;
  if (!queue_.empty() && queue_.back().name == gensym("resize")) queue_.pop_back();
  queue_.push_back({gensym("resize"), {long_atom(w), long_atom(h)}});
}

// Runs in two passes: the pointer goes to the context first, then the events go out in queue
// order. The pointer's y is turned over: in a picture 450 high, 225 becomes 224.
void window_events::deliver(void *context_box) {
  // A listener may make more events (or close the window): take the queue first.
  std::vector<window_event> now;
  now.swap(queue_);
  symbol *name = nullptr;
  // The queue is already emptied, so events without a registered box are dropped, not saved for
  // later.
  if (!context_box || zek_object_findregisteredbyptr(&name, context_box) != TAVO_ERR_NONE) return;
  // The context keeps the latest pointer for the shaders' mouse uniforms, from its bottom left.
  if (RenderContext *c = RenderContext::of(context_box))
    for (const window_event &e : now)
      if (e.name == gensym("mouse") && e.atoms.size() == 3)
        c->set_pointer(float(tavo_atom_getlong(&e.atoms[0])), float(c->height() - 1 - tavo_atom_getlong(&e.atoms[1])),
                       int(tavo_atom_getlong(&e.atoms[2])));
  // Even the first listener called finds the context's pointer at the batch's last position.
  for (window_event &e : now) {
    if (on_deliver) on_deliver(e);
    // The atoms belong to now, so the pointer passed is good only until deliver returns.
    zek_object_notify_atoms(context_box, e.name, long(e.atoms.size()), e.atoms.empty() ? nullptr : e.atoms.data());
  }
}

} // namespace tavo::run
#endif
