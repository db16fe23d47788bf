// gl_images.cpp: pixel rectangles, textures, bitmaps, the polygon stipple and evaluators.
// Tables become float (or byte) arrays; an array shorter than what OpenGL will read under the
// current unpack state is padded with zeros to that length, so OpenGL never reads past it.
#include "gl/gl_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// --- Pixel layouts -----------------------------------------------------------------------------

int pixel_format_components(GLenum format) {
  // Formats not listed, GL_RGBA and GL_BGRA among them, get four, the largest count here, so a
  // layout made for an unlisted format is not shorter than one for a listed format.
  switch (format) {
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_COLOR_INDEX:
  case GL_STENCIL_INDEX:
  case GL_DEPTH_COMPONENT:
  case GL_RED_INTEGER:
  case GL_GREEN_INTEGER:
  case GL_BLUE_INTEGER:
  case GL_ALPHA_INTEGER:
    return 1;
  case GL_LUMINANCE_ALPHA:
  case GL_RG:
  case GL_RG_INTEGER:
  case GL_DEPTH_STENCIL:
    return 2;
  case GL_RGB:
  case GL_BGR:
  case GL_RGB_INTEGER:
  case GL_BGR_INTEGER:
    return 3;
  default:
    return 4;
  }
}

namespace {

// Bytes of one packed pixel, or 0 when type is not a packed type.
int packed_type_bytes(GLenum type) {
  // A packed type keeps a whole pixel in one element, so pixel_layout takes this size for both the
  // element and the group and leaves the format's component count out of it.
  switch (type) {
  case GL_UNSIGNED_BYTE_3_3_2:
  case GL_UNSIGNED_BYTE_2_3_3_REV:
    return 1;
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_5_6_5_REV:
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_4_4_4_4_REV:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    return 2;
  case GL_UNSIGNED_INT_8_8_8_8:
  case GL_UNSIGNED_INT_8_8_8_8_REV:
  case GL_UNSIGNED_INT_10_10_10_2:
  case GL_UNSIGNED_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_24_8:
  case GL_UNSIGNED_INT_10F_11F_11F_REV:
  case GL_UNSIGNED_INT_5_9_9_9_REV:
    return 4;
  case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
    return 8;
  default:
    return 0;
  }
}

// Bytes of one component; types OpenGL does not take for pixels count 8, more than any.
int component_bytes(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE:
  case GL_BYTE: return 1;
  case GL_UNSIGNED_SHORT:
  case GL_SHORT:
  case GL_HALF_FLOAT: return 2;
  case GL_UNSIGNED_INT:
  case GL_INT:
  case GL_FLOAT: return 4;
  default: return 8;
  }
}

// When OpenGL refuses pname it writes nothing, so the preset zeros come back as the value.
// Negative values also become 0, which lets pixel_layout add and multiply the results without
// testing signs.
GLint store_value(GLenum pname) {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(pname, v);
  return v[0] < 0 ? 0 : v[0];
}

} // namespace

// Works out where the pixels of a rectangle lie in client memory under the current pack or unpack
// state, which is queried anew on each call. A depth of 0 or less asks for a plain two-dimensional
// image. False means the size is above GL_PIXEL_BYTES_MAX; an empty rectangle is a success with a
// size of 0.
bool pixel_layout(GLenum format, GLenum type, GLint width, GLint height, GLint depth, bool pack,
                  gl_pixel_layout *out) {
  // The early return for an empty rectangle relies on these zeros: bytes stays 0, so pad_array
  // finds nothing to add.
  std::memset(out, 0, sizeof *out);
  out->type = type;
  out->width = width > 0 ? width : 0;
  out->height = height > 0 ? height : 0;
  bool three_d = depth > 0;
  out->depth = three_d ? depth : 1;
  // The sums are done in doubles because products of state values and sizes can pass the range of
  // an int; the total is compared with the limit before it is turned into a size_t.
  double row_length = store_value(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
  double skip_rows = store_value(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
  double skip_pixels = store_value(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
  double alignment = store_value(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT);
  double image_height = three_d ? store_value(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT) : 0;
  double skip_images = three_d ? store_value(pack ? GL_PACK_SKIP_IMAGES : GL_UNPACK_SKIP_IMAGES) : 0;
  // The row formulas divide by the alignment, so a 0 from a failed query must not reach them.
  if (alignment < 1) alignment = 1;
  if (out->width == 0 || out->height == 0 || out->depth <= 0) {
    out->depth = out->depth > 0 ? out->depth : 0;
    return true; // OpenGL touches nothing
  }
  double w = out->width, h = out->height, d = out->depth;
  // A positive row length replaces the width in the distance between rows, but not in the number
  // of pixels used from each row.
  double l = row_length > 0 ? row_length : w;
  double row, group = 0, last_row;
  int components = pixel_format_components(format);
  if (type == GL_BITMAP) {
    out->bitmap = true;
    // Bits are rounded up to bytes, then bytes to the alignment: 10 pixels of one component with
    // alignment 4 take 2 bytes, so rows start 4 bytes apart, while last_row stays 2.
    row = alignment * std::ceil(std::ceil(l * components / 8.0) / alignment);
    last_row = std::ceil((skip_pixels + w) * components / 8.0);
    // This is the byte that holds the first wanted bit: with 10 skipped pixels of one component it
    // is byte 1 of the row. Skipped images are added further down, once the image size is known.
    out->first = (size_t)(skip_rows * row + std::floor(skip_pixels * components / 8.0));
    out->group_values = 1;
  } else {
    int packed = packed_type_bytes(type);
    double element = packed ? packed : component_bytes(type);
    group = packed ? packed : element * components;
    // Elements at least as large as the alignment need no row padding. Otherwise the row is
    // rounded up: 5 GL_RGB pixels of unsigned bytes are 15 bytes, and alignment 4 makes that 16.
    row = element >= alignment ? group * l : alignment * std::ceil(group * l / alignment);
    // The last row ends at its last pixel, without alignment padding. Two rows of the 15-byte
    // example need 16 + 15 = 31 bytes, not 32.
    last_row = (skip_pixels + w) * group;
    out->first = 0;
    // An 8-byte packed pixel counts as two values, since pixel_value takes it in two steps of 4
    // bytes.
    out->group_values = packed ? (packed == 8 ? 2 : 1) : components;
  }
  double image = row * (image_height > 0 ? image_height : h);
  // Whole images before the last, whole rows before the last row, then the used part of that row.
  // A 32 x 32 bitmap with alignment 4 and no skips has 4-byte rows: 31 * 4 + 4 = 128 bytes.
  double bytes = (skip_images + d - 1) * image + (skip_rows + h - 1) * row + last_row;
  // On this return row_bytes, image_bytes and bytes are still 0, so a caller must test the result
  // before using the layout.
  if (bytes > (double)GL_PIXEL_BYTES_MAX) return false;
  out->row_bytes = (size_t)row;
  out->image_bytes = (size_t)image;
  out->group_bytes = (size_t)group;
  // group is 0 for bitmaps, whose pixels have no whole-byte size, so their offset within the row
  // was worked out above and just the skipped images are missing.
  if (!out->bitmap)
    out->first = (size_t)(skip_images * image + skip_rows * row + skip_pixels * group);
  else
    out->first += (size_t)(skip_images * image);
  // Counted from the start of the buffer, so the skipped part before first is included; a buffer
  // of this length can be passed to OpenGL by its start.
  out->bytes = (size_t)bytes;
  return true;
}

// The number of table entries store_pixel_values writes for the same layout. A bitmap gives one
// entry per byte, so a width of 10 makes 2 per row; skipped pixels and row padding are not
// counted.
size_t pixel_value_count(const gl_pixel_layout *layout) {
  size_t per_row = layout->bitmap ? ((size_t)layout->width + 7) / 8 : (size_t)layout->width * (size_t)layout->group_values;
  return per_row * (size_t)layout->height * (size_t)layout->depth;
}

namespace {

// Copied rather than read through a cast pointer, because skips and small alignments can put a
// value at an address not aligned for T.
template <class T> lua_Number load(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return (lua_Number)v;
}

// One value of the given type at p, and its size in bytes.
lua_Number pixel_value(GLenum type, const unsigned char *p, size_t *size) {
  switch (type) {
  case GL_UNSIGNED_BYTE:
  case GL_BITMAP:
  case GL_UNSIGNED_BYTE_3_3_2:
  case GL_UNSIGNED_BYTE_2_3_3_REV:
    *size = 1;
    return load<GLubyte>(p);
  case GL_BYTE: *size = 1; return load<GLbyte>(p);
  case GL_SHORT: *size = 2; return load<GLshort>(p);
  case GL_INT: *size = 4; return load<GLint>(p);
  case GL_FLOAT: *size = 4; return load<GLfloat>(p);
  default: break;
  }
  // The one-byte packed types have returned already, so packed is 0, 2, 4 or 8 from here on.
  int packed = packed_type_bytes(type);
  if (packed == 2 || type == GL_UNSIGNED_SHORT || type == GL_HALF_FLOAT) {
    *size = 2;
    return load<GLushort>(p);
  }
  // The 8-byte packed type comes here too and gives up 4 bytes per call; the group_values of 2 in
  // its layout makes store_pixel_values call again for the other half.
  if (packed || type == GL_UNSIGNED_INT) {
    *size = 4;
    return load<GLuint>(p);
  }
  *size = 4; // a type OpenGL refused: it wrote nothing, read the zeros as floats
  return load<GLfloat>(p);
}

} // namespace

// Expects the table to fill on top of the stack and leaves it there. Entries are numbered from 1
// without a break across rows and images. The buffer must hold layout->bytes bytes.
void store_pixel_values(lua_State *L, const unsigned char *buffer, const gl_pixel_layout *layout) {
  int table = lua_gettop(L);
  size_t per_row = layout->bitmap ? ((size_t)layout->width + 7) / 8
                                  : (size_t)layout->width * (size_t)layout->group_values;
  int key = 1;
  for (int z = 0; z < layout->depth; z++) {
    for (int y = 0; y < layout->height; y++) {
      // Each row's address is worked out afresh, which steps over the alignment padding and any
      // unused pixels at the end of the row before.
      const unsigned char *p = buffer + layout->first + (size_t)z * layout->image_bytes +
                               (size_t)y * layout->row_bytes;
      for (size_t i = 0; i < per_row; i++) {
        size_t size = 1;
        lua_pushnumber(L, pixel_value(layout->bitmap ? GL_UNSIGNED_BYTE : layout->type, p, &size));
        lua_rawseti(L, table, key++);
        p += size;
      }
    }
  }
}

// --- Unpacking tables ----------------------------------------------------------------------------

namespace {

// Makes *array hold at least need bytes, the have bytes it holds first and zeros after.
// False (the array released) when that is more than the module pads to or memory is short.
bool pad_array(void **array, size_t have, size_t need) {
  // An empty rectangle needs 0 bytes and ends here, so the allocation below is made for a positive
  // size.
  if (need <= have) return true;
  void *padded = need <= GL_PIXEL_BYTES_MAX ? std::calloc(1, need) : nullptr;
  // have is 0 when read_float_array met an empty table and gave a null pointer, which must not go
  // to memcpy.
  if (padded && have) std::memcpy(padded, *array, have);
  // The old block goes on failure as well, leaving *array null, so the caller can raise its Lua
  // error with nothing left to free.
  release_array(*array);
  *array = padded;
  return padded != nullptr;
}

// Pads a float or byte array for an unpack of a width x height rectangle; raises the argument
// error of fname (the array released) when the rectangle cannot be had.
void pad_for_unpack(lua_State *L, const char *fname, void **array, size_t have, GLenum format,
                    GLenum type, GLint width, GLint height) {
  gl_pixel_layout layout;
  if (!pixel_layout(format, type, width, height, 0, false, &layout)) {
    // raise_gl_arg_error does not return, so the array has to be freed before it; pad_array does
    // the same for its own failures.
    release_array(*array);
    *array = nullptr;
    raise_gl_arg_error(L, fname);
  }
  if (!pad_array(array, have, layout.bytes)) raise_gl_arg_error(L, fname);
}

// Components per value group that TexSubImage derives from a format name.
int format_components(GLenum format) {
  // The default is 1 here but 4 in pixel_format_components, so the two are not interchangeable:
  // this count sets the width, while pad_for_unpack sizes the array with the other.
  switch (format) {
  case GL_RGB:
  case GL_BGR: return 3;
  case GL_RGBA:
  case GL_BGRA: return 4;
  case GL_LUMINANCE_ALPHA: return 2;
  default: return 1;
  }
}

// Grid points one EvalMesh may evaluate.
constexpr double eval_points_max = (double)(1 << 24);

} // namespace

// Components of an evaluator map target.
int map_components(GLenum target) {
  // The result is never 0, so gl_map can divide by it, and UNKNOWN_ENUM gets 1, which lets gl_map
  // ask before it has checked the target.
  switch (target) {
  case GL_MAP1_COLOR_4:
  case GL_MAP1_TEXTURE_COORD_4:
  case GL_MAP1_VERTEX_4:
  case GL_MAP2_COLOR_4:
  case GL_MAP2_TEXTURE_COORD_4:
  case GL_MAP2_VERTEX_4:
    return 4;
  case GL_MAP1_NORMAL:
  case GL_MAP1_TEXTURE_COORD_3:
  case GL_MAP1_VERTEX_3:
  case GL_MAP2_NORMAL:
  case GL_MAP2_TEXTURE_COORD_3:
  case GL_MAP2_VERTEX_3:
    return 3;
  case GL_MAP1_TEXTURE_COORD_2:
  case GL_MAP2_TEXTURE_COORD_2:
    return 2;
  default:
    return 1;
  }
}

// The shape of the table picks the call: a table of rows becomes a two-dimensional texture, a flat
// list of numbers a one-dimensional one.
static int gl_tex_image(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_number(L, 2) || !arg_is_name(L, 3) || !arg_is_table(L, 4))
    raise_gl_arg_error(L, "TexImage");
  // The name is checked before the table is read, so this error has no array to release.
  GLenum format = enum_from_arg(L, 3);
  if (format == UNKNOWN_ENUM) raise_gl_name_error(L, "TexImage");
  GLint level = arg_int(L, 1);
  GLint c = arg_int(L, 2);
  // c is used twice, as the divisor that gives the width and as the internal format handed to
  // OpenGL.
  if (c <= 0) raise_gl_arg_error(L, "TexImage"); // no width can be derived
  float *pixels = nullptr;
  int cols = 0;
  // When an entry that should be a row is not a table the result is -1 and pixels is null, so the
  // flat reading below can start over without a leak.
  int rows = read_float_rows(L, 4, &pixels, &cols);
  void *data = pixels;
  if (rows >= 0) {
    GLint width = cols / c;
    // The width comes from c but the bytes read depend on format. Four rows of 12 numbers with c =
    // 3 give a width of 4; with GL_RGBA and default unpack state OpenGL reads 4 * 4 * 4 = 64
    // floats, so 16 zeros follow the 48 given.
    pad_for_unpack(L, "TexImage", &data, (size_t)rows * (size_t)cols * sizeof(float), format, GL_FLOAT,
                   width, rows);
    glTexImage2D(GL_TEXTURE_2D, level, c, width, rows, 0, format, GL_FLOAT, data);
  } else {
    int n = read_float_array(L, 4, &pixels);
    data = pixels;
    GLint width = n / c;
    pad_for_unpack(L, "TexImage", &data, (size_t)n * sizeof(float), format, GL_FLOAT, width, 1);
    glTexImage1D(GL_TEXTURE_1D, level, c, width, 0, format, GL_FLOAT, data);
  }
  // Padding may have freed the block pixels points to and put another in data, so data is the
  // pointer to release.
  release_array(data);
  return 0;
}

static int gl_tex_image_2d(lua_State *L) {
  if (!arg_is_strict_name(L, 1) || !arg_is_number(L, 2) || !arg_is_strict_name(L, 3) ||
      !arg_is_number(L, 4) || !arg_is_number(L, 5) || !arg_is_number(L, 6) ||
      !arg_is_strict_name(L, 7) || !arg_is_strict_name(L, 8))
    raise_gl_arg_error(L, "TexImage2D");
  // The null pointer has OpenGL set up the image without pixels from the script.
  glTexImage2D(enum_from_arg(L, 1), arg_int(L, 2), (GLint)enum_from_arg(L, 3), arg_int(L, 4),
               arg_int(L, 5), arg_int(L, 6), enum_from_arg(L, 7), enum_from_arg(L, 8), nullptr);
  return 0;
}

static int gl_tex_sub_image(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_name(L, 2) || !arg_is_table(L, 3) || !arg_is_number(L, 4))
    raise_gl_arg_error(L, "TexSubImage");
  GLenum format = enum_from_arg(L, 2);
  if (format == UNKNOWN_ENUM) raise_gl_name_error(L, "TexSubImage");
  GLint level = arg_int(L, 1);
  GLint xoffset = arg_int(L, 4);
  int c = format_components(format);
  float *pixels = nullptr;
  int cols = 0;
  int rows = read_float_rows(L, 3, &pixels, &cols);
  void *data = pixels;
  if (rows >= 0) {
    GLint width = cols / c;
    pad_for_unpack(L, "TexSubImage", &data, (size_t)rows * (size_t)cols * sizeof(float), format,
                   GL_FLOAT, width, rows);
    glTexSubImage2D(GL_TEXTURE_2D, level, xoffset, arg_int(L, 5), width, rows, format, GL_FLOAT, data);
  } else {
    int n = read_float_array(L, 3, &pixels);
    data = pixels;
    GLint width = n / c;
    pad_for_unpack(L, "TexSubImage", &data, (size_t)n * sizeof(float), format, GL_FLOAT, width, 1);
    glTexSubImage1D(GL_TEXTURE_1D, level, xoffset, width, format, GL_FLOAT, data);
  }
  release_array(data);
  return 0;
}

static int gl_copy_tex_image(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_name(L, 2) || !arg_is_number(L, 3) || !arg_is_number(L, 4) ||
      !arg_is_number(L, 5) || !arg_is_number(L, 6))
    raise_gl_arg_error(L, "CopyTexImage");
  GLenum internalformat = enum_from_arg(L, 2);
  if (internalformat == UNKNOWN_ENUM) raise_gl_name_error(L, "CopyTexImage");
  // The script gives the border third, before x and y, while OpenGL takes it last.
  GLint level = arg_int(L, 1), border = arg_int(L, 3), x = arg_int(L, 4), y = arg_int(L, 5);
  GLint width = arg_int(L, 6);
  // A numeric seventh argument is the height and selects the two-dimensional copy; without one the
  // copy is one-dimensional.
  if (lua_gettop(L) > 6 && arg_is_number(L, 7))
    glCopyTexImage2D(GL_TEXTURE_2D, level, internalformat, x, y, width, arg_int(L, 7), border);
  else
    glCopyTexImage1D(GL_TEXTURE_1D, level, internalformat, x, y, width, border);
  return 0;
}

static int gl_copy_tex_sub_image(lua_State *L) {
  int top = lua_gettop(L);
  // At least five are tested, so missing arguments fail the test, and extra ones must be numbers
  // too.
  int tested = top > 5 ? top : 5;
  for (int i = 1; i <= tested; i++)
    if (!arg_is_number(L, i)) raise_gl_arg_error(L, "CopyTexSubImage");
  GLint level = arg_int(L, 1), x = arg_int(L, 2), y = arg_int(L, 3), xoffset = arg_int(L, 4);
  GLint width = arg_int(L, 5);
  // The two-dimensional form needs both a y offset (sixth) and a height (seventh); with six
  // arguments the sixth is checked but not used.
  if (top < 7)
    glCopyTexSubImage1D(GL_TEXTURE_1D, level, xoffset, x, y, width);
  else
    glCopyTexSubImage2D(GL_TEXTURE_2D, level, xoffset, arg_int(L, 6), x, y, width, arg_int(L, 7));
  return 0;
}

static int gl_draw_pixels(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_number(L, 2) || !arg_is_name(L, 3) || !arg_is_table(L, 4))
    raise_gl_arg_error(L, "DrawPixels");
  float *pixels = nullptr;
  // The table is read before the format name is checked, which is why the name error below must
  // release the array first.
  int n = read_float_array(L, 4, &pixels);
  GLenum format = enum_from_arg(L, 3);
  if (format == UNKNOWN_ENUM) {
    release_array(pixels);
    raise_gl_name_error(L, "DrawPixels");
  }
  GLint width = arg_int(L, 1), height = arg_int(L, 2);
  void *data = pixels;
  // Here the script states the size itself, so a short table is filled up: 2 x 2 GL_RGB pixels
  // need 12 floats under default unpack state, and a table of 9 gets 3 zeros.
  pad_for_unpack(L, "DrawPixels", &data, (size_t)n * sizeof(float), format, GL_FLOAT, width, height);
  glDrawPixels(width, height, format, GL_FLOAT, data);
  release_array(data);
  return 0;
}

static int gl_bitmap(lua_State *L) {
  for (int i = 1; i <= 4; i++)
    if (!arg_is_number(L, i)) raise_gl_arg_error(L, "Bitmap");
  if (!arg_is_table(L, 5)) raise_gl_arg_error(L, "Bitmap");
  GLubyte *bytes = nullptr;
  int cols = 0;
  int rows = read_byte_rows(L, 5, &bytes, &cols);
  // read_byte_rows has released its array when it returns -1.
  if (rows < 0) raise_gl_arg_error(L, "Bitmap");
  void *data = bytes;
  // The width is the row's entry count, while OpenGL reads each byte as eight pixels.
  pad_for_unpack(L, "Bitmap", &data, (size_t)rows * (size_t)cols, GL_COLOR_INDEX, GL_BITMAP, cols, rows);
  glBitmap(cols, rows, arg_float(L, 1), arg_float(L, 2), arg_float(L, 3), arg_float(L, 4),
           static_cast<const GLubyte *>(data));
  release_array(data);
  return 0;
}

static int gl_polygon_stipple(lua_State *L) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, "PolygonStipple");
  GLubyte *bytes = nullptr;
  int cols = 0;
  int rows = read_byte_rows(L, 1, &bytes, &cols);
  size_t have;
  bool accepted;
  if (rows >= 0) {
    // One dimension of 32 is enough: 32 rows of 4 bytes make the full 128-byte mask, and so do 4
    // rows of 32.
    accepted = rows == 32 || cols == 32;
    have = (size_t)rows * (size_t)cols;
  } else {
    int n = read_byte_array(L, 1, &bytes);
    // A flat list must have exactly 32 bytes. With default unpack state that is the first 8 rows
    // of the mask, and the other 96 bytes are padded with zeros.
    accepted = n == 32;
    have = (size_t)n;
  }
  if (!accepted) {
    release_array(bytes);
    raise_gl_arg_error(L, "PolygonStipple");
  }
  // OpenGL reads 32 rows of 32 bits (more under some unpack states): pad short masks with zeros.
  void *data = bytes;
  pad_for_unpack(L, "PolygonStipple", &data, have, GL_COLOR_INDEX, GL_BITMAP, 32, 32);
  glPolygonStipple(static_cast<const GLubyte *>(data));
  release_array(data);
  return 0;
}

static int gl_map(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2) || !arg_is_number(L, 3)) raise_gl_arg_error(L, "Map");
  GLenum target = enum_from_arg(L, 1);
  int c = map_components(target);
  if (target == UNKNOWN_ENUM) raise_gl_name_error(L, "Map");
  GLdouble u1 = arg_double(L, 2), u2 = arg_double(L, 3);
  double *points = nullptr;
  // The argument count picks the form: up to five is a one-dimensional map with its points fourth,
  // six or more a two-dimensional one with the v range before the points.
  if (lua_gettop(L) < 6) {
    if (!arg_is_table(L, 4)) raise_gl_arg_error(L, "Map");
    int n = read_double_array(L, 4, &points);
    // The order is the number of control points: 12 numbers for GL_MAP1_VERTEX_3 give 4 points
    // that lie 3 doubles apart.
    glMap1d(target, u1, u2, c, n / c, points);
  } else {
    if (!arg_is_number(L, 4) || !arg_is_number(L, 5) || !arg_is_table(L, 6)) raise_gl_arg_error(L, "Map");
    int cols = 0;
    int rows = read_double_rows(L, 6, &points, &cols);
    if (rows < 0) raise_gl_arg_error(L, "Map"); // the two-dimensional form needs rows
    int uorder = cols / c;
    // u runs along a row and v from row to row. Four rows of 12 numbers for GL_MAP2_VERTEX_3 give
    // order 4 both ways, with strides 3 and 12.
    glMap2d(target, u1, u2, c, uorder, arg_double(L, 4), arg_double(L, 5), c * uorder, rows, points);
  }
  // OpenGL copies the control points during the map call, so the array can go at once.
  release_array(points);
  return 0;
}

static int gl_eval_mesh(lua_State *L) {
  int top = lua_gettop(L);
  if (!arg_is_name(L, 1) || top < 3) raise_gl_arg_error(L, "EvalMesh");
  for (int i = 2; i <= top; i++)
    if (!arg_is_number(L, i)) raise_gl_arg_error(L, "EvalMesh");
  GLenum mode = enum_from_arg(L, 1);
  if (mode == UNKNOWN_ENUM) raise_gl_name_error(L, "EvalMesh");
  GLint i1 = arg_int(L, 2), i2 = arg_int(L, 3);
  // OpenGL walks every grid point: refuse meshes no script can mean (and that would stall the host).
  double points = (double)i2 - i1 + 1;
  // The two-dimensional mesh needs all four limits; a call with just four arguments takes the
  // one-dimensional form and leaves the fourth unused.
  if (top >= 5) {
    GLint j1 = arg_int(L, 4), j2 = arg_int(L, 5);
    double rows = (double)j2 - j1 + 1;
    // Both counts must be positive before the product means anything: two reversed ranges of -5000
    // would multiply to 25000000 and be refused. A mesh of 4096 x 4096 points is exactly at the
    // limit and passes.
    if (points > 0 && rows > 0 && points * rows > eval_points_max) raise_gl_arg_error(L, "EvalMesh");
    glEvalMesh2(mode, i1, i2, j1, j2);
  } else {
    if (points > eval_points_max) raise_gl_arg_error(L, "EvalMesh");
    glEvalMesh1(mode, i1, i2);
  }
  return 0;
}

// This file's part of the gl module, in the module's order; gl.cpp registers every part.
const luaL_Reg gl_images_functions[] = {
    {"Bitmap", gl_bitmap},
    {"CopyTexImage", gl_copy_tex_image},
    {"CopyTexSubImage", gl_copy_tex_sub_image},
    {"DrawPixels", gl_draw_pixels},
    {"EvalMesh", gl_eval_mesh},
    {"Map", gl_map},
    {"PolygonStipple", gl_polygon_stipple},
    {"TexImage", gl_tex_image},
    {"TexImage2D", gl_tex_image_2d},
    {"TexSubImage", gl_tex_sub_image},
    {nullptr, nullptr},
};
