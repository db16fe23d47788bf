// picture.h: pictures as RGBA8 pixels, read from and written to image files, and moved in
// and out of host matrices.
//
// A picture's rows run bottom to top, as OpenGL counts them: row 0 is the bottom row, so a
// matrix filled from it and uploaded by zek.gl.texture stands upright when t = 0 is drawn at
// the bottom. Files store the top row first; reading and writing turn the rows over.
#ifndef TAVO_OBJECTS_PICTURE_H
#define TAVO_OBJECTS_PICTURE_H

#include "video/matrix_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::objects {

struct picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels; // width * height * 4 bytes: red, green, blue, alpha
  // A file of 16 bits a sample: the same pixels at full precision, 0 to 65535 (else empty).
  std::vector<uint16_t> deep;
};

// The largest picture a file may declare: a side, and the pixels' bytes (a matrix's limit).
constexpr long max_picture_side = 32768;
bool picture_fits(long width, long height);

// Reads an image file (PNG through libpng, 16-bit ones into deep as well; JPEG, WebP, TIFF,
// BMP and the rest through FFmpeg's decoders when the host has them). width/height > 0 scale the picture to that size as it
// loads. False, with a short reason, when the file is no picture this host can read; out is
// then left in no particular state. Its buffer is used again when the size is the same.
bool read_picture(const std::string &path, int width, int height, picture *out, std::string *why);

// Writes a picture as PNG, or as JPEG for a name ending .jpg/.jpeg, to a new file beside path
// renamed over it when whole: a failed write leaves what was there as it was.
bool write_picture(const std::string &path, const picture &p, std::string *why);

// Scales RGBA8 pixels (rows of 4 * width bytes, any order) to another size.
bool scale_pixels(const uint8_t *from, int from_width, int from_height, int width, int height, uint8_t *to);
// The same for 16-bit samples.
bool scale_deep_pixels(const uint16_t *from, int from_width, int from_height, int width, int height, uint16_t *to);

// The file formats write_picture knows, by extension ("png", "jpg", "jpeg"); false for others.
bool can_write_picture(const std::string &path);

// Fills m from the picture: m keeps its type (char 0-255; long 0-255; float32/float64 0-1, from
// deep when the picture has it) and
// its plane count when that is 1 (grey), 3 (red, green, blue) or 4; other plane counts become
// 4. m is resized to the picture unless it is a view, which must be the picture's size.
// False, reported under what, when the matrix cannot take it.
bool picture_to_matrix(const picture &p, matrix_rec *m, const char *what);

// The cells of a 2-D matrix of 1, 3 or 4 planes of any type as a picture (values out of range
// are clamped). False, reported under what, for any other matrix.
bool matrix_to_picture(matrix_rec *m, picture *p, const char *what);

} // namespace tavo::objects

#endif
