// png.cpp: writing RGBA8 frames as PNG files with libpng.
#include "run/png.h"

#include "core/out_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavo::run {

namespace {

// libpng reports with longjmp; nothing with a destructor may live in the
// frame that calls setjmp, so the writing happens in this plain function.
bool write_rows(FILE *f, int width, int height, const uint8_t *rgba, char *why, size_t why_size) {
  // With no handlers given, libpng uses its own: an error is printed and then jumps to the setjmp
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  // Zero on the first pass; a later libpng error returns here with another value. Both structs
  // exist by now, and neither pointer changes in between, so both can be freed. The caller still
  // closes f.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(why, why_size, "libpng failed to write");
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The offset is counted in size_t because a large picture passes the range of int: 40000 by
  // 20000 pixels take 3200000000 bytes.
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
               std::string *why) {
  // write_rows() trusts this size: a 2 by 2 frame must hold exactly 16 bytes.
  if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
    *why = "no frame to write";
    return false;
  }
  out_file out;
  if (!out.open(path, "", why)) return false;
  FILE *f = ::fdopen(out.fd(), "wb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  // The stream owns the descriptor now and fclose() closes it, so out must not close it too.
  out.release_fd();
  char reason[128] = "";
  bool ok = write_rows(f, width, height, rgba.data(), reason, sizeof reason);
  if (ok && std::fflush(f) != 0) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  // Closed whether or not the writing worked; the first failure keeps its reason.
  if (std::fclose(f) != 0 && ok) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    *why = reason;
    return false;
  }
  // Reached only when every byte was written and the stream closed without error.
  return out.commit(why);
}

} // namespace tavo::run
