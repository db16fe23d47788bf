// images.cpp: PNG images for tests (libpng's simplified interface).
#include "support/images.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

// Reads and writes images through libpng's simplified interface and compares two of them pixel by
// pixel. Both directions use 8-bit RGBA, so a pixel is four bytes whatever the file's own colour
// type, and the comparison needs no format cases.
bool read_png(const std::string &path, image *img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
  // Set between the two read steps: libpng converts to this format, and PNG_IMAGE_SIZE below
  // depends on it.
  pi.format = PNG_FORMAT_RGBA;
  img->width = int(pi.width);
  img->height = int(pi.height);
  img->rgba.assign(PNG_IMAGE_SIZE(pi), 0);
  bool ok = png_image_finish_read(&pi, nullptr, img->rgba.data(), 0, nullptr) != 0;
  png_image_free(&pi);
  return ok;
}

bool write_png(const std::string &path, const image &img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.width);
  pi.height = png_uint_32(img.height);
  pi.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&pi, path.c_str(), 0, img.rgba.data(), 0, nullptr) != 0;
}

std::string image_difference::describe() const {
  if (!same_size) return "the sizes differ";
  if (pixels_over == 0) return "same";
  return std::to_string(pixels_over) + " pixels differ by more than the tolerance, by up to " +
         std::to_string(largest) + ", the first at (" + std::to_string(first_x) + ", " + std::to_string(first_y) +
         ")";
}

image_difference compare_images(const image &actual, const image &reference, int tolerance) {
  image_difference d;
  d.same_size = actual.width == reference.width && actual.height == reference.height &&
                actual.rgba.size() == reference.rgba.size();
  if (!d.same_size) return d;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const uint8_t *a = actual.at(x, y), *r = reference.at(x, y);
      int worst = 0;
      // A pixel counts once, by its worst channel: differences of 3, 0, 7 and 0 give 7.
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(r[c])));
      // Tracked for pixels within the tolerance too, so largest can be 1 while describe says
      // "same".
      if (worst > d.largest) d.largest = worst;
      if (worst > tolerance) {
        if (d.pixels_over++ == 0) {
          d.first_x = x;
          d.first_y = y;
        }
      }
    }
  return d;
}
