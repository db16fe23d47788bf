// video_file.cpp: encoding RGBA frames with libavcodec into a file muxed by libavformat.
#include "run/video_file.h"

#ifndef TAVO_HAVE_FFMPEG
namespace tavo::run {
// Encodes RGBA frames into a video file that replaces the target only when it is complete. The
// first add opens the container and encoder; each add then scales its picture into one reused
// frame and pushes it through the encoder to the muxer. finish drains the encoder, writes the
// trailer, closes the file and commits it, in that order. A failure while opening or encoding is
// remembered, so later adds are refused and finish commits nothing. Built without FFmpeg, add
// fails with a reason and finish has nothing to do.
struct video_writer::impl {};
video_writer::video_writer() = default;
video_writer::~video_writer() = default;
bool video_writer::add(const std::string &, double, const std::vector<uint8_t> &, int, int, std::string *why) {
  *why = "this tavo-run was built without FFmpeg: no video output";
  return false;
}
bool video_writer::finish(std::string *) { return true; }
} // namespace tavo::run
#else
#include "core/out_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tavo::run {

namespace {

std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(err, buf, sizeof buf);
  return buf;
}

std::string extension_of(const std::string &path) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char &c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// Encoders to try for a container, best first.
std::vector<const char *> encoders_for(const std::string &ext) {
  if (ext == "gif") return {"gif"};
  if (ext == "webm") return {"libvpx-vp9", "libvpx"};
  // Any other extension, or none, gets this list too; whether a container exists for it is settled
  // earlier, in open.
  return {"libx264", "libopenh264", "mpeg4"};
}

} // namespace

struct video_writer::impl {
  AVFormatContext *fmt = nullptr;
  AVCodecContext *codec = nullptr;
  AVStream *stream = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  SwsContext *sws = nullptr;
  int sws_w = 0, sws_h = 0;
  int64_t next_pts = 0;
  bool header_written = false;
  bool failed = false;
  out_file out; // the file written: renamed over the target once the container is finished

  // Runs before the members are destroyed, so the container's handle on the file is closed by the
  // time out goes. The codec and scaler calls accept null, which covers an open that stopped
  // halfway.
  ~impl() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (fmt) {
      if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
  }

  bool open(const std::string &path, double fps, int width, int height, std::string *why) {
    // The encoders' own chatter stays off the console; failures come back as text.
    av_log_set_level(AV_LOG_ERROR);
    std::string ext = extension_of(path);
    // The new file keeps the extension: the container is chosen by it.
    if (!out.open(path, "." + ext, why)) return false;
    // Only the name is needed from here on: avio_open opens the file again by it.
    out.close_fd();
    int err = avformat_alloc_output_context2(&fmt, nullptr, nullptr, out.name().c_str());
    if (err < 0 || !fmt) {
      *why = "no container for ." + ext + " (" + av_text(err) + ")";
      return false;
    }
    const AVCodec *enc = nullptr;
    for (const char *name : encoders_for(ext))
      if ((enc = avcodec_find_encoder_by_name(name))) break;
    if (!enc) {
      *why = "this FFmpeg has no encoder for ." + ext;
      return false;
    }
    stream = avformat_new_stream(fmt, nullptr);
    codec = avcodec_alloc_context3(enc);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!stream || !codec || !frame || !packet) {
      *why = "out of memory";
      return false;
    }
    bool gif = enc->id == AV_CODEC_ID_GIF;
    // 4:2:0 needs even sizes: the picture is scaled to the nearest even one below.
    codec->width = gif ? width : std::max(2, width & ~1);
    // 641×359 is encoded at 640×358. A side of 1 would round down to 0, hence the minimum of 2.
    codec->height = gif ? height : std::max(2, height & ~1);
    AVRational rate = av_d2q(fps, 100000);
    codec->framerate = rate;
    // One tick is one frame, so timestamps are plain frame counts: at 30 fps the base is 1/30 and
    // pts 45 falls at 1.5 seconds.
    codec->time_base = av_inv_q(rate);
    codec->pix_fmt = gif ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_YUV420P;
    codec->gop_size = 60;
    // Has to be set before the encoder is opened, which is when it decides where its headers go.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *opts = nullptr;
    if (enc->id == AV_CODEC_ID_H264) {
      av_dict_set(&opts, "preset", "veryfast", 0);
      av_dict_set(&opts, "crf", "18", 0);
    } else if (enc->id == AV_CODEC_ID_VP9 || enc->id == AV_CODEC_ID_VP8) {
      av_dict_set(&opts, "deadline", "realtime", 0);
      av_dict_set(&opts, "cpu-used", "8", 0);
      av_dict_set(&opts, "crf", "20", 0);
      // For VP9, crf together with a zero bit rate asks for constant quality; a nonzero rate would
      // act as a limit.
      codec->bit_rate = 0;
    } else if (enc->id == AV_CODEC_ID_MPEG4) {
      // Eight bits a second for each pixel, whatever the frame rate: 640×480 gives 2457600. The
      // cast widens the product before it can overflow an int.
      codec->bit_rate = int64_t(width) * height * 8;
    }
    err = avcodec_open2(codec, enc, &opts);
    // Options the encoder does not know are left in the dictionary instead of failing the open, so
    // H.264 encoders can share one set. It is freed before the error check to cover both outcomes.
    av_dict_free(&opts);
    if (err < 0) {
      *why = std::string("cannot open the encoder ") + enc->name + " (" + av_text(err) + ")";
      return false;
    }
    // Copied after the open, since the encoder fills in its extra header data there.
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = rate;
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    if ((err = av_frame_get_buffer(frame, 0)) < 0) {
      *why = "out of memory (" + av_text(err) + ")";
      return false;
    }
    if (!(fmt->oformat->flags & AVFMT_NOFILE) && (err = avio_open(&fmt->pb, out.name().c_str(), AVIO_FLAG_WRITE)) < 0) {
      *why = av_text(err);
      return false;
    }
    if ((err = avformat_write_header(fmt, nullptr)) < 0) {
      *why = "cannot start the file (" + av_text(err) + ")";
      return false;
    }
    header_written = true;
    return true;
  }

  // Sends a frame (or the end, with nullptr) and writes what comes out.
  bool push(AVFrame *f, std::string *why) {
    // A frame may yield no packet or several, so the loop below reads until the encoder wants more
    // input (EAGAIN) or, after the nullptr flush, has ended (EOF).
    int err = avcodec_send_frame(codec, f);
    if (err < 0) {
      *why = "the encoder refused a frame (" + av_text(err) + ")";
      return false;
    }
    for (;;) {
      err = avcodec_receive_packet(codec, packet);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
      if (err < 0) {
        *why = "the encoder failed (" + av_text(err) + ")";
        return false;
      }
      // Writing the header may have changed the stream's time base. With 1/30 in the codec and
      // 1/15360 in the stream, pts 45 becomes 23040.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      err = av_interleaved_write_frame(fmt, packet);
      if (err < 0) {
        *why = "cannot write (" + av_text(err) + ")";
        return false;
      }
    }
  }
};

video_writer::video_writer() = default;
video_writer::~video_writer() = default;

bool video_writer::add(const std::string &path, double fps, const std::vector<uint8_t> &rgba, int width, int height,
                       std::string *why) {
  // Checked before anything is opened and without setting failed, so a later good frame is still
  // accepted.
  if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
    *why = "no frame to write";
    return false;
  }
  if (p_ && p_->failed) {
    *why = "an earlier frame failed";
    return false;
  }
  // Only this first call's path, fps and size shape the file; later calls reuse what it opened.
  if (!p_) {
    p_ = std::make_unique<impl>();
    if (!p_->open(path, fps, width, height, why)) {
      p_->failed = true;
      return false;
    }
  }
  impl &v = *p_;
  // Rebuilt only when the incoming size changes. The output side stays at the codec's size, which
  // is fixed once the encoder is open.
  if (!v.sws || v.sws_w != width || v.sws_h != height) {
    sws_freeContext(v.sws);
    v.sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, v.codec->width, v.codec->height, v.codec->pix_fmt,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    v.sws_w = width;
    v.sws_h = height;
    if (!v.sws) {
      *why = "no conversion to the encoder's pixels";
      v.failed = true;
      return false;
    }
  }
  // The encoder may still hold a reference to the last picture's buffer; writing into it would
  // alter a frame not yet encoded.
  int err = av_frame_make_writable(v.frame);
  if (err < 0) {
    *why = "out of memory (" + av_text(err) + ")";
    v.failed = true;
    return false;
  }
  const uint8_t *src[1] = {rgba.data()};
  const int stride[1] = {width * 4};
  sws_scale(v.sws, src, stride, 0, height, v.frame->data, v.frame->linesize);
  v.frame->pts = v.next_pts++;
  if (!v.push(v.frame, why)) {
    v.failed = true;
    return false;
  }
  return true;
}

bool video_writer::finish(std::string *why) {
  if (!p_) return true;
  impl &v = *p_;
  // Left empty when an earlier add failed, since the steps below set a reason only while ok holds.
  why->clear();
  bool ok = !v.failed;
  if (ok && !v.push(nullptr, why)) ok = false;
  // Also after a failure: some muxers free what they hold only here.
  if (v.header_written) {
    int err = av_write_trailer(v.fmt);
    if (ok && err < 0) {
      *why = "cannot finish the file (" + av_text(err) + ")";
      ok = false;
    }
  }
  // What the container wrote is in the file only once it is closed: that can fail too.
  if (v.fmt && v.fmt->pb && !(v.fmt->oformat->flags & AVFMT_NOFILE)) {
    // Also sets pb to null, so the destructor does not close it a second time.
    int err = avio_closep(&v.fmt->pb);
    if (ok && err < 0) {
      *why = "cannot write (" + av_text(err) + ")";
      ok = false;
    }
  }
  if (ok && !v.header_written) {
    *why = "nothing was written";
    ok = false;
  }
  if (ok && !v.out.commit(why)) ok = false;
  // With p_ empty, another finish returns true and another add starts a new file.
  p_.reset(); // a file not committed is removed
  return ok;
}

} // namespace tavo::run
#endif
