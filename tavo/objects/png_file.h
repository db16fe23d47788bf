// png_file.h: the one PNG writer (RGBA8 rows, with libpng) for pictures and runner frames.
#ifndef TAVO_OBJECTS_PNG_FILE_H
#define TAVO_OBJECTS_PNG_FILE_H

#include "host/tavo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo {

// Writes width x height RGBA8 pixels as a PNG file: top_row is the picture's top row and the
// next row down is row_step bytes on (negative for pictures stored bottom row first). The
// file is written beside path and renamed over it when whole (core/out_file.h). False with
// a reason.
TAVO_API bool write_png_rows(const std::string &path, int width, int height, const uint8_t *top_row,
                             std::ptrdiff_t row_step, std::string *why);

} // namespace tavo

#endif
