// png_file.cpp: PNG files from RGBA8 rows with libpng, written whole or not at all.
#include "objects/png_file.h"

#include "core/out_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavo {

namespace {

// libpng reports with longjmp; nothing with a destructor may live in the
// frame that calls setjmp, so the writing happens in this plain function.
bool png_rows_to(FILE *f, int width, int height, const uint8_t *top_row, std::ptrdiff_t row_step, char *why,
                 size_t why_size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Either allocation can fail; the destroy call accepts a null png, so one branch serves both
  // cases.
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  // A libpng error in any call below jumps back here. Both pointers were set before setjmp and are
  // not changed until the destroy call, so they still hold good values for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(why, why_size, "libpng failed to write");
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The offset is computed as ptrdiff_t, so a negative step walks back through memory: with width
  // 2, height 3, row_step -8 and top_row at byte 16, the rows start at bytes 16, 8 and 0.
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(top_row + std::ptrdiff_t(y) * row_step));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool write_png_rows(const std::string &path, int width, int height, const uint8_t *top_row, std::ptrdiff_t row_step,
                    std::string *why) {
  if (width < 1 || height < 1 || !top_row) {
    *why = "no picture to write";
    return false;
  }
  out_file out;
  if (!out.open(path, "", why)) return false;
  FILE *f = ::fdopen(out.fd(), "wb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  // The stream now owns the descriptor, and fclose below closes it.
  out.release_fd();
  char reason[128] = "";
  bool ok = png_rows_to(f, width, height, top_row, row_step, reason, sizeof reason);
  if (ok && std::fflush(f) != 0) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  // fclose stands first in the test so that it runs after a failure too, while the earlier reason
  // is kept.
  if (std::fclose(f) != 0 && ok) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    *why = reason;
    return false;
  }
  // Reached only once the stream has flushed and closed without error.
  return out.commit(why);
}

} // namespace tavo
