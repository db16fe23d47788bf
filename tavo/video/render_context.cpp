// render_context.cpp: the render context box, its render pass and the destination notices.
#define GL_GLEXT_PROTOTYPES 1
#include "video/render_context.h"
#include "video/programs.h"

#include "core/host.h"
#include "core/live.h"
#include "core/loop.h"
#include "video/ob3d_registry.h"
#include "video/render_egl.h"
#include "host/zek_math.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavo {

namespace {

std::vector<RenderContext *> g_contexts; // oldest first

GlDisplay *display() { return GlDisplay::get(); }

// Drops the errors a drawable left behind, so the next one starts clean.
void clear_gl_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Pops a stack back down to depth (it never pushes: a stack a script
// popped too far is put right by loading the saved matrix afterwards).
void pop_matrix_stack(GLenum mode, GLenum depth_query, GLint depth) {
  glMatrixMode(mode);
  GLint now = 0;
  glGetIntegerv(depth_query, &now);
  for (; now > depth; --now) glPopMatrix();
}

// Lower layers draw first; within a layer the drawables keep the order they came in
// (the order they were made).
std::vector<void *> in_layer_order(std::vector<void *> drawables) {
  std::vector<std::pair<t_tavo_long, void *>> keyed;
  keyed.reserve(drawables.size());
  for (void *d : drawables) {
    ob3d::drawable_state state;
    keyed.push_back({ob3d::read_state(d, &state) ? state.layer : 0, d});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](auto &a, auto &b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) drawables[i] = keyed[i].second;
  return drawables;
}

} // namespace

// ---- the set of contexts -------------------------------------------------

RenderContext *RenderContext::find(symbol *name) {
  for (RenderContext *c : g_contexts)
    if (c->name_ == name && !c->closed_) return c;
  return nullptr;
}

std::vector<RenderContext *> RenderContext::all() { return g_contexts; }

RenderContext *RenderContext::with_gl(void *egl) {
  if (!egl) return nullptr;
  for (RenderContext *c : g_contexts)
    if (c->gl_ == egl) return c;
  return nullptr;
}

RenderContext::RenderContext(void *object, symbol *name) : object_(object), name_(name) {
  observe_drawables();
  g_contexts.push_back(this);
}

RenderContext::~RenderContext() {
  forget();
  destroy_gl();
}

void RenderContext::forget() { std::erase(g_contexts, this); }

// ---- GL ------------------------------------------------------------------

bool RenderContext::create_gl() {
  GlDisplay *d = display();
  if (!d) {
    error("zek.gl.render: no OpenGL: %s", GlDisplay::last_error().c_str());
    return false;
  }
  EGLContext ctx = d->create_context();
  if (ctx == EGL_NO_CONTEXT) {
    error("zek.gl.render: %s", GlDisplay::last_error().c_str());
    return false;
  }
  gl_ = ctx;
  if (!make_current() || !make_buffers()) {
    destroy_gl();
    return false;
  }
  read_support();
  return true;
}

void RenderContext::destroy_gl() {
  if (!gl_) return;
  if (make_current()) {
    delete_captures();
    delete_buffers();
  }
  display()->destroy_context(static_cast<EGLContext>(gl_));
  gl_ = nullptr;
}

bool RenderContext::make_current() {
  if (!gl_) return false;
  if (!display()->make_current(static_cast<EGLContext>(gl_))) {
    error("zek.gl.render: %s", GlDisplay::last_error().c_str());
    return false;
  }
  return true;
}

bool RenderContext::make_color_target(unsigned *fbo, unsigned *texture) {
  glGenFramebuffers(1, fbo);
  glGenTextures(1, texture);
  // A texture rather than a renderbuffer: given BGRA as its upload format,
  // Mesa's software drivers store it in the order of an X window's pixels, so
  // showing or reading a frame is a plain copy instead of a conversion.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, *texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error("zek.gl.render: cannot make a %dx%d framebuffer (status 0x%x)", width_, height_, status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, fbo);
    glDeleteTextures(1, texture);
    *fbo = *texture = 0;
    return false;
  }
  glViewport(0, 0, width_, height_);
  // A fresh context shows the erase colour before its first pass.
  const float *e = settings_.erase_color;
  glClearColor(e[0], e[1], e[2], e[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

bool RenderContext::make_buffers() {
  delete_buffers();
  glGenRenderbuffers(1, &depth_rb_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  bool ok = (!frame_reader_ || make_spares()) && make_color_target(&fbo_, &color_tex_);
  if (!ok) delete_buffers();
  return ok;
}

bool RenderContext::make_spares() {
  while (spares_.size() < 2) {
    color_buffer b;
    if (!make_color_target(&b.fbo, &b.texture)) {
      delete_spares();
      return false;
    }
    spares_.push_back(b);
  }
  return true;
}

void RenderContext::delete_spares() {
  for (color_buffer &b : spares_) {
    glDeleteFramebuffers(1, &b.fbo);
    glDeleteTextures(1, &b.texture);
  }
  spares_.clear();
}

void RenderContext::delete_buffers() {
  if (frame_reader_) frame_reader_(0);
  if (fbo_ || !spares_.empty()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  delete_spares();
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_tex_) glDeleteTextures(1, &color_tex_);
  if (depth_rb_) glDeleteRenderbuffers(1, &depth_rb_);
  fbo_ = color_tex_ = depth_rb_ = 0;
}

void RenderContext::set_frame_reader(std::function<void(unsigned)> wait_for_reader) {
  if (!wait_for_reader) {
    if (!frame_reader_) return;
    frame_reader_(0);
    frame_reader_ = nullptr;
    if (!spares_.empty() && make_current()) delete_spares();
    spares_.clear();
    return;
  }
  frame_reader_ = std::move(wait_for_reader);
  // The spares start cleared, like a fresh buffer.
  if (gl_ && fbo_ && spares_.empty() && make_current() && !make_spares()) frame_reader_ = nullptr;
}

bool RenderContext::set_size(int width, int height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    error("zek.gl.render: size %d %d is out of range (1 to 16384)", width, height);
    return false;
  }
  if (width == width_ && height == height_) return true;
  if (in_pass_) {
    error("zek.gl.render: %s: the size cannot change during a render pass", name_->name);
    return false;
  }
  int old_w = width_, old_h = height_;
  width_ = width;
  height_ = height;
  if (gl_ && !(make_current() && make_buffers())) {
    width_ = old_w;
    height_ = old_h;
    if (make_current()) make_buffers();
    return false;
  }
  ++generation_;
  notify_drawables();
  return true;
}

void RenderContext::rename(symbol *name) {
  if (!name || name == name_) return;
  if (find(name)) {
    error("zek.gl.render: a context named %s exists already", name->name);
    return;
  }
  close_drawables();
  name_ = name;
  register_name();
  ++generation_;
  notify_drawables();
}

void RenderContext::register_name() {
  symbol *held = nullptr;
  if (zek_object_findregisteredbyptr(&held, object_) == TAVO_ERR_NONE && held == name_) return;
  void *other = zek_object_findregistered(name_);
  // Another object holds the name: the context stays findable by the old one, or none.
  if (other && other != object_) return;
  zek_object_register(object_, name_);
}

// ---- destination notices ---------------------------------------------------

void observe_drawables() {
  static const int id = ob3d::add_observer([](void *d, symbol *old_dest, symbol *new_dest) {
    if (old_dest)
      if (RenderContext *c = RenderContext::find(old_dest)) c->forget_drawable(d, new_dest != nullptr);
    if (new_dest)
      if (RenderContext *c = RenderContext::find(new_dest)) c->schedule_notify();
  });
  (void)id;
}

void RenderContext::forget_drawable(void *d, bool moved) {
  auto it = notified_.find(d);
  if (it == notified_.end()) return;
  bool told = detail::live_serial(d) == it->second.serial;
  notified_.erase(it);
  // A drawable that was told of this destination and draws elsewhere now hears that it is
  // gone for it, as when the destination closes: it lets go of the context it kept.
  if (!moved || !told || closed_ || !tavo_object_is_live(d)) return;
  auto self = shared_from_this(); // a script may free the context's box from its hook
  if (gl_) make_current();
  ob3d::send(d, "dest_closing");
}

void RenderContext::schedule_notify() {
  if (notify_pending_ || closed_) return;
  notify_pending_ = true;
  detail::defer_call(object_, [weak = weak_from_this()] {
    if (auto c = weak.lock()) {
      c->notify_pending_ = false;
      c->notify_drawables();
    }
  });
}

void RenderContext::fill_drawinfo(t_zek_gl_drawinfo *info) const {
  std::memset(info, 0, sizeof *info);
  info->ctx = gl_;
  info->live = gl_ != nullptr && !closed_;
  info->context = object_;
  info->width = width_;
  info->height = height_;
}

void RenderContext::notify_drawables() {
  if (!gl_ || closed_) return;
  // Forget drawables that are gone or draw elsewhere now.
  std::erase_if(notified_, [this](const auto &n) {
    return detail::live_serial(n.first) != n.second.serial || zek_ob3d_drawto(n.first) != name_;
  });
  auto self = shared_from_this(); // a script may free the box from its hook
  for (void *d : ob3d::drawables_for(name_)) {
    if (closed_) return;
    if (!ob3d::is_drawable(d) || zek_ob3d_drawto(d) != name_) continue;
    uint64_t serial = detail::live_serial(d);
    auto it = notified_.find(d);
    if (it != notified_.end() && it->second.generation == generation_) continue;
    if (it != notified_.end())
      it->second = {serial, generation_, it->second.order};
    else
      notified_[d] = {serial, generation_, notices_++};
    if (!make_current()) return;
    ob3d::send(d, "dest_changed");
  }
}

void RenderContext::close_drawables() {
  auto self = shared_from_this();
  std::vector<std::pair<uint64_t, void *>> told;
  for (const auto &n : notified_)
    if (detail::live_serial(n.first) == n.second.serial && zek_ob3d_drawto(n.first) == name_)
      told.push_back({n.second.order, n.first});
  notified_.clear();
  std::sort(told.begin(), told.end());
  for (auto [order, d] : told) {
    if (!tavo_object_is_live(d)) continue;
    if (gl_) make_current();
    ob3d::send(d, "dest_closing");
  }
}

// ---- the render pass -------------------------------------------------------

void RenderContext::view_matrices(float projection[16], float modelview[16]) const {
  const RenderSettings &s = settings_;
  float aspect = float(width_) / float(height_);
  if (s.ortho)
    zek_mat4_ortho(projection, -aspect, aspect, -1, 1, s.near_clip, s.far_clip);
  else
    zek_mat4_perspective(projection, s.lens_angle, aspect, s.near_clip, s.far_clip);
  zek_mat4_look_at(modelview, s.camera, s.lookat, s.up);
}

void RenderContext::setup_view() {
  view_matrices(projection_, modelview_);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection_);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview_);
}

void RenderContext::draw_drawable(const ob3d::drawable_state &state) {
  void *d = state.object;

  // The depths of every stack before the drawable, to return to afterwards.
  GLint attrib_depth = 0, client_depth = 0, mv_depth = 0, proj_depth = 0, tex_depth = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib_depth);
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &client_depth);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv_depth);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &proj_depth);
  glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &tex_depth);

  reset_drawable_state();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection_);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview_);
  ob3d::apply_standard_state(state);
  // The program the drawable names, if one is offered under that name now.
  program_provider *program = find_program(state.shader);
  if (program && !program->bind_program(*this)) program = nullptr;

  ob3d::send(d, "ob3d_draw");

  // The draw may have freed the program's object: unbind only what is still offered.
  if (program && find_program(state.shader) == program && make_current()) program->unbind_program(*this);

  if (!make_current()) return;
  // A draw that stopped between Begin and End leaves GL refusing every
  // call: a query fails silently there, which is how it shows.
  GLint probe = -1;
  glGetIntegerv(GL_MATRIX_MODE, &probe);
  if (probe == -1) glEnd();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  pop_matrix_stack(GL_TEXTURE, GL_TEXTURE_STACK_DEPTH, tex_depth);
  pop_matrix_stack(GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, proj_depth);
  pop_matrix_stack(GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, mv_depth);
  GLint now = 0;
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &now);
  for (; now > client_depth; --now) glPopClientAttrib();
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &now);
  // More pops than pushes (or pushes past the stack, silently dropped, and their pops) took
  // what the pass pushed: what the drawable changed stays for the next one. Said, not silent.
  if (now <= attrib_depth)
    error("zek.gl.render: %s: a drawable popped more GL attributes than it pushed; what it changed is not undone",
          name_->name);
  for (; now > attrib_depth; --now) glPopAttrib();
  glMatrixMode(GL_MODELVIEW);
  glUseProgram(0); // a program a script bound and left bound goes with its drawable
  reset_drawable_state();
  clear_gl_errors();
}

bool RenderContext::render() {
  if (closed_) return false;
  if (in_pass_) {
    error("zek.gl.render: %s: a render pass cannot start inside another", name_->name);
    return false;
  }
  if (!gl_ || !make_current()) return false;
  auto self = shared_from_this();
  in_pass_ = true;
  auto now = std::chrono::steady_clock::now();
  if (step_ > 0) {
    // From a rate, n / rate exactly: n steps added up would drift from it.
    time_ = rate_ > 0 ? double(frames_) / rate_ : double(frames_) * step_;
    dt_ = step_;
    fps_ = rate_ > 0 ? rate_ : 1 / step_;
  } else {
    time_ = std::chrono::duration<double>(now - started_).count();
    if (frames_ > 0) {
      dt_ = std::chrono::duration<double>(now - last_pass_).count();
      if (dt_ > 0) fps_ = fps_ > 0 ? fps_ + (1 / dt_ - fps_) * 0.1 : 1 / dt_;
    }
  }
  last_pass_ = now;
  // Counted from its start: the fifth draw reads frame 5, as it reads this pass's time.
  ++frames_;
  notify_drawables();
  if (!closed_ && make_current()) {
    if (!spares_.empty()) {
      // The last frames stay in their buffers for the reader; this pass draws into the oldest.
      color_buffer oldest = spares_.front();
      frame_reader_(oldest.texture);
      spares_.erase(spares_.begin());
      spares_.push_back({fbo_, color_tex_});
      fbo_ = oldest.fbo;
      color_tex_ = oldest.texture;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const float *e = settings_.erase_color;
    glClearColor(e[0], e[1], e[2], e[3]);
    glClearDepth(1.0);
    // The stencil is cleared with the depth: they share one buffer, and clearing the depth
    // alone must keep every stencil byte, which a software rasterizer does pixel by pixel
    // (a third of a frame's time at 1080p); a whole clear is a plain fill.
    glStencilMask(0xff);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    setup_view();
    clear_gl_errors();
    // Drawables made or freed by a script during the pass: the list is
    // taken once, and each entry checked again just before it draws.
    for (void *d : in_layer_order(ob3d::drawables_for(name_))) {
      if (closed_) break;
      ob3d::drawable_state state;
      if (!ob3d::read_state(d, &state) || state.drawto != name_ || !state.enable) continue;
      if (!make_current()) break;
      draw_drawable(state);
    }
    if (!closed_ && make_current()) glFinish();
  }
  in_pass_ = false;
  return !closed_;
}

std::vector<uint8_t> RenderContext::read_pixels() {
  std::vector<uint8_t> out;
  if (!gl_ || !make_current()) return out;
  size_t row = size_t(width_) * 4;
  std::vector<uint8_t> raw(row * size_t(height_));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glPopClientAttrib();
  // GL's rows run bottom up; image files run top down.
  out.resize(raw.size());
  for (int y = 0; y < height_; ++y)
    std::memcpy(out.data() + size_t(y) * row, raw.data() + size_t(height_ - 1 - y) * row, row);
  return out;
}

void RenderContext::read_bound_bgra(int w, int h, uint8_t *dst, size_t stride) {
  // Mesa can write the rows top down itself; elsewhere they are read bottom up
  // and turned over here.
  static const bool invert = [] {
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    return ext && std::strstr(ext, "GL_MESA_pack_invert") != nullptr;
  }();
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, int(stride / 4));
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  if (invert) glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dst);
  glPopClientAttrib();
  if (!invert) {
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h / 2; ++y) {
      uint8_t *a = dst + size_t(y) * stride, *b = dst + size_t(h - 1 - y) * stride;
      std::memcpy(row.data(), a, row.size());
      std::memcpy(a, b, row.size());
      std::memcpy(b, row.data(), row.size());
    }
  }
}

bool RenderContext::read_bgra(uint8_t *dst, size_t stride) {
  if (!gl_ || stride < size_t(width_) * 4 || stride % 4 || !make_current()) return false;
  GLint read_fbo = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  read_bound_bgra(width_, height_, dst, stride);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
  return true;
}

bool RenderContext::read_pixel(int x, int y, uint8_t rgba[4]) {
  if (!gl_ || x < 0 || y < 0 || x >= width_ || y >= height_ || !make_current()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPopClientAttrib();
  return true;
}

} // namespace tavo

extern "C" TAVO_API t_tavo_err zek_gl_drawinfo_setup(void *o, t_zek_gl_drawinfo *info) {
  if (!info) return TAVO_ERR_INVALID_PTR;
  std::memset(info, 0, sizeof *info);
  if (!o || !tavo_object_is_live(o)) return TAVO_ERR_INVALID_PTR;
  tavo::RenderContext *c = tavo::RenderContext::find(zek_ob3d_drawto(o));
  if (!c || !c->has_gl()) return TAVO_ERR_GENERIC;
  c->fill_drawinfo(info);
  return TAVO_ERR_NONE;
}
