// picture.cpp: image files to RGBA8 pictures and back (libpng for PNG, FFmpeg for the rest),
// and pictures in and out of host matrices.
#include "objects/picture.h"
#include "objects/media.h"

#include "core/host.h"
#include "core/out_file.h"
#include "objects/png_file.h"

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace tavo::detail;

namespace tavo::objects {

// The sides are bounded before they are multiplied, and a zero or negative side stops there too.
// The byte limit counts 4 bytes a pixel, so it measures the 8-bit samples and not the 16-bit ones
// a deep picture also holds.
bool picture_fits(long width, long height) {
  return width >= 1 && height >= 1 && width <= max_picture_side && height <= max_picture_side &&
         width * height * 4 <= (long)ZEK_MATRIX_MAX_BYTES;
}

namespace {

// Lower case and without the dot: "a/shot.PNG" gives "png". A dot before the last slash belongs to
// a folder, so "a.b/shot" gives an empty string, as does a name ending in a dot.
std::string extension_of(const std::string &path) {
  size_t dot = path.rfind('.'), slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char &c : ext) c = (char)std::tolower((unsigned char)c);
  return ext;
}

// The content decides, not the name, so a PNG called .jpg still goes to libpng. A file that cannot
// be opened or is shorter than 8 bytes counts as no PNG and goes on to FFmpeg, which then gives
// the reason.
bool starts_like_png(const std::string &path) {
  unsigned char head[8] = {};
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0;
}

bool read_png_deep(const std::string &path, picture *out, std::string *why);

// libpng's simplified reader keeps its longjmp inside libpng; rows land bottom row first.
bool read_png(const std::string &path, picture *out, std::string *why) {
  // The simplified reader wants the struct zeroed and its version set before the first call, and
  // refuses it otherwise. From then on every way out frees it.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *why = image.message[0] ? image.message : "not a PNG file";
    png_image_free(&image);
    return false;
  }
  // The file is opened a second time by the deep reader, so this one is let go first.
  if (image.format & PNG_FORMAT_FLAG_LINEAR) { // 16 bits a sample
    png_image_free(&image);
    return read_png_deep(path, out, why);
  }
  // A deep buffer with samples in it marks a picture as 16-bit for read_picture and
  // picture_to_matrix. One left from an earlier read into the same picture would be taken for this
  // file's.
  out->deep.clear();
  // Only the header has been read here, so an oversized picture is turned away before memory is
  // asked for.
  if (!picture_fits((long)image.width, (long)image.height)) {
    *why = format("a picture of %u x %u is too big (at most %ld on a side, %ld bytes)", image.width, image.height,
                  max_picture_side, (long)ZEK_MATRIX_MAX_BYTES);
    png_image_free(&image);
    return false;
  }
  // libpng converts grey, palette and plain RGB files to this layout itself, with full alpha where
  // the file has none.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> &pixels = out->pixels; // a buffer of the same size is used again as it is
  try {
    pixels.resize(PNG_IMAGE_SIZE(image));
  } catch (...) {
    png_image_free(&image);
    *why = "no memory for the picture";
    return false;
  }
  // With a negative stride libpng still takes the start of the buffer and finds the first row
  // itself. For 2 x 3 pixels the stride is -8: the file's first row lands at byte 16, its last at
  // byte 0.
  png_int_32 stride = -(png_int_32)PNG_IMAGE_ROW_STRIDE(image); // negative: bottom row first
  if (!png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr)) {
    *why = image.message[0] ? image.message : "the PNG data is damaged";
    png_image_free(&image);
    return false;
  }
  // The size is set only once the pixels are in. After a failure the buffer may already have its
  // new length beside the old width and height, so the picture is not to be used then.
  out->width = (int)image.width;
  out->height = (int)image.height;
  png_image_free(&image);
  return true;
}

// A 16-bit PNG through libpng's own reader: the simplified one turns 16-bit samples into
// linear light, not the values the file holds. Plain C frames for libpng's longjmp: the
// buffers come from the caller, so nothing here has a destructor.
struct png_reading {
  FILE *file;
  png_structp png;
  png_infop info;
  png_uint_32 width, height;
};

// Works on a half-built reader too: libpng's destroy call accepts null structs and sets the
// pointers to null, and the file is cleared here, so a second call does nothing.
void png_reading_end(png_reading *r) {
  png_destroy_read_struct(&r->png, &r->info, nullptr);
  if (r->file) std::fclose(r->file);
  r->file = nullptr;
}

// The header, and the transforms to 16-bit red, green, blue, alpha in the host's byte order.
bool png_deep_begin(png_reading *r, const char *path, char *why, size_t why_size) {
  // Each false return leaves the file closed and the structs freed. The caller calls
  // png_reading_end itself only when it gives up after a true return.
  r->file = std::fopen(path, "rb");
  r->png = nullptr;
  r->info = nullptr;
  if (!r->file) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
    return false;
  }
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  r->info = r->png ? png_create_info_struct(r->png) : nullptr;
  if (!r->png || !r->info) {
    png_reading_end(r);
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  // An error in any libpng call below jumps back here, so this has to stand before the first of
  // them. What the clean-up needs is reached through r, in the caller's memory, and so survives
  // the jump.
  if (setjmp(png_jmpbuf(r->png))) {
    png_reading_end(r);
    std::snprintf(why, why_size, "the PNG data is damaged");
    return false;
  }
  png_init_io(r->png, r->file);
  // A header with a longer side fails inside png_read_info and leaves through the jump above.
  png_set_user_limits(r->png, (png_uint_32)max_picture_side, (png_uint_32)max_picture_side);
  png_read_info(r->png, r->info);
  int colour = png_get_color_type(r->png, r->info);
  // Palette entries become RGB, grey of fewer than 8 bits becomes 8, and a tRNS chunk becomes an
  // alpha channel.
  png_set_expand(r->png);
  if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r->png);
  // Opaque alpha is added only when neither the colour type nor a tRNS chunk supplies it; the
  // expansion above already turns tRNS into alpha.
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_add_alpha(r->png, 0xffff, PNG_FILLER_AFTER);
  // Files of 8 bits a sample are widened as well, so the rows have one layout whatever the file
  // holds.
  png_set_expand_16(r->png);
  // PNG stores the high byte of a sample first; the swap puts the low byte first.
  png_set_swap(r->png);
  png_set_interlace_handling(r->png);
  // Has to follow all the transforms: only after it do the getters describe the rows as they will
  // be delivered.
  png_read_update_info(r->png, r->info);
  r->width = png_get_image_width(r->png, r->info);
  r->height = png_get_image_height(r->png, r->info);
  // Four samples of two bytes make 8 bytes a pixel. The caller sizes its buffer by that, and a
  // longer row would be written past its end.
  if (png_get_rowbytes(r->png, r->info) != (size_t)r->width * 8) {
    png_reading_end(r);
    std::snprintf(why, why_size, "the PNG data is damaged");
    return false;
  }
  return true;
}

// The jump point set in png_deep_begin died when that function returned, so this one sets its own.
// The reader is ended on both ways out, and the caller must not use it again.
bool png_deep_rows(png_reading *r, png_bytep *rows, char *why, size_t why_size) {
  if (setjmp(png_jmpbuf(r->png))) {
    png_reading_end(r);
    std::snprintf(why, why_size, "the PNG data is damaged");
    return false;
  }
  png_read_image(r->png, rows);
  png_read_end(r->png, nullptr);
  png_reading_end(r);
  return true;
}

// 65535 / 255 is 257, and adding 128 rounds to the nearest byte: 128 gives 0, 129 gives 1, 32896
// gives 128 and 65535 gives 255.
uint8_t deep_to_byte(uint16_t v) { return (uint8_t)(((unsigned)v + 128u) / 257u); }

bool read_png_deep(const std::string &path, picture *out, std::string *why) {
  png_reading r{};
  char text[128] = "";
  if (!png_deep_begin(&r, path.c_str(), text, sizeof text)) {
    *why = text;
    return false;
  }
  if (!picture_fits((long)r.width, (long)r.height)) {
    png_reading_end(&r);
    *why = format("a picture of %u x %u is too big (at most %ld on a side, %ld bytes)", r.width, r.height,
                  max_picture_side, (long)ZEK_MATRIX_MAX_BYTES);
    return false;
  }
  // This vector has a destructor, so it lives here and not in the functions libpng jumps out of.
  // The resizes are caught because the reader still has to be closed.
  std::vector<png_bytep> rows;
  try {
    out->deep.resize((size_t)r.width * r.height * 4);
    out->pixels.resize((size_t)r.width * r.height * 4);
    rows.resize(r.height);
  } catch (...) {
    png_reading_end(&r);
    *why = "no memory for the picture";
    return false;
  }
  // In a picture 3 rows high the file's row 0 is read into row 2 of the buffer, and row 2 into row
  // 0.
  for (png_uint_32 y = 0; y < r.height; y++) // bottom row first
    rows[y] = (png_bytep)(out->deep.data() + (size_t)(r.height - 1 - y) * r.width * 4);
  if (!png_deep_rows(&r, rows.data(), text, sizeof text)) {
    *why = text;
    return false;
  }
  out->width = (int)r.width;
  out->height = (int)r.height;
  // The 8-bit copy is kept beside the deep samples: the file writers, and matrices of char and
  // long, read only pixels.
  for (size_t i = 0; i < out->deep.size(); i++) out->pixels[i] = deep_to_byte(out->deep[i]);
  return true;
}

// Any picture FFmpeg can decode: the first frame of the file's first video stream.
bool read_with_ffmpeg(const std::string &path, picture *out, std::string *why) {
  quiet_ffmpeg();
  AVFormatContext *fmt = nullptr;
  // On failure FFmpeg frees the context itself, so there is nothing to close on the way out.
  int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
  if (err < 0) {
    *why = err == AVERROR_INVALIDDATA ? "not a picture this host can read" : ffmpeg_text(err);
    return false;
  }
  media_decoder dec;
  // The context is handed to the decoder here, and this function does not close it afterwards.
  if (!dec.open_stream(fmt, true, why)) return false;
  AVFrame *frame = dec.next_frame(why);
  if (!frame) {
    // Nothing decoded at all: the content is no picture, whatever its name says.
    *why = "not a picture this host can read, or a damaged one (" + (why->empty() ? std::string("no picture in it") : *why) + ")";
    return false;
  }
  // Pictures read this way are 8-bit only, so deep samples from an earlier read must not stay
  // behind.
  out->deep.clear();
  return dec.frame_to_rgba(frame, 0, 0, out, why);
}

} // namespace

// The size counts only when both sides are above 0: 640 x 0 gives the file's own size. The aspect
// ratio is not kept, so the caller works out both sides.
bool read_picture(const std::string &path, int width, int height, picture *out, std::string *why) {
  if (starts_like_png(path) ? !read_png(path, out, why) : !read_with_ffmpeg(path, out, why)) return false;
  if (width > 0 && height > 0 && (width != out->width || height != out->height)) {
    if (!picture_fits(width, height)) {
      *why = format("cannot scale to %d x %d", width, height);
      return false;
    }
    picture scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.pixels.resize((size_t)width * (size_t)height * 4);
    bool ok;
    // A 16-bit picture is scaled in its deep samples and its bytes are made from the result, so
    // the two buffers keep showing the same picture. An 8-bit one leaves scaled.deep empty, which
    // keeps it marked as 8-bit.
    if (out->deep.empty()) {
      ok = scale_pixels(out->pixels.data(), out->width, out->height, width, height, scaled.pixels.data());
    } else {
      scaled.deep.resize(scaled.pixels.size());
      ok = scale_deep_pixels(out->deep.data(), out->width, out->height, width, height, scaled.deep.data());
      for (size_t i = 0; ok && i < scaled.deep.size(); i++) scaled.pixels[i] = deep_to_byte(scaled.deep[i]);
    }
    if (!ok) {
      *why = "the picture could not be scaled";
      return false;
    }
    *out = std::move(scaled);
  }
  return true;
}

namespace {

// pixel_bytes 4: RGBA8; 8: 16-bit RGBA in the host's byte order.
bool scale_rgba(const void *from, int from_width, int from_height, int width, int height, void *to, int pixel_bytes) {
  // Area averaging going down, bicubic going up: what a user expects of a resized photo.
  int flags = width < from_width || height < from_height ? SWS_AREA : SWS_BICUBIC;
  // AV_PIX_FMT_RGBA64 is FFmpeg's name for the format in the host's own byte order, as the deep
  // buffer holds it.
  AVPixelFormat f = pixel_bytes == 8 ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
  SwsContext *sws =
      sws_getContext(from_width, from_height, f, width, height, f, flags | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!sws) return false;
  // Through padded rows: the scaler's vector code writes past a row's end.
  size_t row = (size_t)width * (size_t)pixel_bytes, padded = (row + 127) & ~(size_t)63;
  // The padded length is a multiple of 64 with at least 64 bytes to spare. 100 RGBA8 pixels take
  // 400 bytes: 400 + 127 is 527, rounded down to 512.
  std::vector<uint8_t> rows_out;
  try {
    rows_out.resize(padded * ((size_t)height + 2));
  } catch (...) {
    sws_freeContext(sws);
    return false;
  }
  const uint8_t *src[4] = {(const uint8_t *)from, nullptr, nullptr, nullptr};
  int src_stride[4] = {from_width * pixel_bytes, 0, 0, 0};
  // The scaler starts at the second row of the buffer, so one spare row lies before the picture
  // and one after it.
  uint8_t *dst[4] = {rows_out.data() + padded, nullptr, nullptr, nullptr};
  int dst_stride[4] = {(int)padded, 0, 0, 0};
  int rows = sws_scale(sws, src, src_stride, 0, from_height, dst, dst_stride);
  sws_freeContext(sws);
  // Copies nothing unless the scaler made all the rows, so the caller's buffer stays untouched on
  // failure. The + 1 steps over the spare row in front.
  for (int y = 0; rows == height && y < height; y++)
    std::memcpy((uint8_t *)to + (size_t)y * row, rows_out.data() + padded * (size_t)(y + 1), row);
  return rows == height;
}

} // namespace

// The caller provides room for width * height * 4 samples at to; scale_deep_pixels needs as many,
// of 16 bits each.
bool scale_pixels(const uint8_t *from, int from_width, int from_height, int width, int height, uint8_t *to) {
  return scale_rgba(from, from_width, from_height, width, height, to, 4);
}

bool scale_deep_pixels(const uint16_t *from, int from_width, int from_height, int width, int height, uint16_t *to) {
  return scale_rgba(from, from_width, from_height, width, height, to, 8);
}

// Judges by the name alone. write_picture asks it too, so the two agree on what can be written.
bool can_write_picture(const std::string &path) {
  std::string ext = extension_of(path);
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

namespace {

// One frame of FFmpeg's JPEG encoder is a whole JPEG file.
bool jpeg_bytes_to(FILE *f, const picture &p, std::string *why) {
  quiet_ffmpeg();
  const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!enc) {
    *why = "this host's FFmpeg has no JPEG encoder";
    return false;
  }
  AVCodecContext *ctx = avcodec_alloc_context3(enc);
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  SwsContext *sws = nullptr;
  bool ok = false;
  // The three allocations are checked together, and whatever was made is freed at the end, where
  // the free calls accept null.
  if (ctx && frame && packet) {
    ctx->width = p.width;
    ctx->height = p.height;
    // Full-range YCbCr with colour kept for each pixel, so sharp coloured edges do not bleed into
    // their neighbours.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ444P;
    // A video encoder will not open without a time base; for a single picture the value makes no
    // difference.
    ctx->time_base = AVRational{1, 25};
    // Asks for a fixed quantiser, taken from global_quality, instead of a bit rate. That field is
    // in lambda units, hence the factor on the next line.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2; // near the top of JPEG's quality scale
    frame->format = ctx->pix_fmt;
    frame->width = p.width;
    frame->height = p.height;
    frame->quality = ctx->global_quality;
    sws = sws_getContext(p.width, p.height, AV_PIX_FMT_RGBA, p.width, p.height, ctx->pix_fmt,
                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    // A missing scaler is turned into an error code, so each later step depends on err alone.
    int err = sws ? avcodec_open2(ctx, enc, nullptr) : AVERROR(ENOMEM);
    if (err >= 0) err = av_frame_get_buffer(frame, 0);
    if (err >= 0) {
      // The picture's last row is the file's first.
      const uint8_t *src[4] = {p.pixels.data() + (size_t)(p.height - 1) * (size_t)p.width * 4, nullptr, nullptr,
                               nullptr};
      // Reads upwards from the last row: at 2 x 3 pixels the source starts at byte 16 and steps by
      // -8 to 8 and then 0.
      int src_stride[4] = {-p.width * 4, 0, 0, 0};
      sws_scale(sws, src, src_stride, 0, p.height, frame->data, frame->linesize);
      err = avcodec_send_frame(ctx, frame);
    }
    // The null frame tells the encoder that no more will come, so the loop below ends with
    // AVERROR_EOF once the packets are out.
    if (err >= 0) err = avcodec_send_frame(ctx, nullptr);
    while (err >= 0) {
      err = avcodec_receive_packet(ctx, packet);
      if (err < 0) break;
      ok = std::fwrite(packet->data, 1, (size_t)packet->size, f) == (size_t)packet->size;
      av_packet_unref(packet);
      if (!ok) {
        *why = "could not write the file";
        break;
      }
    }
    // The end of the stream is the normal way out of the loop and no failure.
    if (err < 0 && err != AVERROR_EOF && !ok) *why = ffmpeg_text(err);
  } else {
    *why = "no memory for the JPEG encoder";
  }
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return ok;
}

} // namespace

// Written from pixels, so a 16-bit picture is saved with 8 bits a sample. The buffer must match
// the size exactly, because both writers walk it by width and height.
bool write_picture(const std::string &path, const picture &p, std::string *why) {
  if (p.width < 1 || p.height < 1 || p.pixels.size() != (size_t)p.width * (size_t)p.height * 4) {
    *why = "no picture to write";
    return false;
  }
  std::string ext = extension_of(path);
  if (!can_write_picture(path)) {
    *why = ext.empty() ? "a picture's file name ends in .png, .jpg or .jpeg"
                       : format("cannot write .%s files (png, jpg)", ext.c_str());
    return false;
  }
  if (ext == "png") {
    // Signed, because the PNG writer gets the address of the last row and a negative step: the
    // bottom row comes first in memory, the top row first in the file.
    const std::ptrdiff_t row = std::ptrdiff_t(p.width) * 4;
    return write_png_rows(path, p.width, p.height, p.pixels.data() + (p.height - 1) * row, -row, why);
  }
  out_file out;
  if (!out.open(path, "." + ext, why)) return false;
  FILE *f = ::fdopen(out.release_fd(), "wb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  bool ok = jpeg_bytes_to(f, p, why);
  // Buffered bytes may fail to reach the disk only here or at fclose, so both are checked. The
  // test of ok keeps the first reason, and fclose runs whatever happened.
  if (std::fflush(f) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    out.abandon();
    return false;
  }
  // Reached only when every byte was written and the stream closed without an error; any earlier
  // failure abandons the output instead.
  return out.commit(why);
}

// ---- matrices ------------------------------------------------------------------------------
namespace {

// The weights add up to 256, so the shift divides them out and 128 rounds: white stays 255, and
// pure green gives (150 * 255 + 128) >> 8 = 149.
inline uint8_t grey_of(const uint8_t *rgba) {
  return (uint8_t)((rgba[0] * 77 + rgba[1] * 150 + rgba[2] * 29 + 128) >> 8);
}

inline uint8_t unit_to_byte(double v) {
  if (!(v > 0)) return 0; // NaN too
  return v >= 1 ? 255 : (uint8_t)std::lround(v * 255);
}

inline uint8_t long_to_byte(t_tavo_long v) { return v < 0 ? 0 : v > 255 ? 255
                                                                        : (uint8_t)v; }

// v holds 4 planes; a picture's cell never has more.
template <class T> void put_cell(char *cell, const uint8_t (&v)[4], long planes, double scale) {
  // Samples are copied bytewise, so a cell need not be aligned for T. With scale 1 the values stay
  // 0 to 255; with 1/255 they become 0 to 1.
  for (long j = 0; j < planes && j < 4; j++) {
    T t = (T)(v[j] * scale);
    std::memcpy(cell + j * (long)sizeof(T), &t, sizeof t);
  }
}

// Floating-point samples are read as 0 to 1, whole numbers as 0 to 255, both clamped. Entries of v
// past the plane count keep what the caller put there, which is how a missing alpha stays opaque.
template <class T> void get_cell(const char *cell, uint8_t (&v)[4], long planes) {
  for (long j = 0; j < planes && j < 4; j++) {
    T t;
    std::memcpy(&t, cell + j * (long)sizeof(T), sizeof t);
    if constexpr (std::is_floating_point_v<T>) v[j] = unit_to_byte((double)t);
    else v[j] = long_to_byte((t_tavo_long)t);
  }
}

} // namespace

// The matrix keeps its type and plane count where a picture can use them, and only its size
// follows the picture. Row 0 of the picture goes to row 0 of the matrix, with no flip.
bool picture_to_matrix(const picture &p, matrix_rec *m, const char *what) {
  if (!m) return false;
  t_zek_matrix_info want = m->info;
  if (!want.type) want.type = _zek_sym_char;
  // Any other plane count, such as 2, becomes 4.
  if (want.planecount != 1 && want.planecount != 3 && want.planecount != 4) want.planecount = 4;
  want.dimcount = 2;
  want.dim[0] = p.width;
  want.dim[1] = p.height;
  if (!same_shape(want, m->info)) {
    // A view shows data that belongs elsewhere, so it is filled when the shape already fits but
    // never reshaped.
    if (m->info.flags & ZEK_MATRIX_DATA_REFERENCE) {
      console_error(format("%s: the output is a view of another size than the %d x %d picture", what, p.width,
                           p.height));
      return false;
    }
    want.flags = 0;
    // Success alone is not enough: the loops below write by the picture's width and height, so the
    // shape and the data are checked again after the change.
    if ((t_tavo_err)(intptr_t)zek_object_method(m, "setinfo", &want) != TAVO_ERR_NONE || !m->data ||
        !same_shape(want, m->info)) {
      console_error(format("%s: the output matrix cannot take a %d x %d picture", what, p.width, p.height));
      return false;
    }
  }
  if (!m->data) {
    console_error(format("%s: the output matrix has no data", what));
    return false;
  }
  // Read only now, since setinfo may have changed the strides and the planes.
  symbol *type = m->info.type;
  long planes = m->info.planecount, xstride = m->info.dimstride[0], ystride = m->info.dimstride[1];
  const size_t bytes = planes < 4 ? (size_t)planes : 4;
  // Cells laid out just like the picture's pixels are copied a whole row at a time; ystride may
  // still be longer than a row.
  bool packed_bytes = type == _zek_sym_char && planes == 4 && xstride == 4;
  // Only floating-point matrices can carry the extra precision. Either this loop or the one after
  // it does the work, never both.
  bool deep = !p.deep.empty() && (type == _zek_sym_float32 || type == _zek_sym_float64);
  for (int y = 0; deep && y < p.height; y++) {
    const uint16_t *src = p.deep.data() + (size_t)y * (size_t)p.width * 4;
    char *row = m->data + y * ystride;
    for (int x = 0; x < p.width; x++, src += 4) {
      double v[4] = {src[0] / 65535.0, src[1] / 65535.0, src[2] / 65535.0, src[3] / 65535.0};
      // The weights sum to 256, so white gives exactly 1, on the same scale as the other samples.
      if (planes == 1) v[0] = (src[0] * 77.0 + src[1] * 150.0 + src[2] * 29.0) / (256.0 * 65535.0); // as grey_of
      for (long j = 0; j < planes && j < 4; j++) {
        char *at = row + x * xstride + j * (type == _zek_sym_float32 ? 4 : 8);
        if (type == _zek_sym_float32) {
          float f = (float)v[j];
          std::memcpy(at, &f, sizeof f);
        } else {
          std::memcpy(at, &v[j], sizeof v[j]);
        }
      }
    }
  }
  for (int y = 0; !deep && y < p.height; y++) {
    const uint8_t *src = p.pixels.data() + (size_t)y * (size_t)p.width * 4;
    char *row = m->data + y * ystride;
    if (packed_bytes) {
      std::memcpy(row, src, (size_t)p.width * 4);
      continue;
    }
    for (int x = 0; x < p.width; x++, src += 4) {
      char *cell = row + x * xstride;
      uint8_t v[4] = {src[0], src[1], src[2], src[3]};
      if (planes == 1) v[0] = grey_of(src);
      if (type == _zek_sym_char) std::memcpy(cell, v, bytes);
      else if (type == _zek_sym_long) put_cell<t_tavo_long>(cell, v, planes, 1);
      else if (type == _zek_sym_float32) put_cell<float>(cell, v, planes, 1.0 / 255);
      else put_cell<double>(cell, v, planes, 1.0 / 255);
    }
  }
  return true;
}

// A matrix of one dimension becomes a picture one row high. Unlike picture_to_matrix, an
// unsuitable plane count is refused here and not replaced.
bool matrix_to_picture(matrix_rec *m, picture *p, const char *what) {
  if (!m || !m->data) {
    console_error(format("%s: the matrix has no data", what));
    return false;
  }
  const t_zek_matrix_info &info = m->info;
  long planes = info.planecount, width = info.dimcount >= 1 ? info.dim[0] : 0,
       height = info.dimcount >= 2 ? info.dim[1] : 1;
  if (info.dimcount > 2 || (planes != 1 && planes != 3 && planes != 4)) {
    console_error(format("%s: a picture is a matrix of 1 or 2 dimensions and 1, 3 or 4 planes, not %ld planes in %ld",
                         what, planes, (long)info.dimcount));
    return false;
  }
  if (!picture_fits(width, height)) {
    console_error(format("%s: a matrix of %ld x %ld is no picture size", what, width, height));
    return false;
  }
  p->width = (int)width;
  p->height = (int)height;
  // Filled with 255 so that a one-plane matrix, which sets only red, green and blue below, comes
  // out opaque.
  p->pixels.assign((size_t)width * (size_t)height * 4, 255);
  long xstride = info.dimstride[0], ystride = info.dimcount >= 2 ? info.dimstride[1] : 0;
  const size_t bytes = planes < 4 ? (size_t)planes : 4;
  for (long y = 0; y < height; y++)
    for (long x = 0; x < width; x++) {
      const char *cell = m->data + y * ystride + x * xstride;
      // Alpha starts at 255 because three planes overwrite only the first three entries.
      uint8_t v[4] = {0, 0, 0, 255};
      if (info.type == _zek_sym_char) std::memcpy(v, cell, bytes);
      else if (info.type == _zek_sym_long) get_cell<t_tavo_long>(cell, v, planes);
      else if (info.type == _zek_sym_float32) get_cell<float>(cell, v, planes);
      else get_cell<double>(cell, v, planes);
      // Pixels are packed without gaps whatever the matrix's strides: at width 5, cell x 2, y 1
      // goes to byte (5 + 2) * 4 = 28.
      uint8_t *out = p->pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
      if (planes == 1) out[0] = out[1] = out[2] = v[0];
      else std::memcpy(out, v, bytes);
    }
  return true;
}

} // namespace tavo::objects
