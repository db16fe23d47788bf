// text.h: lines of text rasterised with FreeType, for messages drawn over the picture.
#ifndef TAVO_RUN_TEXT_H
#define TAVO_RUN_TEXT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo::run {

// An RGBA8 image, top row first.
struct text_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class text_renderer {
public:
  // Opens the first font found of DejaVu Sans Mono, DejaVu Sans (fonts-dejavu-core)
  // at pixel_size pixels; false with a reason when there is none.
  bool open(int pixel_size, std::string *why);
  // White text on a translucent black panel, wrapped at max_width pixels,
  // lines broken at '\n'. An empty image for empty text.
  text_image render(const std::string &text, int max_width);

  text_renderer();
  ~text_renderer();
  text_renderer(const text_renderer &) = delete;
  text_renderer &operator=(const text_renderer &) = delete;

private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// The folders and files searched for the font, in order.
std::vector<std::string> font_candidates();

} // namespace tavo::run

#endif
