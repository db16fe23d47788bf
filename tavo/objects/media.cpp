// media.cpp: one video stream decoded with FFmpeg into RGBA8 pictures.
#include "objects/media.h"

#include "core/host.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}


#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

using namespace tavo::detail;

namespace tavo::objects {

// Decodes one video stream with FFmpeg and turns its frames into RGBA pictures with the bottom row
// first. open_file opens the container and passes it to open_stream, which picks the stream and
// opens a codec. next_frame feeds packets to the codec until a frame comes out; seek moves the
// file and sets skip_below_, by which next_frame drops frames before the one wanted. frame_to_rgba
// converts a frame with a scaler kept between calls. The frame next_frame returns is the decoder's
// own frame_, so it lasts until the next call of next_frame or close.
void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string ffmpeg_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// ---- decoding --------------------------------------------------------------------------------
void media_decoder::close() {
  // Each of these calls accepts null, so this also cleans up a decoder opened halfway.
  // sws_freeContext gets its pointer by value, hence the reset by hand; the others clear theirs.
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  avformat_close_input(&fmt_);
  stream_ = -1;
  ended_ = draining_ = false;
}

bool media_decoder::open_file(const std::string &path, std::string *why) {
  quiet_ffmpeg();
  close();
  AVFormatContext *fmt = nullptr;
  int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
  if (err < 0) {
    *why = err == AVERROR_INVALIDDATA ? "not a movie this host can read" : ffmpeg_text(err);
    return false;
  }
  if ((err = avformat_find_stream_info(fmt, nullptr)) < 0) {
    // fmt_ does not hold the context yet, so close() would not reach it.
    avformat_close_input(&fmt);
    *why = "not a movie this host can read (" + ffmpeg_text(err) + ")";
    return false;
  }
  if (!open_stream(fmt, false, why)) return false;
  if (!count_frames()) {
    *why = "the movie has no frames";
    close();
    return false;
  }
  return true;
}

bool media_decoder::open_stream(AVFormatContext *fmt, bool single_picture, std::string *why) {
  close();
  // Taken over first, so that every error return below frees it through close(); the caller must
  // not free it again.
  fmt_ = fmt;
  const AVCodec *dec = nullptr;
  stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
  if (stream_ < 0 || !dec) {
    *why = stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its pictures" : "the file has no pictures";
    close();
    return false;
  }
  AVStream *st = fmt_->streams[stream_];
  long w = st->codecpar->width, h = st->codecpar->height;
  // At 0 by 0 the container gives no size, and the check is left to max_pixels and frame_to_rgba,
  // which see the real one.
  if ((w > 0 || h > 0) && !picture_fits(w, h)) {
    *why = format("a picture of %ld x %ld is too big (at most %ld on a side)", w, h, max_picture_side);
    close();
    return false;
  }
  codec_ = avcodec_alloc_context3(dec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!codec_ || !frame_ || !packet_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
    *why = "no memory for the decoder";
    close();
    return false;
  }
  codec_->max_pixels = (int64_t)ZEK_MATRIX_MAX_BYTES / 4;
  // Damaged data is an error, not a picture patched up from what was there.
  codec_->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
  // hardware_concurrency may give 0, which becomes 1; for a movie, 32 cores give 16 threads.
  codec_->thread_count = single_picture ? 1 : (int)std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
  if (int err = avcodec_open2(codec_, dec, nullptr); err < 0) {
    *why = "its pictures cannot be decoded (" + ffmpeg_text(err) + ")";
    close();
    return false;
  }
  time_base_ = av_q2d(st->time_base);
  start_pts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  AVRational rate = av_guess_frame_rate(fmt_, st, nullptr);
  fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25;
  width_ = codec_->width;
  height_ = codec_->height;
  ended_ = draining_ = false;
  skip_below_ = -1;
  return true;
}

// The stream's own count when the container keeps one; otherwise its packets, counted once.
bool media_decoder::count_frames() {
  AVStream *st = fmt_->streams[stream_];
  frame_count_ = st->nb_frames;
  if (frame_count_ <= 0) {
    // Counting reads the file to its end, so the position is put back to the start afterwards.
    int64_t n = 0;
    while (av_read_frame(fmt_, packet_) >= 0) {
      if (packet_->stream_index == stream_) n++;
      av_packet_unref(packet_);
    }
    frame_count_ = n;
    av_seek_frame(fmt_, stream_, start_pts_, AVSEEK_FLAG_BACKWARD);
  }
  return frame_count_ > 0 && width_ > 0 && height_ > 0;
}

int64_t media_decoder::index_of(const AVFrame *frame) const {
  int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (pts == AV_NOPTS_VALUE) return -1;
  // Rounding absorbs coarse timestamps: at 30 fps with millisecond ticks, frame 1 is stamped 33,
  // which gives 0.99 and so 1.
  return (int64_t)std::llround((double)(pts - start_pts_) * time_base_ * fps_);
}

// A null return with ended_ set is the normal end and leaves why alone; otherwise why tells what
// failed.
AVFrame *media_decoder::next_frame(std::string *why) {
  if (!codec_) {
    *why = "no file is open";
    return nullptr;
  }
  for (;;) {
    int err = avcodec_receive_frame(codec_, frame_);
    if (err == 0) {
      // After an exact seek to 50 that lands on a key frame at 40, frames 40 to 49 are dropped and
      // 50 ends the skipping. If 50 is missing, the first later frame is returned.
      if (skip_below_ >= 0) {
        int64_t index = index_of(frame_);
        if (index >= 0 && index < skip_below_) continue;
        skip_below_ = -1;
      }
      return frame_;
    }
    if (err == AVERROR_EOF) {
      ended_ = true;
      return nullptr;
    }
    if (err != AVERROR(EAGAIN)) {
      *why = "damaged pictures (" + ffmpeg_text(err) + ")";
      return nullptr;
    }
    if (draining_) {
      ended_ = true;
      return nullptr;
    }
    // The decoder wants a packet of the stream.
    for (;;) {
      err = av_read_frame(fmt_, packet_);
      if (err < 0) {
        draining_ = true;
        // A null packet makes the codec give out the frames it still holds; they come before its
        // end of file.
        avcodec_send_packet(codec_, nullptr);
        break;
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        continue;
      }
      err = avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (err < 0 && err != AVERROR(EAGAIN)) {
        *why = "damaged pictures (" + ffmpeg_text(err) + ")";
        return nullptr;
      }
      break;
    }
  }
}

bool media_decoder::seek(int64_t index, std::string *why, bool exact) {
  if (!codec_) {
    *why = "no file is open";
    return false;
  }
  if (index < 0) index = 0;
  // The key frame at or before the frame: decoding on from there reaches it exactly.
  int64_t ts = start_pts_ + (int64_t)std::floor((double)index / fps_ / time_base_);
  // Frame 50 at 25 fps with millisecond ticks gives 2000 past start_pts_. When that seek fails,
  // the start of the stream is tried instead.
  int err = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  if (err < 0) err = av_seek_frame(fmt_, stream_, start_pts_, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  if (err < 0) {
    *why = "cannot seek (" + ffmpeg_text(err) + ")";
    return false;
  }
  // Drops what the codec buffered from the old position and ends any draining, so that it accepts
  // packets again.
  avcodec_flush_buffers(codec_);
  ended_ = draining_ = false;
  skip_below_ = exact ? index : -1;
  return true;
}

size_t media_decoder::frame_bytes() const {
  // The size in the frame's own pixel format: 1920 x 1080 in 8-bit 4:2:0 takes 3110400 bytes.
  // Without a codec or a known format, four bytes a pixel are assumed.
  int n = codec_ ? av_image_get_buffer_size(codec_->pix_fmt, width_, height_, 1) : -1;
  return n > 0 ? (size_t)n : (size_t)width_ * (size_t)height_ * 4;
}

bool media_decoder::frame_to_rgba(const AVFrame *frame, int width, int height, picture *out, std::string *why) {
  if (!picture_fits(frame->width, frame->height)) {
    *why = format("a picture of %d x %d is too big (at most %ld on a side)", frame->width, frame->height,
                  max_picture_side);
    return false;
  }
  if (width <= 0 || height <= 0) {
    width = frame->width;
    height = frame->height;
  }
  // Rebuilt when the size or format changes on either side; a null sws_, after close() or a
  // failure, forces it whatever the old key holds.
  if (!sws_ || sws_key_[0] != frame->width || sws_key_[1] != frame->height || sws_key_[2] != frame->format ||
      sws_key_[3] != width || sws_key_[4] != height) {
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    // Large frames convert on several threads: at 1080p the conversion costs as much as the decoding.
    int threads = frame->width * frame->height >= 1280 * 720 ? (int)std::min(8u, std::thread::hardware_concurrency()) : 1;
    if (sws_) {
      av_opt_set_int(sws_, "srcw", frame->width, 0);
      av_opt_set_int(sws_, "srch", frame->height, 0);
      av_opt_set_int(sws_, "src_format", frame->format, 0);
      av_opt_set_int(sws_, "dstw", width, 0);
      av_opt_set_int(sws_, "dsth", height, 0);
      av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_RGBA, 0);
      // Same size: only the chroma is scaled, and the fast converters apply.
      int flags = width == frame->width && height == frame->height ? SWS_BILINEAR : SWS_BICUBIC;
      av_opt_set_int(sws_, "sws_flags", flags, 0);
      av_opt_set_int(sws_, "threads", threads, 0);
    }
    if (!sws_ || sws_init_context(sws_, nullptr, nullptr) < 0) {
      sws_freeContext(sws_);
      sws_ = nullptr;
      *why = "its pictures cannot be converted to RGBA";
      return false;
    }
    // The frame's own colour matrix and range, to full-range RGB.
    int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    AVPixelFormat f = (AVPixelFormat)frame->format;
    // The YUVJ formats are full range by definition, even when color_range is not set.
    int full = frame->color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P ||
               f == AV_PIX_FMT_YUVJ444P;
    // The 1 asks for full range out; 0 and 1 << 16 leave brightness, contrast and saturation as
    // they are.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), full, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    sws_key_[0] = frame->width;
    sws_key_[1] = frame->height;
    sws_key_[2] = frame->format;
    sws_key_[3] = width;
    sws_key_[4] = height;
  }
  out->width = width;
  out->height = height;
  size_t row = (size_t)width * 4;
  out->pixels.resize(row * (size_t)height);
  // The scaler's vector code writes whole blocks: past a row's end when the width is not a
  // multiple of them, and when scaling. Such rows go through a padded buffer first.
  bool direct = width == frame->width && height == frame->height && width % 64 == 0;
  // For a width of 100, row is 400 and padded is 512: a multiple of 64 with at least 64 bytes to
  // spare. The two extra rows lie before and after the picture.
  size_t padded = (row + 127) & ~(size_t)63;
  if (!direct) scratch_.resize(padded * ((size_t)height + 2));
  // The picture's first row is the frame's last.
  uint8_t *dst[4] = {direct ? out->pixels.data() + (size_t)(height - 1) * row : scratch_.data() + padded, nullptr,
                     nullptr, nullptr};
  // The negative stride writes upwards from the last row, which flips the picture without a second
  // copy.
  int dst_stride[4] = {direct ? -(int)row : (int)padded, 0, 0, 0};
  int rows = sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  if (rows != height) {
    *why = "its pictures cannot be converted to RGBA";
    return false;
  }
  // Row 0 of the frame goes to row height - 1; y + 1 steps over the spare row in front.
  for (int y = 0; !direct && y < height; y++)
    std::memcpy(out->pixels.data() + (size_t)(height - 1 - y) * row, scratch_.data() + padded * (size_t)(y + 1), row);
  return true;
}

} // namespace tavo::objects
