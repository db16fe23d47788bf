// movie_feed.cpp: a movie's frames decoded ahead on a thread, forwards or backwards.
#include "objects/movie_feed.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>

namespace tavo::objects {

namespace {

// Frames decoded ahead: as many as fit in this, within the bounds below. At 1080p that is
// about a third of a second at 60 frames a second, enough to ride out a busy moment.
constexpr size_t ahead_bytes = 160u << 20;
constexpr size_t least_ahead = 6, most_ahead = 60;
// Decoded pictures of a backwards stretch (two are held: one handed out, one being decoded):
// a group of pictures of a 1080p file up to about 60 frames is decoded once; a longer one in
// stretches, each decoded from its key frame.
constexpr size_t stretch_bytes = 192u << 20;
constexpr size_t most_stretch = 600;

size_t depth_for(int width, int height) {
  size_t bytes = std::max<size_t>(1, (size_t)width * (size_t)height * 4);
  return std::clamp(ahead_bytes / bytes, least_ahead, most_ahead);
}

} // namespace

movie_feed::movie_feed() = default;

movie_feed::~movie_feed() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  ++generation_; // a stretch being filled gives up
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  drop(&out_);
  drop(&in_);
}

bool movie_feed::open(const std::string &path, int width, int height, bool loop, std::string *why) {
  if (!dec_.open_file(path, why)) return false;
  fps_ = dec_.fps();
  count_ = dec_.frame_count();
  file_width_ = dec_.width();
  file_height_ = dec_.height();
  width_ = width > 0 && height > 0 ? width : file_width_;
  height_ = width > 0 && height > 0 ? height : file_height_;
  depth_ = depth_for(width_, height_);
  stretch_ = std::clamp(stretch_bytes / std::max<size_t>(1, dec_.frame_bytes()), (size_t)2, most_stretch);
  loop_ = loop;
  thread_ = std::thread([this] { run(); });
  return true;
}

int movie_feed::width() const {
  std::lock_guard<std::mutex> lk(mu_);
  return width_;
}

int movie_feed::height() const {
  std::lock_guard<std::mutex> lk(mu_);
  return height_;
}

size_t movie_feed::depth() const {
  std::lock_guard<std::mutex> lk(mu_);
  return depth_;
}

// Under the lock: the frame becomes the one shown, the buffer it replaces kept for the thread.
void movie_feed::show(picture &&p, int64_t index) {
  if (has_shown_) spare_.push_back(std::move(shown_));
  shown_ = std::move(p);
  shown_index_ = index;
  has_shown_ = true;
}

// Under the lock: everything decoded is dropped, and the thread starts again at index.
void movie_feed::restart(int64_t index, int dir, bool loop) {
  restart_ = true;
  restart_at_ = index;
  dir_ = dir;
  loop_ = loop;
  ++generation_;
  for (auto &r : ready_) spare_.push_back(std::move(r.second));
  ready_.clear();
  ended_ = failed_ = false;
  cv_.notify_all();
}

const picture *movie_feed::frame(int64_t index, int dir, bool loop, bool *waited, std::string *why,
                                 size_t preroll) {
  *waited = false;
  std::unique_lock<std::mutex> lk(mu_);
  last_asked_ = index;
  if (has_shown_ && index == shown_index_) return &shown_;
  if (dir != dir_ || loop != loop_) restart(index, dir, loop);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool have_earlier = false; // `earlier` holds the latest frame before index that was dropped
  picture earlier;
  bool sought = false;
  for (;;) {
    while (!ready_.empty() && before(ready_.front().first, index)) {
      if (have_earlier) spare_.push_back(std::move(earlier));
      earlier = std::move(ready_.front().second);
      have_earlier = true;
      ready_.pop_front();
      cv_.notify_all(); // room for the decoder
    }
    if (!ready_.empty() && ready_.front().first == index) {
      show(std::move(ready_.front().second), index);
      ready_.pop_front();
      cv_.notify_all();
      break;
    }
    // A stream may skip numbers: a frame past index means the one before stands for it.
    bool past = !ready_.empty() || (!restart_ && (ended_ || before(index, next_)));
    if (past && have_earlier) {
      show(std::move(earlier), index);
      have_earlier = false;
      break;
    }
    if (failed_ && !restart_) {
      *why = error_;
      break;
    }
    if (ended_ && !restart_ && !before(index, next_)) { // the end came before the count said
      if (!has_shown_) *why = "the movie has no frame " + std::to_string(file_frame(index));
      break;
    }
    // Behind us, or far ahead: start again there.
    int64_t ahead = dir_ > 0 ? index - next_ : next_ - index;
    if (!restart_ && (past || ahead > (int64_t)(2 * fps_) + (int64_t)depth_)) {
      if (sought && !ready_.empty()) { // the stream starts after index: its first frame stands in
        show(std::move(ready_.front().second), index);
        ready_.pop_front();
        cv_.notify_all();
        break;
      }
      if (!sought) {
        sought = true;
        restart(index, dir_, loop_);
        continue;
      }
    }
    *waited = true;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
      *why = "the decoder stalled";
      break;
    }
  }
  if (have_earlier) spare_.push_back(std::move(earlier));
  if (why->empty()) {
    preroll = std::min(preroll, depth_);
    while (ready_.size() < preroll && !ended_ && !failed_ && !restart_) {
      *waited = true;
      if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) break;
    }
  }
  return has_shown_ && why->empty() ? &shown_ : nullptr;
}

void movie_feed::aim(int64_t index, int dir, bool loop) {
  std::lock_guard<std::mutex> lk(mu_);
  last_asked_ = index;
  if (dir == dir_ && loop == loop_) {
    if (has_shown_ && index == shown_index_) return;
    if (restart_ && restart_at_ == index) return;
    if (!restart_ && !failed_) {
      // On its way: between the first frame ready and the next one the thread makes.
      int64_t first = ready_.empty() ? next_ : ready_.front().first;
      int64_t ahead = dir_ > 0 ? index - next_ : next_ - index;
      if (!before(index, first) && ahead <= (int64_t)depth_) return;
    }
  }
  restart(index, dir, loop);
}

void movie_feed::resize(int width, int height) {
  std::lock_guard<std::mutex> lk(mu_);
  int w = width > 0 && height > 0 ? width : file_width_, h = width > 0 && height > 0 ? height : file_height_;
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  depth_ = depth_for(w, h);
  if (has_shown_) spare_.push_back(std::move(shown_));
  has_shown_ = false;
  restart(last_asked_, dir_, loop_);
}

void movie_feed::drop(stash *s) {
  for (stashed &f : s->frames) av_frame_free(&f.frame);
  *s = stash();
}

// The next frame forwards as a picture, with its number in the file; *end at the stream's end.
bool movie_feed::decode_forward(int width, int height, picture *p, int64_t *index, bool *end, std::string *why) {
  AVFrame *f = dec_.next_frame(why);
  if (!f) {
    *end = dec_.ended();
    return *end;
  }
  ++decoded_;
  *index = dec_.index_of(f);
  return dec_.frame_to_rgba(f, width, height, p, why);
}

// The stretch ending at top starts decoding: from the key frame at or before it.
bool movie_feed::begin_fill(int64_t top, std::string *why) {
  drop(&in_);
  in_.top = top;
  in_.filling = true;
  return dec_.seek(top, why, false);
}

// One frame more of the stretch being decoded, kept when it is one of its last stretch_.
bool movie_feed::fill_step(std::string *why) {
  AVFrame *f = dec_.next_frame(why);
  if (!f && !dec_.ended()) return false;
  int64_t i = f ? dec_.index_of(f) : 0;
  if (f) ++decoded_;
  if (!f || i > in_.top) {
    if (in_.frames.empty() && !in_.from_start && in_.top > 0) { // the seek landed after top
      in_.from_start = true;
      return dec_.seek(0, why, false);
    }
    in_.done = true;
    return true;
  }
  // Before the stretch (decoded only to reach it), without a number, or out of order.
  if (i < 0 || i + (int64_t)stretch_ <= in_.top || (!in_.frames.empty() && i <= in_.frames.back().index)) return true;
  AVFrame *kept = av_frame_clone(f);
  if (!kept) {
    *why = "no memory for the decoded pictures";
    return false;
  }
  in_.frames.push_back({i, kept});
  return true;
}

// Frame want of the file backwards, from the stretch handed out; when that has run out, the
// one decoded meanwhile takes its place. *have: p holds the frame; *skip: the stream has no
// frame of that number; neither: some decoding was done, ask again.
bool movie_feed::decode_backward(int64_t want, bool loop, int width, int height, picture *p, bool *have, bool *skip,
                                 std::string *why) {
  *have = *skip = false;
  while (!out_.frames.empty() && out_.frames.back().index > want) { // after a loop: the other end's
    av_frame_free(&out_.frames.back().frame);
    out_.frames.pop_back();
  }
  if (out_.frames.empty()) {
    bool covers = in_.filling && in_.top >= want && in_.top - (int64_t)stretch_ < want;
    if (!covers) return begin_fill(want, why);
    if (!in_.done) return fill_step(why);
    std::swap(out_, in_);
    drop(&in_);
    if (out_.frames.empty()) {
      *skip = true;
      return true;
    }
  }
  if (out_.frames.back().index < want) {
    *skip = true;
    return true;
  }
  if (!in_.filling) { // the stretch before this one, decoded while this one is handed out
    int64_t top = out_.frames.front().index - 1;
    if (top < 0 && loop) top = count_ - 1;
    if (top >= 0 && !begin_fill(top, why)) return false;
  }
  bool ok = dec_.frame_to_rgba(out_.frames.back().frame, width, height, p, why);
  av_frame_free(&out_.frames.back().frame);
  out_.frames.pop_back();
  *have = ok;
  return ok;
}

void movie_feed::run() {
  std::unique_lock<std::mutex> lk(mu_);
  std::string why;
  while (!stop_) {
    if (restart_) {
      int64_t to = restart_at_;
      int dir = dir_;
      uint64_t gen = generation_;
      lk.unlock();
      drop(&out_);
      drop(&in_);
      why.clear();
      lap_start_ = to - file_frame(to);
      bool ok = dir < 0 || dec_.seek(file_frame(to), &why); // backwards the stretch seeks itself
      lk.lock();
      if (gen != generation_) continue; // another restart came meanwhile
      restart_ = false;
      next_ = to;
      if (!ok) {
        failed_ = true;
        error_ = why;
      }
      cv_.notify_all();
      continue;
    }
    if (ended_ || failed_ || ready_.size() >= depth_) {
      if (dir_ < 0 && !ended_ && !failed_ && in_.filling && !in_.done) { // no room: decode the next stretch meanwhile
        uint64_t gen = generation_;
        lk.unlock();
        why.clear();
        bool ok = fill_step(&why);
        lk.lock();
        if (!ok && gen == generation_ && !restart_) {
          failed_ = true;
          error_ = why;
          cv_.notify_all();
        }
        continue;
      }
      cv_.wait(lk);
      continue;
    }
    picture p;
    if (!spare_.empty()) {
      p = std::move(spare_.back());
      spare_.pop_back();
    }
    uint64_t gen = generation_;
    int dir = dir_, width = width_, height = height_;
    bool loop = loop_;
    int64_t want = next_;
    lk.unlock();
    why.clear();
    bool ok = true, end = false, have = true, skip = false;
    int64_t index = want;
    if (dir > 0) {
      int64_t in_file = 0;
      ok = decode_forward(width, height, &p, &in_file, &end, &why);
      if (ok && !end && loop && in_file >= count_) end = true; // more frames than counted: the loop goes on
      if (ok && end && loop) {
        ok = dec_.seek(0, &why);
        lap_start_ += count_;
        have = end = false;
        index = lap_start_;
      } else if (ok && !end) {
        index = std::max(want, lap_start_ + in_file); // no time stamp, or one out of order
      }
    } else if (!loop && want < 0) {
      end = true;
    } else {
      ok = decode_backward(file_frame(want), loop, width, height, &p, &have, &skip, &why);
    }
    lk.lock();
    if (gen != generation_ || restart_) {
      spare_.push_back(std::move(p));
      continue;
    }
    if (!ok) {
      failed_ = true;
      error_ = why;
    } else if (end) {
      ended_ = true;
    } else if (dir > 0 && !have) {
      next_ = index; // the loop starts again
    } else if (have) {
      ready_.emplace_back(index, std::move(p));
      next_ = dir > 0 ? index + 1 : index - 1;
    } else if (skip) {
      next_ = index - 1; // the stream has no frame here
    }
    if (!have) spare_.push_back(std::move(p));
    cv_.notify_all();
  }
}

} // namespace tavo::objects
