// movie.cpp: video files played into matrices: the zektor class "zek_movie" and its box
// "zek.movie".
//
// read FILE opens a movie found along the search path and plays it from frame 0. Each
// matrix_calc puts the frame due at the clock of the render context (context, or the first
// one) into its outputs, as 4 planes of char (red, green, blue, alpha, row 0 at the bottom)
// or the output's own type. A thread of the host decodes a few frames ahead; the object, its
// matrices and every script stay on the main loop. In a run whose clock steps 1/fps a frame,
// a movie of the same rate gives one of its frames a frame, the same on every run.
#include "objects/matrix_object.h"
#include "objects/media.h"
#include "objects/picture.h"

#include "core/host.h"
#include "video/render_context.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tavo::detail;
using tavo::objects::media_decoder;
using tavo::objects::picture;

namespace {

// The decoding thread and the frames it has ready, in order.
class movie_feed {
public:
  movie_feed() = default;
  ~movie_feed() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  movie_feed(const movie_feed &) = delete;
  movie_feed &operator=(const movie_feed &) = delete;

  // Opens the file here (so its rate, size and length are known at once), then decodes on.
  bool open(const std::string &path, int width, int height, std::string *why) {
    if (!dec_.open_file(path, why)) return false;
    fps_ = dec_.fps();
    count_ = dec_.frame_count();
    width_ = width > 0 && height > 0 ? width : dec_.width();
    height_ = width > 0 && height > 0 ? height : dec_.height();
    thread_ = std::thread([this] { run(); });
    return true;
  }

  double fps() const { return fps_; }
  int64_t count() const { return count_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Frame index, waiting for the decoder when it is not ready; *waited tells whether it was.
  // nullptr, with the reason, when the file cannot give it.
  const picture *frame(int64_t index, bool *waited, std::string *why) {
    *waited = false;
    std::unique_lock<std::mutex> lk(mu_);
    if (index == shown_index_) return &shown_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool have_earlier = false; // `earlier` holds the latest frame before index that was dropped
    picture earlier;
    int64_t earlier_index = -1;
    bool sought = false;
    for (;;) {
      while (!ready_.empty() && ready_.front().first < index) {
        if (have_earlier) spare_.push_back(std::move(earlier));
        earlier = std::move(ready_.front().second);
        earlier_index = ready_.front().first;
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
      // A stream may skip numbers: a frame past index means the one before is index's frame.
      bool past = !ready_.empty() || (seek_to_ < 0 && (ended_ || next_ > index));
      if (past && have_earlier) {
        show(std::move(earlier), earlier_index);
        have_earlier = false;
        shown_index_ = index;
        break;
      }
      if (failed_ && seek_to_ < 0) {
        *why = error_;
        break;
      }
      if (ended_ && seek_to_ < 0 && next_ <= index) { // the end came before the count said
        if (shown_index_ < 0) *why = "the movie has no frame " + std::to_string(index);
        break;
      }
      // Behind us, or far ahead: start again from the key frame before it.
      if (seek_to_ < 0 && (past || index - next_ > (int64_t)(2 * fps_) + (int64_t)depth)) {
        if (sought && !ready_.empty()) { // the stream starts after index: its first frame stands in
          show(std::move(ready_.front().second), index);
          ready_.pop_front();
          break;
        }
        if (!sought) {
          sought = true;
          request_seek(index);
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
    return shown_index_ >= 0 && why->empty() ? &shown_ : nullptr;
  }

private:
  static constexpr size_t depth = 6; // frames decoded ahead

  // Under the lock: the frame becomes the one shown, its buffer kept for the decoder.
  void show(picture &&p, int64_t index) {
    spare_.push_back(std::move(shown_));
    shown_ = std::move(p);
    shown_index_ = index;
  }

  void request_seek(int64_t index) {
    seek_to_ = index;
    ++generation_;
    for (auto &r : ready_) spare_.push_back(std::move(r.second));
    ready_.clear();
    ended_ = failed_ = false;
    cv_.notify_all();
  }

  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    std::string why;
    while (!stop_) {
      if (seek_to_ >= 0) {
        int64_t to = seek_to_;
        uint64_t gen = generation_;
        lk.unlock();
        why.clear();
        bool ok = dec_.seek(to, &why);
        lk.lock();
        if (gen != generation_) continue; // another seek came meanwhile
        seek_to_ = -1;
        next_ = to;
        if (!ok) {
          failed_ = true;
          error_ = why;
        }
        cv_.notify_all();
        continue;
      }
      if (ended_ || failed_ || ready_.size() >= depth) {
        cv_.wait(lk);
        continue;
      }
      picture p;
      if (!spare_.empty()) {
        p = std::move(spare_.back());
        spare_.pop_back();
      }
      uint64_t gen = generation_;
      lk.unlock();
      why.clear();
      AVFrame *f = dec_.next_frame(&why);
      bool ok = f && dec_.frame_to_rgba(f, width_, height_, &p, &why);
      int64_t index = f ? dec_.index_of(f) : -1;
      bool at_end = !f && dec_.ended();
      lk.lock();
      if (gen != generation_ || seek_to_ >= 0) {
        spare_.push_back(std::move(p));
        continue;
      }
      if (at_end) {
        ended_ = true;
      } else if (!ok) {
        failed_ = true;
        error_ = why;
      } else {
        if (index < next_) index = next_; // no time stamp, or one out of order
        ready_.emplace_back(index, std::move(p));
        next_ = index + 1;
      }
      cv_.notify_all();
    }
  }

  media_decoder dec_; // the decoding thread's alone once it runs
  double fps_ = 0;
  int64_t count_ = 0;
  int width_ = 0, height_ = 0;
  std::thread thread_;

  std::mutex mu_; // everything below
  std::condition_variable cv_;
  std::deque<std::pair<int64_t, picture>> ready_;
  std::vector<picture> spare_;
  picture shown_;
  int64_t shown_index_ = -1;
  int64_t seek_to_ = -1;    // a seek the thread has still to make
  uint64_t generation_ = 0; // bumped by every seek: frames decoded before it are dropped
  int64_t next_ = 0;        // the number of the frame the thread decodes next
  bool stop_ = false, ended_ = false, failed_ = false;
  std::string error_;
};

struct movie_state {
  std::unique_ptr<movie_feed> feed;
  bool playing = false;
  bool sought = true;                           // a read or a seek since the last frame put out: its wait is no lateness
  double anchor_clock = 0, anchor_position = 0; // the position was anchor_position at anchor_clock
};

struct movie_rec {
  t_tavo_object ob;
  symbol *file;
  t_tavo_long framecount, width, height;
  double duration, fps;
  t_tavo_long loop;
  double rate;
  t_tavo_long frame; // the frame last put out
  double position;   // its time in the movie, in seconds
  t_tavo_long playing, late;
  symbol *context;
  t_tavo_long dim_count;
  t_tavo_long dim[2];
  movie_state *state;
};

t_tavo_class *movie_class;

// The clock the movie follows: the context's (the named one, else the first), else the wall.
double clock_now(movie_rec *x) {
  tavo::RenderContext *c = x->context && *x->context->name ? tavo::RenderContext::find(x->context) : nullptr;
  if (!c) {
    std::vector<tavo::RenderContext *> all = tavo::RenderContext::all();
    if (!all.empty()) c = all.front();
  }
  if (c) return c->time();
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double position_at(movie_rec *x, double now) {
  movie_state *s = x->state;
  return s->playing ? s->anchor_position + (now - s->anchor_clock) * x->rate : s->anchor_position;
}

void anchor(movie_rec *x, double position) {
  x->state->sought = true;
  x->state->anchor_clock = clock_now(x);
  x->state->anchor_position = position;
}

void *movie_new(symbol *, long, atom *) {
  auto *x = (movie_rec *)zek_object_alloc(movie_class);
  if (!x) return nullptr;
  x->state = new movie_state;
  x->file = _zek_sym_nothing;
  x->context = _zek_sym_nothing;
  x->rate = 1;
  x->loop = 1;
  x->dim_count = 2;
  return x;
}

void movie_free(movie_rec *x) {
  delete x->state; // stops and joins the decoding thread
  x->state = nullptr;
}

bool has_movie(movie_rec *x, const char *what) {
  if (x->state->feed) return true;
  console_error(format("zek.movie: %s: no movie is open (read a file first)", what));
  return false;
}

t_tavo_err movie_read(movie_rec *x, symbol *, long ac, atom *av) {
  symbol *name = ac > 0 && av ? tavo_atom_getsym(av) : nullptr;
  if (!name || !*name->name) {
    console_error("zek.movie: read needs a file name");
    return TAVO_ERR_GENERIC;
  }
  std::string path, why;
  if (!tavo::objects::find_file(name->name, &path)) {
    console_error(format("zek.movie: %s: no such file along the search path", name->name));
    return TAVO_ERR_GENERIC;
  }
  auto feed = std::make_unique<movie_feed>();
  int w = x->dim[0] > 0 && x->dim[1] > 0 ? (int)x->dim[0] : 0, h = w ? (int)x->dim[1] : 0;
  if (!feed->open(path, w, h, &why)) {
    console_error(format("zek.movie: %s: %s", name->name, why.c_str()));
    return TAVO_ERR_GENERIC;
  }
  x->state->feed = std::move(feed);
  movie_feed &f = *x->state->feed;
  x->file = gensym(path.c_str());
  x->framecount = (t_tavo_long)f.count();
  x->fps = f.fps();
  x->duration = (double)f.count() / f.fps();
  x->width = f.width();
  x->height = f.height();
  x->frame = 0;
  x->position = 0;
  x->late = 0;
  x->state->playing = true;
  x->playing = 1;
  anchor(x, 0);
  return TAVO_ERR_NONE;
}

t_tavo_err movie_play(movie_rec *x, symbol *, long, atom *) {
  if (!has_movie(x, "play")) return TAVO_ERR_GENERIC;
  if (x->state->playing) return TAVO_ERR_NONE;
  double from = x->position;
  // From the end again when it stopped there.
  if (!x->loop && x->rate > 0 && x->frame >= x->framecount - 1) from = 0;
  if (!x->loop && x->rate < 0 && x->frame <= 0) from = (double)(x->framecount - 1) / x->fps;
  anchor(x, from);
  x->state->playing = true;
  x->playing = 1;
  return TAVO_ERR_NONE;
}

t_tavo_err movie_stop(movie_rec *x, symbol *, long, atom *) {
  if (!x->state->feed) return TAVO_ERR_NONE;
  anchor(x, position_at(x, clock_now(x)));
  x->state->playing = false;
  x->playing = 0;
  return TAVO_ERR_NONE;
}

bool number_arg(long ac, atom *av, double *v) {
  if (ac < 1 || !av || (av->type != TAVO_LONG && av->type != TAVO_FLOAT)) return false;
  *v = tavo_atom_getfloat(av);
  return std::isfinite(*v);
}

// frame N: to frame N (0 to framecount - 1), exactly.
t_tavo_err movie_frame_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v)) {
    console_error("zek.movie: frame takes a number");
    return TAVO_ERR_GENERIC;
  }
  if (!has_movie(x, "frame")) return TAVO_ERR_GENERIC;
  auto n = (t_tavo_long)v;
  if (n < 0 || n >= x->framecount) {
    console_error(format("zek.movie: frame %ld is outside the movie (0 to %ld)", (long)n, (long)x->framecount - 1));
    return TAVO_ERR_GENERIC;
  }
  x->frame = n;
  x->position = (double)n / x->fps;
  anchor(x, x->position);
  return TAVO_ERR_NONE;
}

// position S: to the frame at S seconds (0 to duration).
t_tavo_err movie_position_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v)) {
    console_error("zek.movie: position takes a number");
    return TAVO_ERR_GENERIC;
  }
  if (!has_movie(x, "position")) return TAVO_ERR_GENERIC;
  if (v < 0 || v >= x->duration) {
    console_error(format("zek.movie: position %g is outside the movie (0 to %g seconds)", v, x->duration));
    return TAVO_ERR_GENERIC;
  }
  x->position = v;
  x->frame = (t_tavo_long)std::floor(v * x->fps + 1e-6);
  anchor(x, v);
  return TAVO_ERR_NONE;
}

// rate R: from now on R seconds of the movie a second (negative plays backwards).
t_tavo_err movie_rate_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v)) {
    console_error("zek.movie: rate takes a number");
    return TAVO_ERR_GENERIC;
  }
  if (x->state->feed) anchor(x, position_at(x, clock_now(x)));
  x->rate = v;
  return TAVO_ERR_NONE;
}

// The frame due now, and where the clock leaves a movie that does not loop.
t_tavo_long due_frame(movie_rec *x) {
  double now = clock_now(x);
  double pos = position_at(x, now);
  auto n = (t_tavo_long)x->framecount;
  auto index = (t_tavo_long)std::floor(pos * x->fps + 1e-6);
  if (x->loop) return ((index % n) + n) % n;
  if (index >= n || index < 0) { // ran off an end: it stops there
    index = index < 0 ? 0 : n - 1;
    x->state->playing = false;
    x->playing = 0;
    x->state->anchor_position = (double)index / x->fps;
  }
  return index;
}

// matrix_calc (inputs, outputs): the frame due now into every output.
void *movie_calc(movie_rec *x, void *, void *outs) {
  std::vector<matrix_rec *> out;
  if (!tavo::objects::matrices_of(outs, &out, "zek.movie", "output")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!has_movie(x, "matrix_calc")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  t_tavo_long index = due_frame(x);
  bool waited = false;
  std::string why;
  const picture *p = x->state->feed->frame(index, &waited, &why);
  if (!p) {
    console_error(format("zek.movie: %s: frame %ld: %s", x->file->name, (long)index, why.c_str()));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  // A frame not ready when due, while playing on, is late.
  if (waited && x->state->playing && !x->state->sought) x->late++;
  x->state->sought = false;
  x->frame = index;
  x->position = (double)index / x->fps;
  for (matrix_rec *m : out)
    if (!tavo::objects::picture_to_matrix(*p, m, "zek.movie")) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void setup_movie_class() {
  if (movie_class) return;
  movie_class =
      zek_class_new("zek_movie", TAVO_METHOD(movie_new), TAVO_METHOD(movie_free), (long)sizeof(movie_rec), TAVO_VARARGS, 0);
  zek_class_addmethod(movie_class, TAVO_METHOD(movie_calc), "matrix_calc", TAVO_PRIVATE, 0);
  zek_class_addmethod(movie_class, TAVO_METHOD(movie_read), "read", TAVO_VARARGS, 0);
  zek_class_addmethod(movie_class, TAVO_METHOD(movie_play), "play", TAVO_VARARGS, 0);
  zek_class_addmethod(movie_class, TAVO_METHOD(movie_stop), "stop", TAVO_VARARGS, 0);
  using tavo::objects::add_offset_attr;
  constexpr long ro = ZEK_ATTR_SET_OPAQUE;
  add_offset_attr(movie_class, "file", _zek_sym_symbol, ro, offsetof(movie_rec, file));
  add_offset_attr(movie_class, "framecount", _zek_sym_long, ro, offsetof(movie_rec, framecount));
  add_offset_attr(movie_class, "duration", _zek_sym_float64, ro, offsetof(movie_rec, duration));
  add_offset_attr(movie_class, "fps", _zek_sym_float64, ro, offsetof(movie_rec, fps));
  add_offset_attr(movie_class, "width", _zek_sym_long, ro, offsetof(movie_rec, width));
  add_offset_attr(movie_class, "height", _zek_sym_long, ro, offsetof(movie_rec, height));
  add_offset_attr(movie_class, "playing", _zek_sym_long, ro, offsetof(movie_rec, playing));
  add_offset_attr(movie_class, "late", _zek_sym_long, ro, offsetof(movie_rec, late));
  add_offset_attr(movie_class, "loop", _zek_sym_long, 0, offsetof(movie_rec, loop));
  add_offset_attr(movie_class, "context", _zek_sym_symbol, 0, offsetof(movie_rec, context));
  auto settable = [](const char *name, symbol *type, tavo_fn set, size_t offset) {
    zek_class_addattr(movie_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type, 0L,
                                                                   (tavo_fn) nullptr, set, (long)offset));
  };
  settable("rate", _zek_sym_float64, TAVO_METHOD(movie_rate_set), offsetof(movie_rec, rate));
  settable("frame", _zek_sym_long, TAVO_METHOD(movie_frame_set), offsetof(movie_rec, frame));
  settable("position", _zek_sym_float64, TAVO_METHOD(movie_position_set), offsetof(movie_rec, position));
  zek_class_addattr(movie_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym("dim"),
                                                                 _zek_sym_long, 2L, 0L, nullptr, nullptr,
                                                                 (long)offsetof(movie_rec, dim_count),
                                                                 (long)offsetof(movie_rec, dim)));
  tavo::objects::set_matrix_ports(movie_class, 0, 1);
  zek_class_register(movie_class);
}

// ---- the box: read FILE, play, stop, and a bang for each frame ---------------------------------
struct movie_box {
  t_tavo_object ob;
  void *obex;
  tavo::objects::matrix_box_parts parts;
};

t_tavo_class *movie_box_class;

void *movie_box_new(symbol *, long ac, atom *av) {
  auto *b = (movie_box *)tavo_zek_obex_new(movie_box_class, gensym("zek_movie"));
  if (!b) return nullptr;
  void *x = zek_object_new(gensym("zek_movie"));
  if (!x || !tavo::objects::matrix_box_start(b, &b->parts, x, "zek.movie")) {
    if (x) zek_object_free(x);
    freeobject(b);
    return nullptr;
  }
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void movie_box_free(movie_box *b) { tavo::objects::matrix_box_end(b, &b->parts); }

// bang: the frame due now into the box's matrix, and the matrix out.
void movie_box_bang(movie_box *b) { tavo::objects::matrix_box_calc(b, &b->parts, nullptr); }

void setup_movie_box() {
  setup_movie_class();
  setup(&movie_box_class, TAVO_METHOD(movie_box_new), TAVO_METHOD(movie_box_free), (short)sizeof(movie_box), nullptr,
        TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(movie_box, obex));
  tavo_zek_classex_standard_wrap(classex, movie_class, 0);
  addmess(TAVO_METHOD(movie_box_bang), "bang", 0);
}

struct offer_at_load {
  offer_at_load() { tavo::offer_builtin("zek.movie", setup_movie_box); }
} offer_at_load_instance;

} // namespace
