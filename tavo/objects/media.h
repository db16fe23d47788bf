// media.h: what the picture and movie objects share: FFmpeg's decoding of one video stream
// into RGBA8 pictures.
#ifndef TAVO_OBJECTS_MEDIA_H
#define TAVO_OBJECTS_MEDIA_H

#include "objects/picture.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tavo::objects {

// FFmpeg's own log goes nowhere: its reasons reach the console as our errors instead.
void quiet_ffmpeg();
std::string ffmpeg_text(int err);

// The decoder of one file's first video stream, frame after frame, with seeks to an exact
// frame. Not thread-safe: one thread uses it at a time.
class media_decoder {
public:
  media_decoder() = default;
  ~media_decoder() { close(); }
  media_decoder(const media_decoder &) = delete;
  media_decoder &operator=(const media_decoder &) = delete;

  // Opens a movie: its stream's rate, size and frame count are known when this returns.
  bool open_file(const std::string &path, std::string *why);
  // Takes fmt (an opened input) and opens its best video stream; a single picture is decoded
  // on one thread, with the decoder's picture size limit set to the host's.
  bool open_stream(AVFormatContext *fmt, bool single_picture, std::string *why);
  void close();

  // The next decoded frame (valid until the next call), or nullptr at the end (ended() true)
  // or on an error (why set).
  AVFrame *next_frame(std::string *why);
  bool ended() const { return ended_; }
  // The frame's number from the stream's start, counted at the stream's rate.
  int64_t index_of(const AVFrame *frame) const;
  // After this, next_frame gives frame index (or the first frame after it the stream has);
  // with exact false, every frame from the key frame at or before index on.
  bool seek(int64_t index, std::string *why, bool exact = true);

  // The frame as an RGBA8 picture, bottom row first, scaled to width x height when both are
  // above 0. The scaler is kept between calls of the same sizes.
  bool frame_to_rgba(const AVFrame *frame, int width, int height, picture *out, std::string *why);

  // The bytes of one decoded frame in the stream's own pixel format.
  size_t frame_bytes() const;

  double fps() const { return fps_; }
  int64_t frame_count() const { return frame_count_; }
  int width() const { return width_; }
  int height() const { return height_; }

private:
  bool count_frames();

  AVFormatContext *fmt_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  SwsContext *sws_ = nullptr;
  std::vector<uint8_t> scratch_; // padded rows for the scaler
  int sws_key_[5] = {};          // source width, height, format; picture width, height
  int stream_ = -1;
  int64_t start_pts_ = 0;
  double time_base_ = 0, fps_ = 0;
  int64_t frame_count_ = 0;
  int width_ = 0, height_ = 0;
  bool ended_ = false, draining_ = false;
  int64_t skip_below_ = -1; // after a seek: frames before this index are dropped
};

} // namespace tavo::objects

#endif
