// render_helpers.cpp: capabilities, named captures and textures, point conversions and the
// drawable brackets of the render context (zek_render.h).
#define GL_GLEXT_PROTOTYPES 1
#include "video/ob3d_registry.h"
#include "video/render_context.h"
#include "video/render_egl.h"
#include "host/zek_math.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

// Reads what a GL context can do, keeps named captures and textures, converts points between world
// and screen, and brackets a drawable's own drawing with saved GL state. The C functions at the
// end resolve a drawinfo or an object to its RenderContext and pass the work on to it. Captures
// and draw brackets nest: each pushes GL state when it begins and pops it when it ends, and the
// ends must come in reverse order of the begins. The list of open brackets and the table of named
// textures are shared by all contexts, while captures and bound units belong to one.
static_assert(offsetof(t_zek_gl_support, depth_bits) == 52);
// These offsets pin the record's memory layout: moving a field, or changing the size of one before
// it, stops the build here.
static_assert(offsetof(t_zek_gl_support, texture_units) == 80);
static_assert(offsetof(t_zek_gl_support, fbo) == 196);
static_assert(offsetof(t_zek_gl_support, fragment_program_nv_version) == 264);
static_assert(offsetof(t_zek_gl_support, version_major) == 272);
static_assert(offsetof(t_zek_gl_support, version_release) == 280);

namespace tavo {

namespace {

// The extensions of the current context, read once per read of the capabilities.
std::set<std::string> extensions() {
  std::set<std::string> out;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i)
    if (const char *e = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(i)))) out.insert(e);
  return out;
}

// GL leaves the variable untouched when it rejects a query, so an unknown name reads as 0.
GLint get_int(GLenum pname) {
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v;
}

// Room on GL's stack of pushed attributes (and, with modelview, on the modelview matrix stack)
// for one more push; none is reported under what. A push that does not fit fails without a
// word, and the pop that matches it would take what the render pass pushed.
bool room_to_push(bool modelview, const char *what) {
  bool attribs = get_int(GL_ATTRIB_STACK_DEPTH) < get_int(GL_MAX_ATTRIB_STACK_DEPTH);
  bool matrices = !modelview || get_int(GL_MODELVIEW_STACK_DEPTH) < get_int(GL_MAX_MODELVIEW_STACK_DEPTH);
  if (attribs && matrices) return true;
  error("zek.gl.render: %s nested deeper than GL's %s stack allows (%d)", what, attribs ? "modelview matrix" : "attribute",
        (int)get_int(attribs ? GL_MAX_MODELVIEW_STACK_DEPTH : GL_MAX_ATTRIB_STACK_DEPTH));
  return false;
}

// The context a point conversion or a capability read is about.
RenderContext *context_for(void *o) {
  // A render box answers for itself and a drawable for the context its drawto names. Anything
  // else, a null or dead object included, falls through to the context that is current in EGL,
  // then to the oldest one; the result is nullptr only when no context exists.
  if (o && tavo_object_is_live(o)) {
    if (RenderContext *c = RenderContext::of(o)) return c;
    if (ob3d::is_drawable(o))
      if (RenderContext *c = RenderContext::find(zek_ob3d_drawto(o))) return c;
  }
  EGLContext current = eglGetCurrentContext();
  std::vector<RenderContext *> all = RenderContext::all();
  for (RenderContext *c : all)
    if (c->gl_context() == current) return c;
  return all.empty() ? nullptr : all.front();
}

RenderContext *context_of(const t_zek_gl_drawinfo *info) {
  // A record that is not marked live gives nullptr before its context pointer is looked at, and
  // the C functions turn that into an error or a zero.
  if (!info || !info->live) return nullptr;
  return RenderContext::of(info->context);
}

// The drawables whose draw_begin waits for its draw_end, innermost last: a draw_end without
// its begin would pop what the render pass pushed around the drawable.
std::vector<void *> &open_brackets() {
  // Allocated once and never freed, so it outlives the destructors of other statics.
  static auto *v = new std::vector<void *>;
  return *v;
}

// Searches the registered drawables for the one that owns this ob3d. The pointer is only compared,
// so an unknown one gives nullptr without being read.
void *object_of_ob3d(void *ob3d) {
  if (!ob3d) return nullptr;
  for (void *o : ob3d::drawables())
    if (zek_ob3d_get(o) == ob3d) return o;
  return nullptr;
}

} // namespace

// ---- capabilities ---------------------------------------------------------------

void RenderContext::read_support() {
  // Filled in a local record and stored at the end, so support_ changes in one step.
  t_zek_gl_support s{};
  std::set<std::string> ext = extensions();
  s.version_major = get_int(GL_MAJOR_VERSION);
  s.version_minor = get_int(GL_MINOR_VERSION);
  // "4.5 (Compatibility Profile) Mesa 22.3.6": a release number is a third leading number.
  const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  int major = 0, minor = 0, release = 0;
  // All three numbers have to match: "4.5 (Compatibility..." yields two and leaves the release at
  // 0, while "4.6.0 ..." yields three.
  if (v && std::sscanf(v, "%d.%d.%d", &major, &minor, &release) == 3) s.version_release = release;
  // Version 4.5 becomes 45, the form of the core_version arguments below. The default of 1000 is
  // out of reach, so features without a core version count by extension alone.
  const int version = s.version_major * 10 + s.version_minor;
  // A feature the context's version has in its core counts as well as its extension.
  auto has = [&](const char *name, int core_version = 1000) {
    return (ext.count(name) || version >= core_version) ? 1 : 0;
  };
  auto has_any = [&](std::initializer_list<const char *> names) {
    for (const char *n : names)
      if (ext.count(n)) return 1;
    return 0;
  };
  s.color_buffer_float = has("GL_ARB_color_buffer_float", 30);
  s.color_float_pixels = 0; // the context's own buffer is RGBA8
  // The bit counts describe the framebuffer bound for drawing at this moment, so the binding
  // decides what is recorded.
  s.color_red_bits = get_int(GL_RED_BITS);
  s.color_green_bits = get_int(GL_GREEN_BITS);
  s.color_blue_bits = get_int(GL_BLUE_BITS);
  s.color_alpha_bits = get_int(GL_ALPHA_BITS);
  s.color_index_bits = get_int(GL_INDEX_BITS);
  s.accum_red_bits = get_int(GL_ACCUM_RED_BITS);
  s.accum_green_bits = get_int(GL_ACCUM_GREEN_BITS);
  s.accum_blue_bits = get_int(GL_ACCUM_BLUE_BITS);
  s.accum_alpha_bits = get_int(GL_ACCUM_ALPHA_BITS);
  s.stencil_bits = get_int(GL_STENCIL_BITS);
  s.depth_bits = get_int(GL_DEPTH_BITS);
  s.aux_buffers = get_int(GL_AUX_BUFFERS);
  s.multitexture = has("GL_ARB_multitexture", 13);
  s.multisample = has("GL_ARB_multisample", 13);
  s.multisample_buffers = get_int(GL_SAMPLE_BUFFERS);
  s.multisample_samples = get_int(GL_MAX_SAMPLES);
  s.light_count = get_int(GL_MAX_LIGHTS);
  s.texture_units = get_int(GL_MAX_TEXTURE_UNITS);
  s.texture_max_size = get_int(GL_MAX_TEXTURE_SIZE);
  s.texture_3d = has("GL_EXT_texture3D", 12);
  s.texture_cubemap = has("GL_ARB_texture_cube_map", 13);
  s.texture_depth = has("GL_ARB_depth_texture", 14);
  s.texture_shadow = has("GL_ARB_shadow", 14);
  s.texture_float = has("GL_ARB_texture_float", 30);
  s.texture_env = 1; // fixed-function texture environments are in every version
  s.texture_env_add = has("GL_ARB_texture_env_add", 13);
  s.texture_env_combine = has("GL_ARB_texture_env_combine", 13);
  s.texture_env_crossbar = has("GL_ARB_texture_env_crossbar", 14);
  s.texture_env_dot3 = has("GL_ARB_texture_env_dot3", 13);
  s.texture_env_target = GL_TEXTURE_ENV;
  s.texture_border_clamp = has("GL_ARB_texture_border_clamp", 13);
  s.texture_mirrored_repeat = has("GL_ARB_texture_mirrored_repeat", 14);
  s.texture_anisotropic = has_any({"GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_filter_anisotropic"});
  if (s.texture_anisotropic) {
    GLfloat a = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
    s.texture_max_anisotropy = GLint(a);
  }
  s.texture_rect = has_any({"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}) |
                   (version >= 31 ? 1 : 0);
  s.texture_rect_target = s.texture_rect ? GL_TEXTURE_RECTANGLE : 0;
  s.texture_rect_uniform = 0; // rectangle textures take texel coordinates
  s.texture_compression = has("GL_ARB_texture_compression", 13);
  s.texture_compression_s3tc = has("GL_EXT_texture_compression_s3tc");
  s.texture_compression_vtc = has("GL_NV_texture_compression_vtc");
  s.texture_range = has("GL_APPLE_texture_range");
  s.client_storage = has("GL_APPLE_client_storage");
  s.pixel_float16 = has_any({"GL_ARB_half_float_pixel", "GL_NV_half_float"}) | (version >= 30 ? 1 : 0);
  s.pixel_float32 = s.texture_float;
  s.pixel_float_target = 0; // float pixels are the core's, no vendor's
  s.pbo = has("GL_ARB_pixel_buffer_object", 21);
  s.fbo = has_any({"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object"}) | (version >= 30 ? 1 : 0);
  // Captures render into framebuffer objects; this host makes no pbuffers.
  s.pbuffer = s.pbuffer_float = s.pbuffer_float_target = 0;
  s.pbuffer_rtt = s.pbuffer_rtt_rect = s.pbuffer_rtt_rect_target = s.pbuffer_rtt_depth = 0;
  s.shader_objects_glsl_arb = has("GL_ARB_shader_objects", 20);
  s.vertex_shader_glsl_arb = has("GL_ARB_vertex_shader", 20);
  s.fragment_shader_glsl_arb = has("GL_ARB_fragment_shader", 20);
  s.shading_language_support_glsl_arb = has("GL_ARB_shading_language_100", 20);
  s.vertex_program_arb = has("GL_ARB_vertex_program");
  s.fragment_program_arb = has("GL_ARB_fragment_program");
  s.vertex_program_nv = has("GL_NV_vertex_program");
  // Takes the highest generation found: 3, then 2, then the flag just set, which gives 1 for the
  // plain extension and 0 for none.
  s.vertex_program_nv_version = has("GL_NV_vertex_program3") ? 3 : has("GL_NV_vertex_program2") ? 2
                                                                                                : s.vertex_program_nv;
  s.fragment_program_nv = has("GL_NV_fragment_program");
  s.fragment_program_nv_version = has("GL_NV_fragment_program2") ? 2 : s.fragment_program_nv;
  // Drains the errors that rejected queries left behind; otherwise the next glGetError elsewhere
  // would report them.
  while (glGetError() != GL_NO_ERROR) {
  }
  s.initialized = 1;
  support_ = s;
}

// ---- captures and textures ----------------------------------------------------------

void RenderContext::delete_captures() {
  // GL names are freed through the current context, so this one, or one sharing with it, must be
  // current. The stack goes too, since its names refer to entries of the map.
  for (auto &[name, c] : captures_) {
    if (c.fbo) glDeleteFramebuffers(1, &c.fbo);
    if (c.depth) glDeleteRenderbuffers(1, &c.depth);
    if (c.texture) glDeleteTextures(1, &c.texture);
  }
  captures_.clear();
  capture_stack_.clear();
}

void RenderContext::reset_drawable_state() {
  // Only the records are dropped; no GL state is popped or unbound here. The open brackets are
  // cleared for all contexts, as the list is shared.
  capture_stack_.clear();
  bound_units_ = 0;
  open_brackets().clear();
}

bool RenderContext::begin_capture(symbol *name) {
  if (!name || !gl_ || !make_current()) return false;
  // Tested before anything is created or bound, so a refusal leaves GL and the captures as they
  // were. One free level is enough, because the two pushes below are not open together.
  if (!room_to_push(false, "begincapture")) return false;
  capture &c = captures_[name];
  // A capture keeps its buffers for the next use of the name. Once the context goes from 640x480
  // to 800x600, the old set is freed and rebuilt at the new size.
  if (c.texture && (c.width != width_ || c.height != height_)) {
    glDeleteFramebuffers(1, &c.fbo);
    glDeleteRenderbuffers(1, &c.depth);
    glDeleteTextures(1, &c.texture);
    c = capture{};
  }
  if (!c.texture) {
    // The caller's 2D texture binding is put back after the new texture is set up, so a capture
    // begun in mid-drawing does not change it.
    GLint old_tex = get_int(GL_TEXTURE_BINDING_2D);
    glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(old_tex));
    glGenRenderbuffers(1, &c.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, c.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &c.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, c.depth);
    c.width = width_;
    c.height = height_;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error("zek.gl.render: %s: cannot capture into %s", name_->name, name->name);
      glDeleteFramebuffers(1, &c.fbo);
      glDeleteRenderbuffers(1, &c.depth);
      glDeleteTextures(1, &c.texture);
      // Erasing the entry lets the next begin_capture try afresh instead of finding a half-made
      // one. The reference c is dead from here on.
      captures_.erase(name);
      glBindFramebuffer(GL_FRAMEBUFFER, capture_stack_.empty() ? fbo_ : captures_[capture_stack_.back()].fbo);
      return false;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
  // A clear obeys the scissor test and the write masks, so a drawable's settings could leave old
  // pixels behind. They are overridden for the clear alone and come back with the pop.
  glPushAttrib(GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
  glViewport(0, 0, c.width, c.height);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  const float *e = settings_.erase_color;
  glClearColor(e[0], e[1], e[2], e[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPopAttrib();
  // This push stays open until end_capture pops it, restoring the viewport of whatever was being
  // drawn into before.
  glPushAttrib(GL_VIEWPORT_BIT);
  glViewport(0, 0, c.width, c.height);
  capture_stack_.push_back(name);
  return true;
}

bool RenderContext::end_capture(symbol *name) {
  // Only the innermost capture may end: with A and then B open, ending A is refused until B has
  // ended. Popping out of order would restore the wrong viewport and framebuffer.
  if (capture_stack_.empty() || capture_stack_.back() != name || !make_current()) {
    error("zek.gl.render: %s: endcapture %s without its begincapture", name_->name,
          name ? name->name : "");
    return false;
  }
  capture_stack_.pop_back();
  glPopAttrib();
  // The attribute stack does not hold the framebuffer binding, so it is set by hand: ending B
  // inside A goes back to A's buffer, ending A to the context's own.
  glBindFramebuffer(GL_FRAMEBUFFER, capture_stack_.empty() ? fbo_ : captures_[capture_stack_.back()].fbo);
  return true;
}

unsigned RenderContext::capture_texture(symbol *name) const {
  auto it = captures_.find(name);
  return it == captures_.end() ? 0 : it->second.texture;
}

namespace {
std::map<symbol *, unsigned> &named_textures() {
  static auto *m = new std::map<symbol *, unsigned>;
  return *m;
}
} // namespace

void set_named_texture(symbol *name, unsigned texture) {
  if (name) named_textures()[name] = texture;
}

// If a name went from texture 5 to texture 7, forgetting 5 leaves the entry for 7 alone. The GL
// texture itself is not deleted.
void forget_named_texture(symbol *name, unsigned texture) {
  auto it = named_textures().find(name);
  if (it != named_textures().end() && it->second == texture) named_textures().erase(it);
}

unsigned named_texture(symbol *name) {
  auto it = named_textures().find(name);
  return it == named_textures().end() ? 0 : it->second;
}

bool RenderContext::bind_texture(symbol *name, long unit) {
  // The limit of 32 comes from bound_units_, which has one bit per unit; a larger shift would be
  // undefined. Before read_support has run texture_units is 0, so every unit is refused.
  if (unit < 0 || unit >= support_.texture_units || unit >= 32) {
    error("zek.gl.render: texture unit %ld is out of range", unit);
    return false;
  }
  // This context's captures first; the others' textures are shared with it.
  unsigned tex = capture_texture(name);
  for (RenderContext *c : all())
    if (!tex) tex = c->capture_texture(name);
  if (!tex) tex = named_texture(name);
  if (!tex) {
    error("zek.gl.render: no texture named %s", name ? name->name : "");
    return false;
  }
  if (!make_current()) return false;
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Unit 0 is made active again so that texture calls which do not choose a unit keep acting on
  // it.
  glActiveTexture(GL_TEXTURE0);
  bound_units_ |= 1u << unit;
  return true;
}

// The name is ignored: whatever 2D texture the unit holds is unbound. Failures return false
// without a message.
bool RenderContext::unbind_texture(symbol *, long unit) {
  if (unit < 0 || unit >= support_.texture_units || unit >= 32 || !make_current()) return false;
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  bound_units_ &= ~(1u << unit);
  return true;
}

long RenderContext::active_textures() const {
  long n = 0;
  // Each turn clears the lowest set bit: units 1 and 3 give binary 1010, then 1000, then 0, a
  // count of 2. Binding a unit twice counts once.
  for (uint32_t m = bound_units_; m; m &= m - 1) ++n;
  return n;
}

} // namespace tavo

using tavo::RenderContext;

namespace tavo::ob3d {

// Multiplies onto the current matrix, so the caller has to save it first. Vertices are scaled,
// then rotated, then moved: (1,0,0) with scale 2, 90 degrees about z and position (5,0,0) ends at
// (5,2,0). Reversing the calls would scale and turn the position as well.
void apply_standard_state(const drawable_state &s) {
  glTranslatef(s.position[0], s.position[1], s.position[2]);
  if (s.rotate[0] != 0) glRotatef(s.rotate[0], s.rotate[1], s.rotate[2], s.rotate[3]);
  glScalef(s.scale[0], s.scale[1], s.scale[2]);
  glColor4f(s.color[0], s.color[1], s.color[2], s.color[3]);
  if (s.blend_enable) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  if (s.depth_enable)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

} // namespace tavo::ob3d

extern "C" {

t_zek_gl_support *zek_gl_get_support(void) {
  // A copy, so that a caller holding the pointer never reads a freed context.
  static t_zek_gl_support record{};
  tavo::GlDisplay *d = tavo::GlDisplay::get();
  // Uses the tracked context to avoid asking EGL on each call. With none of ours tracked the
  // record is all zeros, initialized included. The next call overwrites the record.
  EGLContext ctx = d ? d->tracked_current() : EGL_NO_CONTEXT;
  RenderContext *c = ctx != EGL_NO_CONTEXT ? RenderContext::with_gl(ctx) : nullptr;
  if (c) record = c->support();
  else record = t_zek_gl_support{};
  return &record;
}

long zek_gl_drawinfo_active_textures(t_zek_gl_drawinfo *info) {
  RenderContext *c = tavo::context_of(info);
  return c ? c->active_textures() : 0;
}

t_tavo_err zek_gl_bindtexture(t_zek_gl_drawinfo *info, symbol *name, long unit) {
  RenderContext *c = tavo::context_of(info);
  return c && c->bind_texture(name, unit) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_tavo_err zek_gl_unbindtexture(t_zek_gl_drawinfo *info, symbol *name, long unit) {
  RenderContext *c = tavo::context_of(info);
  return c && c->unbind_texture(name, unit) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_tavo_err zek_gl_begincapture(t_zek_gl_drawinfo *info, symbol *name, long) {
  RenderContext *c = tavo::context_of(info);
  return c && c->begin_capture(name) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_tavo_err zek_gl_endcapture(t_zek_gl_drawinfo *info, symbol *name, long) {
  RenderContext *c = tavo::context_of(info);
  return c && c->end_capture(name) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

// Multiplies by the view and projection, divides by w and maps -1..1 to pixels, with y counted
// down from the top. At 640x480 a divided x and y of 0, 0 give 320, 240, and 1, 1 give 640, 0.
// Depth comes out as 0 at the near plane and 1 at the far one. As out is zeroed first, in must be
// a different array.
t_tavo_err zek_gl_worldtoscreen(void *o, const float *in, float *out) {
  if (!in || !out) return TAVO_ERR_INVALID_PTR;
  out[0] = out[1] = out[2] = 0;
  RenderContext *c = tavo::context_for(o);
  if (!c) return TAVO_ERR_GENERIC;
  float p[16], v[16], pv[16];
  c->view_matrices(p, v);
  zek_mat4_mult(pv, p, v);
  const float world[4] = {in[0], in[1], in[2], 1};
  float clip[4];
  zek_mat4_mult_vec4(clip, pv, world);
  // A w of 0 means the point lies in the plane of the eye and has no place on the screen; out
  // stays zero.
  if (clip[3] == 0 || !std::isfinite(clip[3])) return TAVO_ERR_GENERIC;
  out[0] = (clip[0] / clip[3] + 1) * 0.5f * float(c->width());
  out[1] = (1 - clip[1] / clip[3]) * 0.5f * float(c->height());
  out[2] = (clip[2] / clip[3] + 1) * 0.5f;
  return TAVO_ERR_NONE;
}

// The reverse of zek_gl_worldtoscreen, with the same top-left origin and 0..1 depth; in and out
// must again be separate arrays. At 640x480 the input 320, 240, 0.5 becomes 0, 0, 0 before the
// inverse matrix is applied.
t_tavo_err zek_gl_screentoworld(void *o, const float *in, float *out) {
  if (!in || !out) return TAVO_ERR_INVALID_PTR;
  out[0] = out[1] = out[2] = 0;
  RenderContext *c = tavo::context_for(o);
  if (!c) return TAVO_ERR_GENERIC;
  float p[16], v[16], pv[16], inv[16];
  c->view_matrices(p, v);
  zek_mat4_mult(pv, p, v);
  zek_mat4_get_inverse(inv, pv);
  const float ndc[4] = {2 * in[0] / float(c->width()) - 1, 1 - 2 * in[1] / float(c->height()), 2 * in[2] - 1, 1};
  float world[4];
  zek_mat4_mult_vec4(world, inv, ndc);
  if (world[3] == 0 || !std::isfinite(world[3])) return TAVO_ERR_GENERIC;
  // Undoing a perspective projection leaves a w other than 1, so the division is needed to get a
  // world position.
  for (int i = 0; i < 3; ++i) out[i] = world[i] / world[3];
  return TAVO_ERR_NONE;
}

// Both checks come before the first push, so an error return leaves nothing to undo and must not
// be followed by draw_end. The attributes are saved before the matrix mode changes, which lets
// draw_end restore the caller's mode, colour, blending and depth test.
t_tavo_err ob3d_draw_begin(void *ob3d, long) {
  tavo::ob3d::drawable_state s;
  void *o = tavo::object_of_ob3d(ob3d);
  if (!o || !tavo::ob3d::read_state(o, &s)) return TAVO_ERR_INVALID_PTR;
  if (!tavo::room_to_push(true, "draw_begin")) return TAVO_ERR_GENERIC;
  tavo::open_brackets().push_back(ob3d);
  glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TRANSFORM_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  tavo::ob3d::apply_standard_state(s);
  return TAVO_ERR_NONE;
}

t_tavo_err ob3d_draw_end(void *ob3d, long) {
  if (!tavo::object_of_ob3d(ob3d)) return TAVO_ERR_INVALID_PTR;
  std::vector<void *> &open = tavo::open_brackets();
  // Brackets close innermost first; a mismatch is reported before any pop, so the stacks stay as
  // they were.
  if (open.empty() || open.back() != ob3d) {
    error("zek.gl.render: draw_end without its draw_begin");
    return TAVO_ERR_GENERIC;
  }
  open.pop_back();
  // The drawing in between may have left another matrix mode, and glPopMatrix acts on whichever
  // stack is selected.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib(); // brings back the matrix mode of draw_begin's caller too
  return TAVO_ERR_NONE;
}

} // extern "C"
