// video_file.h: frames written as a video file through FFmpeg's libraries.
#ifndef TAVO_RUN_VIDEO_FILE_H
#define TAVO_RUN_VIDEO_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo::run {

class video_writer {
public:
  video_writer();
  ~video_writer();
  video_writer(const video_writer &) = delete;
  video_writer &operator=(const video_writer &) = delete;

  // Adds one RGBA8 frame (top row first). The first frame opens a new file beside path at
  // its size; later frames of another size are scaled to it. The container
  // and codec follow the file's extension: .mp4 and .mkv H.264 (MPEG-4 part 2
  // without an H.264 encoder), .webm VP9 or VP8, .gif GIF, .mov as .mp4.
  bool add(const std::string &path, double fps, const std::vector<uint8_t> &rgba, int width, int height,
           std::string *why);
  // Flushes the encoder, finishes the container and renames the file over the target; true
  // when nothing was opened. A failure leaves the target as it was; *why is empty when the
  // failure is an earlier add's, already reported.
  bool finish(std::string *why);

private:
  struct impl;
  std::unique_ptr<impl> p_;
};

} // namespace tavo::run

#endif
