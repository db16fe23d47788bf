// images.h: PNG images for tests: reading, writing and comparing with a per-channel tolerance.
#ifndef ZEK_TESTS_IMAGES_H
#define ZEK_TESTS_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

struct image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba; // top row first
  const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

bool read_png(const std::string &path, image *img);
bool write_png(const std::string &path, const image &img);

// How far an image is from a reference: pixels with a channel more than the
// tolerance away, the largest channel difference, and where the first such pixel is.
struct image_difference {
  bool same_size = false;
  long pixels_over = 0;
  int largest = 0;
  int first_x = -1, first_y = -1;
  // "same" or a one-line account of the difference.
  std::string describe() const;
};

image_difference compare_images(const image &actual, const image &reference, int tolerance);

#endif
