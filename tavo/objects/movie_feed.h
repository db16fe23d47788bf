// movie_feed.h: the frames of a movie decoded ahead, in the order they will be played, on a
// thread of the host.
//
// Frames are asked for by their place on the movie's time line: a looping movie counts on
// past its end (index mod count is the file's frame; backwards below 0 likewise), and dir
// says which way it plays. Forwards the thread decodes on from the last frame, on through
// the loop; backwards it decodes a stretch of a group of pictures once, from its key frame,
// and hands the frames out last first, while it decodes the stretch before it, so no frame
// costs a seek of its own. The memory of both is bounded by frame bytes. The thread never
// touches Lua, matrices or host objects.
#ifndef TAVO_OBJECTS_MOVIE_FEED_H
#define TAVO_OBJECTS_MOVIE_FEED_H

#include "objects/media.h"
#include "objects/picture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo::objects {

class movie_feed {
public:
  TAVO_API movie_feed();
  TAVO_API ~movie_feed();
  movie_feed(const movie_feed &) = delete;
  movie_feed &operator=(const movie_feed &) = delete;

  // Opens the file here (so its rate, size and length are known at once), then decodes on
  // from frame 0 forwards. width and height > 0 scale the frames.
  TAVO_API bool open(const std::string &path, int width, int height, bool loop, std::string *why);

  double fps() const { return fps_; }
  int64_t count() const { return count_; }
  int file_width() const { return file_width_; }
  int file_height() const { return file_height_; }
  // The size frames come out at.
  TAVO_API int width() const;
  TAVO_API int height() const;

  // Frame index played in dir (1 or -1), waiting for the decoder when it is not ready;
  // *waited tells whether it was. nullptr, with the reason, when the file cannot give it.
  // preroll > 0 waits on until that many frames after it are ready too (or the end): the
  // decoder's head start when playing begins.
  TAVO_API const picture *frame(int64_t index, int dir, bool loop, bool *waited, std::string *why,
                                size_t preroll = 0);
  // Starts decoding towards index in dir now, unless it is on its way already: a seek or a
  // change of direction then costs no wait at the next frame.
  TAVO_API void aim(int64_t index, int dir, bool loop);
  // Frames from the next one on at width x height (0 0: the file's size).
  TAVO_API void resize(int width, int height);

  // Frames the decoder has made since the file was opened.
  int64_t decoded() const { return decoded_.load(); }
  // Frames decoded ahead at most, and the frames of a backwards stretch.
  TAVO_API size_t depth() const;
  size_t stretch() const { return stretch_; }

private:
  struct stashed {
    int64_t index;
    AVFrame *frame;
  };
  // Decoded frames of the file up to top, ascending, at most stretch_ of them.
  struct stash {
    std::vector<stashed> frames;
    int64_t top = -1;
    bool filling = false, done = false, from_start = false;
  };

  void show(picture &&p, int64_t index);
  void restart(int64_t index, int dir, bool loop);
  bool before(int64_t a, int64_t b) const { return dir_ > 0 ? a < b : a > b; }
  int64_t file_frame(int64_t index) const { return ((index % count_) + count_) % count_; }
  void run();
  bool decode_forward(int width, int height, picture *p, int64_t *index, bool *end, std::string *why);
  bool decode_backward(int64_t want, bool loop, int width, int height, picture *p, bool *have, bool *skip,
                       std::string *why);
  bool begin_fill(int64_t top, std::string *why);
  bool fill_step(std::string *why);
  static void drop(stash *s);

  media_decoder dec_; // the decoding thread's alone once it runs
  double fps_ = 0;
  int64_t count_ = 0;
  int file_width_ = 0, file_height_ = 0;
  size_t stretch_ = 2;
  std::atomic<int64_t> decoded_{0};
  std::atomic<uint64_t> generation_{0}; // bumped by every restart: work begun before it is dropped
  std::thread thread_;
  // The thread's own: backwards, the stretch handed out and the one before it being decoded;
  // forwards, where the current lap starts.
  stash out_, in_;
  int64_t lap_start_ = 0;

  mutable std::mutex mu_; // everything below
  std::condition_variable cv_;
  std::deque<std::pair<int64_t, picture>> ready_;
  std::vector<picture> spare_;
  picture shown_;
  bool has_shown_ = false;
  int64_t shown_index_ = 0, last_asked_ = 0;
  int width_ = 0, height_ = 0; // the size frames are made at
  size_t depth_ = 6;
  int dir_ = 1;
  bool loop_ = true;
  bool restart_ = false;   // a restart the thread has still to make
  int64_t restart_at_ = 0; // its frame
  int64_t next_ = 0;       // the frame the thread makes next
  bool stop_ = false, ended_ = false, failed_ = false;
  std::string error_;
};

} // namespace tavo::objects

#endif
