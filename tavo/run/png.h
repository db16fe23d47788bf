// png.h: writing RGBA8 frames as PNG files.
#ifndef TAVO_RUN_PNG_H
#define TAVO_RUN_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::run {

// Writes width*height RGBA8 pixels, top row first. False with a reason in *why.
bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
               std::string *why);

// False, with the reason, when path names something a frame must not replace: a device, a
// FIFO or a folder (also behind a symbolic link). A name still to be made is fine.
bool png_target_ok(const std::string &path, std::string *why);

} // namespace tavo::run

#endif
