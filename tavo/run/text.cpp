// text.cpp: FreeType glyphs laid out in lines on a panel.
#include "run/text.h"
#include "core/utf8.h"

#ifdef TAVO_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <unistd.h>

#include <algorithm>

namespace tavo::run {

// Lays out UTF-8 text and paints it into an RGBA image. open has to succeed before render yields
// anything: it starts FreeType and keeps the first candidate font that loads. render first records
// a position for each glyph to learn the image's size, then draws the glyphs into the allocated
// pixels. Built without FreeType, open reports failure and render returns an empty image.
std::vector<std::string> font_candidates() {
  return {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
}

#ifndef TAVO_HAVE_FREETYPE
struct text_renderer::impl {};
text_renderer::text_renderer() : p_(std::make_unique<impl>()) {}
text_renderer::~text_renderer() = default;
bool text_renderer::open(int, std::string *why) {
  *why = "this tavo-run was built without FreeType";
  return false;
}
text_image text_renderer::render(const std::string &, int) { return {}; }
#else
struct text_renderer::impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  int size = 16;
  ~impl() {
    // The face goes first: closing the library also destroys the faces still open in it.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

text_renderer::text_renderer() : p_(std::make_unique<impl>()) {}
text_renderer::~text_renderer() = default;

bool text_renderer::open(int pixel_size, std::string *why) {
  if (FT_Init_FreeType(&p_->lib) != 0) {
    *why = "FreeType did not start";
    return false;
  }
  for (const std::string &f : font_candidates()) {
    if (access(f.c_str(), R_OK) != 0) continue;
    if (FT_New_Face(p_->lib, f.c_str(), 0, &p_->face) == 0) break;
    // Keeps the null test after the loop a true sign that no candidate loaded.
    p_->face = nullptr;
  }
  if (!p_->face) {
    *why = "no DejaVu font found (install fonts-dejavu-core)";
    return false;
  }
  p_->size = std::max(6, pixel_size);
  FT_Set_Pixel_Sizes(p_->face, 0, FT_UInt(p_->size));
  return true;
}

text_image text_renderer::render(const std::string &text, int max_width) {
  text_image img;
  if (!p_->face || text.empty()) return img;
  FT_Face face = p_->face;
  const int pad = p_->size / 2;
  const int line_h = int(face->size->metrics.height >> 6);
  const int ascent = int(face->size->metrics.ascender >> 6);
  // At size 16 and max_width 640, pad is 8 and wrap is 624. A narrow window still gets lines of
  // four sizes; what sticks out is clipped when drawn.
  const int wrap = std::max(p_->size * 4, max_width - 2 * pad);

  // Lay out: pen positions of every glyph, lines wrapped at wrap pixels.
  struct placed {
    uint32_t code;
    int x, line;
  };
  std::vector<placed> glyphs;
  int x = 0, line = 0, widest = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = tavo::utf8_next(text, &i);
    if (c == '\n') {
      x = 0;
      ++line;
      continue;
    }
    if (c == '\t') c = ' ';
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
    int advance = int(face->glyph->advance.x >> 6);
    // The test x > 0 keeps a glyph wider than wrap from leaving an empty line before it.
    if (x > 0 && x + advance > wrap) {
      x = 0;
      ++line;
    }
    glyphs.push_back({c, x, line});
    x += advance;
    widest = std::max(widest, x);
  }
  img.width = std::min(std::max(1, max_width), widest + 2 * pad);
  img.height = (line + 1) * line_h + 2 * pad;
  img.rgba.assign(size_t(img.width) * size_t(img.height) * 4, 0);
  for (size_t k = 0; k < img.rgba.size(); k += 4) img.rgba[k + 3] = 190; // the panel
  for (const placed &g : glyphs) {
    // Loaded again because the face has one glyph slot, overwritten by each load; the first pass
    // kept only positions.
    if (FT_Load_Char(face, g.code, FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap &bm = face->glyph->bitmap;
    int ox = pad + g.x + face->glyph->bitmap_left;
    int oy = pad + g.line * line_h + ascent - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        int px = ox + int(c), py = oy + int(r);
        if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
        uint8_t v = bm.buffer[int(r) * bm.pitch + int(c)];
        uint8_t *d = &img.rgba[(size_t(py) * size_t(img.width) + size_t(px)) * 4];
        // Text over the panel: white with coverage v, panel alpha beneath.
        uint8_t lum = std::max(d[0], v);
        d[0] = d[1] = d[2] = lum;
        // Alpha runs from the panel's 190 to 255: v = 128 adds 8320 / 255 = 32, giving 222. The
        // maximum keeps overlapping glyphs from dimming each other.
        d[3] = uint8_t(std::max<int>(d[3], 190 + (65 * v) / 255));
      }
  }
  return img;
}
#endif

} // namespace tavo::run
