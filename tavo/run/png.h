// png.h: writing RGBA8 frames as PNG files.
#ifndef TAVO_RUN_PNG_H
#define TAVO_RUN_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::run {

// Writes width*height RGBA8 pixels, top row first, replacing the file only once it is whole
// (core/out_file.h). False with a reason in *why.
bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
               std::string *why);

} // namespace tavo::run

#endif
