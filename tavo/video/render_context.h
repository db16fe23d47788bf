// render_context.h: render contexts, the named drawing destinations of GL drawables.
//
// A render context is the box "zek.gl.render NAME [@attr value...]": one EGL
// context with a framebuffer object (RGBA8 colour, depth 24, stencil 8) of
// its size. A bang runs its render pass: clear with erase_color, set the
// projection (lens_angle, near_clip, far_clip, ortho) and the camera
// (camera, lookat, up), then draw every enabled drawable whose drawto names
// it, lower layer first and within a layer in the order the drawables were
// made, each with its own position, rotate, scale, color, blend_enable and
// depth_enable applied.
//
// Drawables hear of their destination through the private messages
// dest_changed (the context is current then) and dest_closing. A drawable
// gets dest_changed when the context comes to exist or is renamed to its
// drawto, when the size changes, and at the latest before its first draw
// when it starts drawing to an existing context; dest_closing when the
// context is freed or renamed away from its drawto.
#ifndef TAVO_VIDEO_RENDER_CONTEXT_H
#define TAVO_VIDEO_RENDER_CONTEXT_H

#include "host/zek_render.h"
#include "host/zeklib.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

namespace ob3d {
struct drawable_state;
}

struct RenderSettings {
  float erase_color[4] = {0, 0, 0, 1};
  float camera[3] = {0, 0, 2};
  float lookat[3] = {0, 0, 0};
  float up[3] = {0, 1, 0};
  float lens_angle = 45;
  float near_clip = 0.1f;
  float far_clip = 100;
  int ortho = 0; // 0 perspective; otherwise an orthographic view of height 2 about lookat
};

// Subscribes the contexts to the drawable registry (once).
TAVO_API void observe_drawables();

class RenderContext : public std::enable_shared_from_this<RenderContext> {
public:
  // The box class name.
  static constexpr const char *box_name = "zek.gl.render";

  // The live context of that name, or nullptr.
  TAVO_API static RenderContext *find(symbol *name);
  // The context of a "zek.gl.render" box (or nullptr when o is not one).
  TAVO_API static RenderContext *of(void *o);
  // Every live context, oldest first.
  TAVO_API static std::vector<RenderContext *> all();
  // The live context whose EGL context is egl, or nullptr.
  TAVO_API static RenderContext *with_gl(void *egl);

  symbol *name() const { return name_; }
  // The host object (the box).
  void *object() const { return object_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The EGL context handle; nullptr when GL could not be had.
  void *gl_context() const { return gl_; }
  bool has_gl() const { return gl_ != nullptr; }

  RenderSettings &settings() { return settings_; }
  const RenderSettings &settings() const { return settings_; }

  // Makes this context current; false when it has no GL.
  TAVO_API bool make_current();
  // Re-creates the buffers at the new size and tells the drawables.
  TAVO_API bool set_size(int width, int height);
  // Tells the drawables of the old name dest_closing, of the new one dest_changed.
  TAVO_API void rename(symbol *name);
  // One render pass. False when there is no GL or a pass is already running.
  TAVO_API bool render();
  // Sends dest_changed to every drawable of this destination that has not
  // had it for the present name and size.
  TAVO_API void notify_drawables();
  // The colour buffer as RGBA8, width*height*4 bytes, top row first (as an
  // image file stores it). Empty when there is no GL.
  TAVO_API std::vector<uint8_t> read_pixels();
  // The colour buffer as 4-byte pixels in B, G, R, A order, top row first,
  // rows stride bytes apart (at least width*4): the layout of a 24- or 32-bit
  // X image, so a window can take it as it is. False when there is no GL.
  TAVO_API bool read_bgra(uint8_t *dst, size_t stride);
  // One pixel in window coordinates (x from the left, y from the bottom, as GL counts).
  TAVO_API bool read_pixel(int x, int y, uint8_t rgba[4]);
  // The colour texture (shared with every context of the display, so a
  // window can blit from it); 0 when there is no GL. Changes with the size.
  unsigned color_texture() const { return color_tex_; }
  // True while its render pass runs.
  bool in_pass() const { return in_pass_; }
  // With a reader, the context has three colour buffers and each pass draws into the one
  // drawn longest ago: the last frame can be read meanwhile (by another thread, through a
  // context of its own), and the one before may still be being read when the next pass
  // ends, so a slow reader never holds up the pass after. Before a pass draws into a
  // buffer, or the buffers are freed, wait_for_reader(texture) must return only once
  // nothing reads that texture (0: any). An empty function goes back to one buffer.
  TAVO_API void set_frame_reader(std::function<void(unsigned texture)> wait_for_reader);
  // Reads the bound read framebuffer's w x h pixels as read_bgra does, in whatever
  // context is current.
  TAVO_API static void read_bound_bgra(int w, int h, uint8_t *dst, size_t stride);
  // Number of passes so far, the one running included.
  uint64_t frame_count() const { return frames_; }
  // The clock of the passes. On the wall clock (the default): seconds from the
  // context's making to the start of the latest pass (0 before the first),
  // seconds between the starts of the last two passes (0 before the second),
  // and passes a second smoothed over about the last ten. On a fixed step (below)
  // the same however fast the passes come, so an offline render repeats exactly.
  double time() const { return time_; }
  double dt() const { return dt_; }
  double fps() const { return fps_; }
  // A fixed step in seconds: with step > 0 every pass moves the clock on by step from 0
  // at the first (a headless run is then repeatable), dt reads step from the first pass
  // on and fps 1 / step; 0 (the default): the wall clock.
  double step() const { return step_; }
  void set_step(double step) {
    step_ = step > 0 ? step : 0;
    rate_ = 0;
  }
  // The same as a rate, passes a second: pass n reads time (n - 1) / rate exactly.
  void set_fixed_rate(double rate) {
    rate_ = rate > 0 ? rate : 0;
    step_ = rate_ > 0 ? 1 / rate_ : 0;
  }
  // The pointer over the context in pixels from its bottom-left corner, and its buttons
  // (1 left, 2 right, 4 middle), as the window showing it last told.
  void set_pointer(float x, float y, int buttons) {
    pointer_[0] = x;
    pointer_[1] = y;
    pointer_buttons_ = buttons;
  }
  const float *pointer() const { return pointer_; }
  int pointer_buttons() const { return pointer_buttons_; }
  // Registers the box under the context's name (zek_object_register), so
  // scripts find it and its window's events reach listeners of that name.
  TAVO_API void register_name();

  // The host's record of the context for a drawable: handle, live, context, size.
  TAVO_API void fill_drawinfo(t_zek_gl_drawinfo *info) const;
  // What this context can do, read from GL when it was first made current.
  const t_zek_gl_support &support() const { return support_; }
  // The projection and camera of the present settings (column-major), as the pass sets them.
  TAVO_API void view_matrices(float projection[16], float modelview[16]) const;

  // Named captures and their textures (render_helpers.cpp); the context must be current.
  TAVO_API bool begin_capture(symbol *name);
  TAVO_API bool end_capture(symbol *name);
  // The texture made by a capture of that name here, 0 when there is none.
  TAVO_API unsigned capture_texture(symbol *name) const;
  TAVO_API bool bind_texture(symbol *name, long unit);
  TAVO_API bool unbind_texture(symbol *name, long unit);
  TAVO_API long active_textures() const;

  TAVO_API RenderContext(void *object, symbol *name);
  TAVO_API ~RenderContext();
  RenderContext(const RenderContext &) = delete;
  RenderContext &operator=(const RenderContext &) = delete;

private:
  void forget(); // leaves the set of contexts
  bool create_gl();
  void destroy_gl();
  bool make_buffers();
  // A framebuffer with a new colour texture and the depth buffer; false (nothing left) if incomplete.
  bool make_color_target(unsigned *fbo, unsigned *texture);
  // The spare colour buffers a reader needs; false (none left) when one cannot be had.
  bool make_spares();
  void delete_spares();
  void delete_buffers();
  void close_drawables();
  void read_support();
  void delete_captures();
  // Drops what one drawable left of captures and bound units.
  void reset_drawable_state();
  void setup_view();
  void draw_drawable(const ob3d::drawable_state &state);
  // Told by the drawable registry: d left this destination (moved: for another drawto, which
  // sends it dest_closing if it had dest_changed from here), or went away.
  void forget_drawable(void *d, bool moved);
  // Runs notify_drawables from the host loop soon (a drawable that appears
  // is still being constructed when the registry tells of it).
  void schedule_notify();
  friend void observe_drawables();
  // The box class (render_class.cpp): its constructor and destructor reach the GL set-up.
  friend struct render_box_class;

  void *object_;
  symbol *name_;
  RenderSettings settings_;
  int width_ = 640, height_ = 480;
  void *gl_ = nullptr; // EGLContext
  unsigned fbo_ = 0, color_tex_ = 0, depth_rb_ = 0;
  struct color_buffer {
    unsigned fbo = 0, texture = 0;
  };
  std::vector<color_buffer> spares_; // the other colour buffers with a reader, the oldest first
  std::function<void(unsigned)> frame_reader_;
  bool in_pass_ = false;
  bool notify_pending_ = false;
  bool closed_ = false;
  uint64_t frames_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now(), last_pass_{};
  double time_ = 0, dt_ = 0, fps_ = 0, step_ = 0, rate_ = 0;
  float pointer_[2] = {0, 0};
  int pointer_buttons_ = 0;
  // Bumped on every rename and resize: a drawable whose stamp differs
  // has not heard of the present destination.
  uint64_t generation_ = 1;
  struct notified {
    uint64_t serial; // the drawable's live serial, so a new object at an old address counts as new
    uint64_t generation;
    uint64_t order; // when it was first told: dest_closing goes in the same order
  };
  std::unordered_map<void *, notified> notified_; // looked up for every drawable of every pass
  uint64_t notices_ = 0;
  t_zek_gl_support support_{};
  struct capture {
    unsigned texture = 0, fbo = 0, depth = 0;
    int width = 0, height = 0;
  };
  std::map<symbol *, capture> captures_;
  std::vector<symbol *> capture_stack_; // open captures, innermost last
  uint32_t bound_units_ = 0;            // units bound through bind_texture
  // The matrices of the present pass, restored before each drawable.
  float projection_[16] = {};
  float modelview_[16] = {};
};

// Named textures made from matrices (zek.gl.texture), shared by every context: bind_texture
// finds them after the captures of that name. forget drops the name only while it still
// stands for that texture.
TAVO_API void set_named_texture(symbol *name, unsigned texture);
TAVO_API void forget_named_texture(symbol *name, unsigned texture);
TAVO_API unsigned named_texture(symbol *name);

// Makes a context box "zek.gl.render name" with the given size; nullptr on failure.
TAVO_API RenderContext *render_context_new(const char *name, int width = 640, int height = 480);

} // namespace tavo

#endif
