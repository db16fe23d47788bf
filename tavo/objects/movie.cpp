// movie.cpp: video files played into matrices: the zektor class "zek_movie" and its box
// "zek.movie".
//
// read FILE opens a movie found along the search path and plays it from frame 0. Each
// matrix_calc puts the frame due at the clock of the render context (context, or the first
// one) into its outputs, as 4 planes of char (red, green, blue, alpha, row 0 at the bottom)
// or the output's own type. A thread of the host decodes a few frames ahead; the object, its
// matrices and every script stay on the main loop. In a run whose clock steps 1/fps a frame,
// a movie of the same rate gives one of its frames a frame, the same on every run.
#include "objects/gl_objects.h"
#include "objects/matrix_object.h"
#include "objects/movie_feed.h"
#include "objects/picture.h"

#include "core/host.h"
#include "video/render_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace tavo::detail;
using tavo::objects::movie_feed;
using tavo::objects::picture;

namespace {

struct movie_state {
  std::unique_ptr<movie_feed> feed;
  bool playing = false;
  int dir = 1;           // the way it plays: the sign of the latest rate not 0
  bool stepped = false;  // a frame was put out while playing, at step_clock:
  double step_clock = 0; //   the place step_index on the time line
  int64_t step_index = 0;
  double beat = 0;                              // movie frames between asks, smoothed: about 1 for a caller at its rate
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

// The context whose clock the movie follows: the named one, else the first; nullptr: the wall.
tavo::RenderContext *clock_context(movie_rec *x) {
  tavo::RenderContext *c = x->context && *x->context->name ? tavo::RenderContext::find(x->context) : nullptr;
  if (!c) {
    std::vector<tavo::RenderContext *> all = tavo::RenderContext::all();
    if (!all.empty()) c = all.front();
  }
  return c;
}

// A clock that moves by itself between passes, not one frame step a pass.
bool clock_is_wall(movie_rec *x) {
  tavo::RenderContext *c = clock_context(x);
  return !c || c->step() <= 0;
}

double clock_now(movie_rec *x) {
  if (tavo::RenderContext *c = clock_context(x)) return c->time();
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double position_at(movie_rec *x, double now) {
  movie_state *s = x->state;
  return s->playing ? s->anchor_position + (now - s->anchor_clock) * x->rate : s->anchor_position;
}

// The frame at the position on the movie's time line, which goes on past its end when it
// loops (and below 0 backwards).
int64_t line_index(movie_rec *x, double position) { return (int64_t)std::floor(position * x->fps + 1e-6); }

// The file's frame at a place on the time line.
t_tavo_long file_frame(movie_rec *x, int64_t index) {
  auto n = (int64_t)x->framecount;
  return n > 0 ? (t_tavo_long)(((index % n) + n) % n) : 0;
}

void anchor(movie_rec *x, double position) {
  x->state->sought = true;
  x->state->beat = 0;
  x->state->anchor_clock = clock_now(x);
  x->state->anchor_position = position;
}

// The decoder starts towards where the movie now stands, so the next frame needs no wait.
void aim_feed(movie_rec *x) {
  movie_state *s = x->state;
  if (!s->feed) return;
  int64_t index = line_index(x, position_at(x, clock_now(x)));
  if (!x->loop) index = std::clamp<int64_t>(index, 0, (int64_t)x->framecount - 1);
  s->feed->aim(index, s->dir, x->loop != 0);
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
  if (!feed->open(path, w, h, x->loop != 0, &why)) {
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
  x->state->dir = 1;
  x->playing = 1;
  anchor(x, 0);
  aim_feed(x);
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
  aim_feed(x);
  return TAVO_ERR_NONE;
}

t_tavo_err movie_stop(movie_rec *x, symbol *, long, atom *) {
  if (!x->state->feed) return TAVO_ERR_NONE;
  anchor(x, position_at(x, clock_now(x)));
  x->state->playing = false;
  x->playing = 0;
  return TAVO_ERR_NONE;
}

// The setting's one finite number, or a console error saying what it takes.
bool number_arg(long ac, atom *av, double *v, const char *takes) {
  if (ac >= 1 && av && (av->type == TAVO_LONG || av->type == TAVO_FLOAT)) {
    *v = tavo_atom_getfloat(av);
    if (std::isfinite(*v)) return true;
  }
  console_error(format("zek.movie: %s", takes));
  return false;
}

// frame N: to frame N (0 to framecount - 1), exactly.
t_tavo_err movie_frame_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v, "frame takes a number")) return TAVO_ERR_GENERIC;
  if (!has_movie(x, "frame")) return TAVO_ERR_GENERIC;
  auto n = (t_tavo_long)v;
  if (n < 0 || n >= x->framecount) {
    console_error(format("zek.movie: frame %ld is outside the movie (0 to %ld)", (long)n, (long)x->framecount - 1));
    return TAVO_ERR_GENERIC;
  }
  x->frame = n;
  x->position = (double)n / x->fps;
  anchor(x, x->position);
  aim_feed(x);
  return TAVO_ERR_NONE;
}

// position S: to the frame at S seconds (0 to duration).
t_tavo_err movie_position_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v, "position takes a number")) return TAVO_ERR_GENERIC;
  if (!has_movie(x, "position")) return TAVO_ERR_GENERIC;
  if (v < 0 || v >= x->duration) {
    console_error(format("zek.movie: position %g is outside the movie (0 to %g seconds)", v, x->duration));
    return TAVO_ERR_GENERIC;
  }
  x->position = v;
  x->frame = (t_tavo_long)line_index(x, v);
  anchor(x, v);
  aim_feed(x);
  return TAVO_ERR_NONE;
}

// rate R: from now on R seconds of the movie a second (negative plays backwards).
t_tavo_err movie_rate_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v, "rate takes a number")) return TAVO_ERR_GENERIC;
  if (x->state->feed) anchor(x, position_at(x, clock_now(x)));
  x->rate = v;
  if (v != 0) x->state->dir = v < 0 ? -1 : 1;
  aim_feed(x);
  return TAVO_ERR_NONE;
}

// loop 0/1: the movie goes on from where it stands in the file.
t_tavo_err movie_loop_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  double v;
  if (!number_arg(ac, av, &v, "loop takes 0 or 1")) return TAVO_ERR_GENERIC;
  if (x->state->feed) {
    const double now = position_at(x, clock_now(x));
    int64_t index = line_index(x, now);
    double into = now - (double)index / x->fps; // within the frame
    if (x->loop) index = file_frame(x, index);
    else index = std::clamp<int64_t>(index, 0, (int64_t)x->framecount - 1);
    anchor(x, (double)index / x->fps + into);
  }
  x->loop = v != 0;
  aim_feed(x);
  return TAVO_ERR_NONE;
}

// dim W H: frames from the next one on at W x H (0 0: the movie's own size).
t_tavo_err movie_dim_set(movie_rec *x, t_tavo_object *, long ac, atom *av) {
  t_tavo_long d[2] = {0, 0};
  for (long i = 0; i < 2; i++) {
    if (ac > i && av && (av[i].type == TAVO_LONG || av[i].type == TAVO_FLOAT)) {
      double v = tavo_atom_getfloat(av + i);
      if (!std::isfinite(v) || v < 0 || v > tavo::objects::max_picture_side) {
        console_error(format("zek.movie: dim takes two sizes from 0 to %ld", tavo::objects::max_picture_side));
        return TAVO_ERR_GENERIC;
      }
      d[i] = (t_tavo_long)v;
    }
  }
  if ((d[0] > 0) != (d[1] > 0) || (d[0] > 0 && !tavo::objects::picture_fits(d[0], d[1]))) {
    console_error(format("zek.movie: dim %ld %ld is no picture size", (long)d[0], (long)d[1]));
    return TAVO_ERR_GENERIC;
  }
  x->dim_count = 2;
  x->dim[0] = d[0];
  x->dim[1] = d[1];
  if (movie_feed *f = x->state->feed.get()) {
    f->resize((int)d[0], (int)d[1]);
    x->width = f->width();
    x->height = f->height();
    x->state->sought = true; // the next frame waits for its decoding at the new size
  }
  return TAVO_ERR_NONE;
}

// The place on the time line due now, and where the clock leaves a movie that does not loop.
int64_t due_frame(movie_rec *x) {
  movie_state *s = x->state;
  double now = clock_now(x);
  double pos = position_at(x, now);
  auto n = (int64_t)x->framecount;
  int64_t index = line_index(x, pos);
  // Asked about once a frame of the movie on a wall clock: the next frame, while the clock is
  // within a quarter of a frame of it, so a caller whose beat falls near the frames' edges, or
  // who comes late once, neither skips nor repeats one by its own jitter. The beat is
  // smoothed, so one late ask does not throw the next one out of step.
  if (s->stepped && !s->sought && s->playing && x->rate != 0 && clock_is_wall(x)) {
    double frames = (now - s->step_clock) * std::fabs(x->rate) * x->fps;
    s->beat = s->beat > 0 ? 0.75 * s->beat + 0.25 * frames : frames;
    int64_t next = s->step_index + s->dir;
    double into = (pos * x->fps - (double)next) * s->dir + (s->dir < 0 ? 1 : 0); // from the next frame's start
    if (s->beat > 0.75 && s->beat < 1.25 && into > -0.25 && into < 1.25) index = next;
  }
  if (x->loop) return index;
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
  movie_state *s = x->state;
  int64_t index = due_frame(x);
  t_tavo_long in_file = file_frame(x, index);
  bool waited = false;
  std::string why;
  auto asked = std::chrono::steady_clock::now();
  double clock_asked = clock_now(x);
  // Playing on a wall clock from a read or a seek: a few frames' head start for the decoder.
  bool start = s->playing && s->sought && x->rate != 0 && clock_is_wall(x);
  const picture *p = s->feed->frame(index, s->dir, x->loop != 0, &waited, &why, start ? 4 : 0);
  if (!p) {
    console_error(format("zek.movie: %s: frame %ld: %s", x->file->name, (long)in_file, why.c_str()));
    return (void *)(intptr_t)TAVO_ERR_GENERIC;
  }
  // A frame not ready when due, while playing on, is late.
  if (waited && s->playing && !s->sought) x->late++;
  // The first frame after a read or a seek, on a wall clock: the movie goes on from when it
  // is there (the frames after it are not due before the decoder could make them), half way
  // through its time, so a caller at the movie's rate may come early or late by half a frame
  // and still meet every frame once.
  if (start) {
    double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    s->anchor_clock = clock_asked + wait;
    s->anchor_position = ((double)index + 0.5) / x->fps;
  }
  s->sought = false;
  s->stepped = s->playing;
  s->step_clock = clock_asked;
  s->step_index = index;
  x->frame = in_file;
  x->position = (double)in_file / x->fps;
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
  constexpr long ro = ZEK_ATTR_SET_OPAQUE;
  tavo::add_offset_attr(movie_class, "file", _zek_sym_symbol, nullptr, offsetof(movie_rec, file), ro);
  tavo::add_offset_attr(movie_class, "framecount", _zek_sym_long, nullptr, offsetof(movie_rec, framecount), ro);
  tavo::add_offset_attr(movie_class, "duration", _zek_sym_float64, nullptr, offsetof(movie_rec, duration), ro);
  tavo::add_offset_attr(movie_class, "fps", _zek_sym_float64, nullptr, offsetof(movie_rec, fps), ro);
  tavo::add_offset_attr(movie_class, "width", _zek_sym_long, nullptr, offsetof(movie_rec, width), ro);
  tavo::add_offset_attr(movie_class, "height", _zek_sym_long, nullptr, offsetof(movie_rec, height), ro);
  tavo::add_offset_attr(movie_class, "playing", _zek_sym_long, nullptr, offsetof(movie_rec, playing), ro);
  tavo::add_offset_attr(movie_class, "late", _zek_sym_long, nullptr, offsetof(movie_rec, late), ro);
  tavo::add_offset_attr(movie_class, "context", _zek_sym_symbol, nullptr, offsetof(movie_rec, context), 0);
  auto settable = [](const char *name, symbol *type, tavo_fn set, size_t offset) {
    zek_class_addattr(movie_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type, 0L,
                                                                   (tavo_fn) nullptr, set, (long)offset));
  };
  settable("rate", _zek_sym_float64, TAVO_METHOD(movie_rate_set), offsetof(movie_rec, rate));
  settable("loop", _zek_sym_long, TAVO_METHOD(movie_loop_set), offsetof(movie_rec, loop));
  settable("frame", _zek_sym_long, TAVO_METHOD(movie_frame_set), offsetof(movie_rec, frame));
  settable("position", _zek_sym_float64, TAVO_METHOD(movie_position_set), offsetof(movie_rec, position));
  zek_class_addattr(movie_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym("dim"),
                                                                 _zek_sym_long, 2L, 0L, nullptr,
                                                                 TAVO_METHOD(movie_dim_set),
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
