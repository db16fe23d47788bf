// png.h: writing RGBA8 frames as PNG files.
#ifndef TAVO_RUN_PNG_H
#define TAVO_RUN_PNG_H

#include "objects/png_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::run {

// Writes width*height RGBA8 pixels, top row first, replacing the file only once it is whole
// (core/out_file.h). False with a reason in *why.
inline bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
                      std::string *why) {
  if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
    *why = "no frame to write";
    return false;
  }
  return write_png_rows(path, width, height, rgba.data(), std::ptrdiff_t(width) * 4, why);
}

} // namespace tavo::run

#endif
