// text.cpp: text drawn with FreeType: the zektor class "zek_gl_text" and its box
// "zek.gl.text CONTEXT".
//
// The text (UTF-8, lines broken at a newline or at the two characters \n) is laid out in
// pixels of its size and drawn as a drawable of its context: a pixel is 2 / (the context's
// height) world units, so under the context's ortho view it lands pixel for pixel. The
// first line's baseline runs through the drawable's origin; align moves each line's start
// to it (left), its middle (center) or its end (right). With a texture name the text is
// drawn into that named texture instead, as big as the text, whenever it changes.
//
// Glyphs live in one texture atlas per font and size, shared by every text object that
// uses them and freed with the last: rasterised once, when first needed.
#define GL_GLEXT_PROTOTYPES 1
#include "core/console.h"
#include "core/host.h"
#include "core/utf8.h"
#include "objects/gl_objects.h"
#include "video/ob3d_registry.h"
#include "video/render_context.h"
#include "host/zeklib.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace tavo::detail;
using tavo::RenderContext;

namespace {

constexpr const char *who = "zek.gl.text";
constexpr const char *default_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr size_t max_font_bytes = 64u << 20;
constexpr int atlas_side = 1024;

FT_Library freetype() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return lib;
}

struct glyph {
  bool ok = false;
  int width = 0, height = 0, left = 0, top = 0; // pixels; top is above the baseline
  float advance = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// One font at one size: its face and the texture its glyphs are packed into, row by row.
struct atlas {
  std::string key, bytes; // bytes: the font file, which the face reads from
  FT_Face face = nullptr;
  GLuint texture = 0;
  int size = 0, line_height = 0;
  int pen_x = 1, pen_y = 1, row_height = 0;
  bool full_reported = false;
  std::map<uint32_t, glyph> glyphs;
  int users = 0;

  ~atlas() {
    if (face) FT_Done_Face(face);
    if (texture) {
      tavo::shared_gl gl;
      if (gl.ok()) glDeleteTextures(1, &texture);
    }
  }
  const glyph &get(uint32_t code);
};

std::map<std::string, atlas *> &atlases() {
  static auto *m = new std::map<std::string, atlas *>;
  return *m;
}

const glyph &atlas::get(uint32_t code) {
  auto it = glyphs.find(code);
  if (it != glyphs.end()) return it->second;
  glyph &g = glyphs[code];
  if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) return g;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap &bm = slot->bitmap;
  g.advance = float(slot->advance.x) / 64.0f;
  g.width = int(bm.width);
  g.height = int(bm.rows);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.ok = true;
  if (g.width == 0 || g.height == 0) return g;
  if (pen_x + g.width + 1 > atlas_side) {
    pen_x = 1;
    pen_y += row_height + 1;
    row_height = 0;
  }
  if (g.width + 2 > atlas_side || pen_y + g.height + 1 > atlas_side) {
    if (!full_reported) console_error(format("%s: the glyphs of %s fill their texture: some are left out", who, key.c_str()));
    full_reported = true;
    g.width = g.height = 0;
    return g;
  }
  std::vector<uint8_t> rows(size_t(g.width) * size_t(g.height));
  for (int y = 0; y < g.height; y++)
    std::memcpy(rows.data() + size_t(y) * size_t(g.width), bm.buffer + ptrdiff_t(y) * bm.pitch, size_t(g.width));
  tavo::shared_gl gl;
  if (gl.ok()) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, pen_x, pen_y, g.width, g.height, GL_ALPHA, GL_UNSIGNED_BYTE, rows.data());
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  }
  // Row 0 of the bitmap is the glyph's top: v0 the top, v1 the bottom.
  g.u0 = float(pen_x) / atlas_side;
  g.v0 = float(pen_y) / atlas_side;
  g.u1 = float(pen_x + g.width) / atlas_side;
  g.v1 = float(pen_y + g.height) / atlas_side;
  pen_x += g.width + 1;
  row_height = std::max(row_height, g.height);
  return g;
}

// The atlas of a font file (found on the search path; "" the default) at a size, shared;
// nullptr (reported) when the file is no font.
atlas *take_atlas(const std::string &font, int size) {
  const std::string file = font.empty() ? default_font : font;
  std::string bytes;
  t_tavo_path path = 0;
  if (!tavo::read_found_file(who, file.c_str(), max_font_bytes, false, &bytes, &path)) return nullptr;
  std::string key = file + " at " + std::to_string(size);
  auto it = atlases().find(key);
  if (it != atlases().end() && it->second->bytes == bytes) {
    it->second->users++;
    return it->second;
  }
  auto a = std::make_unique<atlas>();
  a->key = key;
  a->bytes = std::move(bytes);
  a->size = size;
  if (!freetype() || FT_New_Memory_Face(freetype(), reinterpret_cast<const FT_Byte *>(a->bytes.data()),
                                        FT_Long(a->bytes.size()), 0, &a->face) != 0) {
    a->face = nullptr;
    console_error(format("%s: %s is not a font", who, font.empty() ? default_font : font.c_str()));
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(a->face, 0, FT_UInt(size)) != 0) {
    console_error(format("%s: %s has no size %d", who, file.c_str(), size));
    return nullptr;
  }
  a->line_height = int(a->face->size->metrics.height / 64);
  if (a->line_height <= 0) a->line_height = size;
  tavo::shared_gl gl;
  if (!gl.ok()) {
    console_error(format("%s: no OpenGL for the glyphs of %s", who, key.c_str()));
    return nullptr;
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGenTextures(1, &a->texture);
  glBindTexture(GL_TEXTURE_2D, a->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  std::vector<uint8_t> clear(size_t(atlas_side) * atlas_side, 0);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlas_side, atlas_side, 0, GL_ALPHA, GL_UNSIGNED_BYTE, clear.data());
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  // A font file changed under the same name replaces the old atlas for new users.
  if (it != atlases().end()) atlases().erase(it);
  a->users = 1;
  atlas *out = a.release();
  atlases()[key] = out;
  return out;
}

void give_back(atlas *a) {
  if (!a || --a->users > 0) return;
  auto it = atlases().find(a->key);
  if (it != atlases().end() && it->second == a) atlases().erase(it);
  delete a;
}

struct quad {
  float x0, y0, x1, y1; // pixels, y up, the first baseline at 0
  float u0, v0, u1, v1;
};

struct text_impl {
  atlas *font = nullptr;
  std::vector<quad> quads;
  float left = 0, bottom = 0, right = 0, top = 0; // the laid out text's box
  GLuint target = 0;                              // the named texture drawn into, if any
  symbol *target_name = nullptr;
};

struct text_rec {
  t_tavo_object ob;
  void *ob3d;
  symbol *text;
  symbol *font;              // "" for DejaVu Sans
  t_tavo_long size;          // pixels
  symbol *align;             // left, center, right
  symbol *texture;           // "" to draw in the pass
  t_tavo_long width, height; // the laid out text in pixels (read only)
  text_impl *impl;
};

t_tavo_class *text_class;

// Lays the text out again and, with a texture, draws it there.
void layout(text_rec *x);

void draw_quads(const text_impl &t, float unit) {
  glBegin(GL_QUADS);
  for (const quad &q : t.quads) {
    glTexCoord2f(q.u0, q.v1);
    glVertex2f(q.x0 * unit, q.y0 * unit);
    glTexCoord2f(q.u1, q.v1);
    glVertex2f(q.x1 * unit, q.y0 * unit);
    glTexCoord2f(q.u1, q.v0);
    glVertex2f(q.x1 * unit, q.y1 * unit);
    glTexCoord2f(q.u0, q.v0);
    glVertex2f(q.x0 * unit, q.y1 * unit);
  }
  glEnd();
}

// Glyphs are coverage in alpha: drawn blended in the current colour.
void with_atlas(const text_impl &t, void (*draw)(const text_impl &, float), float unit) {
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, t.font->texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  draw(t, unit);
  glPopAttrib();
}

// The text into its named texture: as big as the text, transparent around the glyphs.
void render_to_texture(text_rec *x) {
  text_impl &t = *x->impl;
  int w = int(std::ceil(t.right - t.left)), h = int(std::ceil(t.top - t.bottom));
  if (t.target_name && t.target) tavo::forget_named_texture(t.target_name, t.target);
  tavo::shared_gl gl;
  if (!gl.ok()) return;
  if (t.target && t.target_name != x->texture) {
    glDeleteTextures(1, &t.target);
    t.target = 0;
  }
  t.target_name = x->texture;
  if (w < 1 || h < 1 || !t.font) return;
  GLint bound_tex = 0, bound_fbo = 0, viewport[4];
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_tex);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound_fbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (!t.target) glGenTextures(1, &t.target);
  glBindTexture(GL_TEXTURE_2D, t.target);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.target, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(t.left, t.left + w, t.bottom, t.bottom + h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    tavo::ob3d::drawable_state state;
    if (tavo::ob3d::read_state(x, &state)) glColor4fv(state.color);
    else glColor4f(1, 1, 1, 1);
    with_atlas(t, draw_quads, 1);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound_fbo));
  glDeleteFramebuffers(1, &fbo);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound_tex));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  tavo::set_named_texture(x->texture, t.target);
}

void layout(text_rec *x) {
  text_impl &t = *x->impl;
  t.quads.clear();
  t.left = t.bottom = t.right = t.top = 0;
  if (t.font) {
    // Lines at newlines and at "\n" written out.
    std::vector<std::string> lines(1);
    const std::string s = x->text->name;
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '\n' || (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n')) {
        if (s[i] == '\\') i++;
        lines.emplace_back();
      } else {
        lines.back() += s[i];
      }
    }
    const char *a = x->align->name;
    float shift_of = std::strcmp(a, "center") == 0 ? 0.5f : std::strcmp(a, "right") == 0 ? 1.0f
                                                                                         : 0.0f;
    bool first = true;
    for (size_t n = 0; n < lines.size(); n++) {
      float baseline = -float(n) * float(t.font->line_height), pen = 0;
      size_t start = t.quads.size();
      for (size_t i = 0; i < lines[n].size();) {
        const glyph &g = t.font->get(tavo::utf8_next(lines[n], &i));
        if (g.ok && g.width > 0)
          t.quads.push_back({pen + float(g.left), baseline + float(g.top - g.height), pen + float(g.left + g.width),
                             baseline + float(g.top), g.u0, g.v0, g.u1, g.v1});
        pen += g.advance;
      }
      float shift = -pen * shift_of;
      for (size_t q = start; q < t.quads.size(); q++) {
        t.quads[q].x0 += shift;
        t.quads[q].x1 += shift;
      }
      // The box: every line's advance and its full height, so that lines keep their place.
      FT_Size_Metrics &m = t.font->face->size->metrics;
      float asc = float(m.ascender) / 64.0f, desc = float(m.descender) / 64.0f;
      float l = shift, r = shift + pen, b = baseline + desc, tp = baseline + asc;
      if (first) {
        t.left = l, t.right = r, t.bottom = b, t.top = tp;
        first = false;
      } else {
        t.left = std::min(t.left, l), t.right = std::max(t.right, r);
        t.bottom = std::min(t.bottom, b), t.top = std::max(t.top, tp);
      }
    }
  }
  x->width = t_tavo_long(std::ceil(t.right - t.left));
  x->height = t_tavo_long(std::ceil(t.top - t.bottom));
  if (*x->texture->name) render_to_texture(x);
}

void *text_new(symbol *dest) {
  auto *x = (text_rec *)zek_object_alloc(text_class);
  if (!x) return nullptr;
  x->impl = new (std::nothrow) text_impl;
  if (!x->impl) {
    zek_object_free(x);
    return nullptr;
  }
  x->text = x->font = x->texture = gensym("");
  x->align = gensym("left");
  x->size = 32;
  zek_ob3d_new(x, dest && *dest->name ? dest : _zek_sym_nothing);
  x->impl->font = take_atlas("", int(x->size));
  return x;
}

void text_free(text_rec *x) {
  text_impl *t = x->impl;
  if (!t) return;
  if (t->target) {
    tavo::forget_named_texture(t->target_name, t->target);
    tavo::shared_gl gl;
    if (gl.ok()) glDeleteTextures(1, &t->target);
  }
  give_back(t->font);
  delete t;
  x->impl = nullptr;
  zek_ob3d_free(x);
}

void text_draw(text_rec *x) {
  text_impl *t = x->impl;
  if (!t || !t->font || t->quads.empty() || *x->texture->name) return;
  RenderContext *c = tavo::drawing_context();
  if (!c || c->height() < 1) return;
  with_atlas(*t, draw_quads, 2.0f / float(c->height()));
}

// text WORDS...: the words joined by blanks (a script gives one string with its newlines).
t_tavo_err text_set(text_rec *x, void *, long ac, atom *av) {
  std::string s;
  for (long i = 0; i < ac; i++) {
    if (i) s += ' ';
    s += tavo::atom_to_text(av[i]);
  }
  x->text = gensym(s.c_str());
  if (x->impl) layout(x);
  return TAVO_ERR_NONE;
}

// Font and size change together: the old atlas stays until the new one is had.
bool change_font(text_rec *x, symbol *font, t_tavo_long size) {
  atlas *a = take_atlas(font->name, int(size));
  if (!a) return false;
  give_back(x->impl->font);
  x->impl->font = a;
  x->font = font;
  x->size = size;
  layout(x);
  return true;
}

t_tavo_err font_set(text_rec *x, void *, long ac, atom *av) {
  if (ac < 1 || av->type != TAVO_SYM) {
    console_error(format("%s: font needs a font file's name", who));
    return TAVO_ERR_GENERIC;
  }
  return x->impl && change_font(x, av->value.as_sym, x->size) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_tavo_err size_set(text_rec *x, void *, long ac, atom *av) {
  t_tavo_long size = ac > 0 && (av->type == TAVO_LONG || av->type == TAVO_FLOAT) ? tavo_atom_getlong(av) : 0;
  if (size < 1 || size > 512) {
    console_error(format("%s: size is in pixels, 1 to 512", who));
    return TAVO_ERR_GENERIC;
  }
  return x->impl && change_font(x, x->font, size) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

t_tavo_err align_set(text_rec *x, void *, long ac, atom *av) {
  symbol *a = ac > 0 && av->type == TAVO_SYM ? av->value.as_sym : nullptr;
  if (!a || (a != gensym("left") && a != gensym("center") && a != gensym("right"))) {
    console_error(format("%s: align is left, center or right", who));
    return TAVO_ERR_GENERIC;
  }
  x->align = a;
  if (x->impl) layout(x);
  return TAVO_ERR_NONE;
}

t_tavo_err texture_set(text_rec *x, void *, long ac, atom *av) {
  if (ac < 1 || av->type != TAVO_SYM) return TAVO_ERR_GENERIC;
  x->texture = av->value.as_sym;
  text_impl *t = x->impl;
  if (t && !*x->texture->name && t->target) {
    tavo::forget_named_texture(t->target_name, t->target);
    tavo::shared_gl gl;
    if (gl.ok()) glDeleteTextures(1, &t->target);
    t->target = 0;
  }
  if (t) layout(x);
  return TAVO_ERR_NONE;
}

t_tavo_err read_only(text_rec *, void *, long, atom *) {
  console_error(format("%s: width and height are read-only", who));
  return TAVO_ERR_GENERIC;
}

void setup_text_class() {
  if (text_class) return;
  text_class = zek_class_new("zek_gl_text", TAVO_METHOD(text_new), TAVO_METHOD(text_free), (long)sizeof(text_rec), 0);
  t_tavo_class *c = text_class;
  zek_ob3d_setup(c, (long)offsetof(text_rec, ob3d), ZEK_OB3D_FLAGS_NONE);
  zek_class_addmethod(c, TAVO_METHOD(text_draw), "ob3d_draw", TAVO_PRIVATE, 0);
  tavo::add_offset_attr(c, "text", _zek_sym_symbol, TAVO_METHOD(text_set), offsetof(text_rec, text));
  tavo::add_offset_attr(c, "font", _zek_sym_symbol, TAVO_METHOD(font_set), offsetof(text_rec, font));
  tavo::add_offset_attr(c, "size", _zek_sym_long, TAVO_METHOD(size_set), offsetof(text_rec, size));
  tavo::add_offset_attr(c, "align", _zek_sym_symbol, TAVO_METHOD(align_set), offsetof(text_rec, align));
  tavo::add_offset_attr(c, "texture", _zek_sym_symbol, TAVO_METHOD(texture_set), offsetof(text_rec, texture));
  tavo::add_offset_attr(c, "width", _zek_sym_long, TAVO_METHOD(read_only), offsetof(text_rec, width));
  tavo::add_offset_attr(c, "height", _zek_sym_long, TAVO_METHOD(read_only), offsetof(text_rec, height));
  zek_class_register(c);
}

struct offer_at_load {
  offer_at_load() { tavo::offer_gl_object("zek.gl.text", "zek_gl_text", setup_text_class); }
} offer_at_load_instance;

} // namespace
