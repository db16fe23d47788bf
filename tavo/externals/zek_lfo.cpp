// zek_lfo.cpp: the external "zek.lfo": a low-frequency oscillator to drive animation from scripts or patches.
//
// The zektor class zek_lfo holds the oscillator: value = offset + amp * shape(cycle position),
// the position being time * freq + phase (in cycles). Scripts make one with zek.new("zek.lfo"),
// the optional argument naming the shape. The box "zek.lfo" wraps it: bang outputs the value
// and steps time on by one sample.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/tavo.h"
#include "host/zeklib.h"

namespace {

constexpr long max_values = 1024;

struct lfo {
  t_tavo_object ob;
  float freq;        // cycles per second
  float amp;         // scale of the shape's -1..1
  float phase;       // in cycles, added to the position
  float offset;      // added after scaling
  symbol *shape;     // sine, tri, saw, square, noise
  t_tavo_long rate;  // samples per second: the step of tick and sample
  t_tavo_long steps; // 0: smooth; n > 1: the shape takes n levels
  double time;       // seconds
  t_tavo_long values_count;
  float values[max_values]; // filled by sample
};

// The result of "snapshot": a copy of the sampled values, freed by whoever took it.
struct lfo_snapshot {
  t_tavo_object ob;
  long count;
  float *values;
};

struct lfo_box {
  t_tavo_object ob;
  void *obex;
  void *value_outlet;
};

t_tavo_class *lfo_class;
t_tavo_class *snapshot_class;
t_tavo_class *box_class;

// A repeatable value in -1..1 for each whole cycle.
float cycle_noise(double cycle) {
  uint64_t h = (uint64_t)(int64_t)std::floor(cycle) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return (float)((double)(h >> 11) / (double)(1ull << 53) * 2.0 - 1.0);
}

// The shape at cycle position c, in -1..1; an unknown shape is a sine.
float shape_at(symbol *shape, double c) {
  double p = c - std::floor(c);
  const char *s = shape && shape->name ? shape->name : "";
  if (!std::strcmp(s, "tri")) return (float)(p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p
                                                                         : 4 * p - 4);
  if (!std::strcmp(s, "saw")) return (float)(2 * p - 1);
  if (!std::strcmp(s, "square")) return p < 0.5 ? 1.0f : -1.0f;
  if (!std::strcmp(s, "noise")) return cycle_noise(c);
  return (float)std::sin(2 * M_PI * p);
}

float lfo_value(const lfo *x, double t) {
  float v = shape_at(x->shape, t * x->freq + x->phase);
  if (x->steps > 1) {
    double levels = (double)(x->steps - 1);
    v = (float)(std::round((v + 1) * 0.5 * levels) / levels * 2 - 1);
  }
  return x->offset + x->amp * v;
}

double lfo_step(const lfo *x) { return x->rate > 0 ? 1.0 / (double)x->rate : 0.0; }

bool known_shape(symbol *s) {
  static const char *const names[] = {"sine", "tri", "saw", "square", "noise"};
  for (const char *n : names)
    if (s == gensym(n)) return true;
  return false;
}

// The constructor's first argument, when it is a shape's name, picks the shape.
void *lfo_new(symbol *, long ac, atom *av) {
  symbol *shape = ac > 0 && av[0].type == TAVO_SYM ? av[0].value.as_sym : nullptr;
  lfo *x = (lfo *)zek_object_alloc(lfo_class);
  if (!x) return nullptr;
  x->freq = 1;
  x->amp = 1;
  x->phase = 0;
  x->offset = 0;
  x->shape = shape && known_shape(shape) ? shape : gensym("sine");
  x->rate = 60;
  x->steps = 0;
  x->time = 0;
  x->values_count = 0;
  return x;
}

void lfo_free(lfo *) {}

// value [t]: the value at time t, or now.
t_tavo_err lfo_value_method(lfo *x, symbol *, long ac, atom *av, atom *rv) {
  double t = ac > 0 ? (double)tavo_atom_getfloat(av) : x->time;
  tavo_atom_setfloat(rv, lfo_value(x, t));
  return TAVO_ERR_NONE;
}

// tick [n]: the value now; then time moves on n samples (default 1).
t_tavo_err lfo_tick(lfo *x, symbol *, long ac, atom *av, atom *rv) {
  long n = ac > 0 ? (long)tavo_atom_getlong(av) : 1;
  tavo_atom_setfloat(rv, lfo_value(x, x->time));
  x->time += (double)n * lfo_step(x);
  return TAVO_ERR_NONE;
}

// sample n: fills values with n samples from now, one step apart; answers how many.
t_tavo_err lfo_sample(lfo *x, symbol *, long ac, atom *av, atom *rv) {
  long n = ac > 0 ? (long)tavo_atom_getlong(av) : 0;
  if (n < 0) n = 0;
  if (n > max_values) n = max_values;
  for (long i = 0; i < n; i++) x->values[i] = lfo_value(x, x->time + (double)i * lfo_step(x));
  x->values_count = n;
  tavo_atom_setlong(rv, (t_tavo_long)n);
  return TAVO_ERR_NONE;
}

// reset [t]: time back to t (default 0).
void lfo_reset(lfo *x, symbol *, long ac, atom *av) {
  x->time = ac > 0 ? (double)tavo_atom_getfloat(av) : 0.0;
}

// snapshot: an object holding a copy of the sampled values (none before sample).
t_tavo_err lfo_snapshot_method(lfo *x, symbol *, long, atom *, atom *rv) {
  lfo_snapshot *s = (lfo_snapshot *)zek_object_alloc(snapshot_class);
  if (!s) return TAVO_ERR_NO_MEMORY;
  long n = (long)x->values_count;
  if (n > 0) {
    s->values = (float *)getbytes((size_t)n * sizeof(float));
    if (s->values) {
      std::memcpy(s->values, x->values, (size_t)n * sizeof(float));
      s->count = n;
    }
  }
  atom_setobj(rv, s);
  return TAVO_ERR_NONE;
}

void snapshot_free(lfo_snapshot *s) {
  if (s->values) freebytes(s->values, (size_t)s->count * sizeof(float));
  s->values = nullptr;
  s->count = 0;
}

// getvalueof: the values as float atoms; the caller frees them.
t_tavo_err snapshot_getvalueof(lfo_snapshot *s, long *ac, atom **av) {
  *ac = 0;
  *av = nullptr;
  if (s->count <= 0) return TAVO_ERR_NONE;
  atom *atoms = (atom *)getbytes((size_t)s->count * sizeof(atom));
  if (!atoms) return TAVO_ERR_NO_MEMORY;
  for (long i = 0; i < s->count; i++) tavo_atom_setfloat(atoms + i, s->values[i]);
  *ac = s->count;
  *av = atoms;
  return TAVO_ERR_NONE;
}

void add_attr(const char *name, symbol *type, size_t offset) {
  zek_class_addattr(lfo_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type,
                                                               0L, nullptr, nullptr, (long)offset));
}

void setup_lfo_class() {
  lfo_class = zek_class_new("zek_lfo", TAVO_METHOD(lfo_new), TAVO_METHOD(lfo_free), (long)sizeof(lfo),
                            TAVO_VARARGS, 0);
  zek_class_addmethod(lfo_class, TAVO_METHOD(lfo_value_method), "value", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(lfo_class, TAVO_METHOD(lfo_tick), "tick", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(lfo_class, TAVO_METHOD(lfo_sample), "sample", TAVO_VARARGS_RESULT, 0);
  zek_class_addmethod(lfo_class, TAVO_METHOD(lfo_reset), "reset", TAVO_VARARGS, 0);
  zek_class_addmethod(lfo_class, TAVO_METHOD(lfo_snapshot_method), "snapshot", TAVO_VARARGS_RESULT, 0);
  add_attr("freq", _zek_sym_float32, offsetof(lfo, freq));
  add_attr("amp", _zek_sym_float32, offsetof(lfo, amp));
  add_attr("phase", _zek_sym_float32, offsetof(lfo, phase));
  add_attr("offset", _zek_sym_float32, offsetof(lfo, offset));
  add_attr("shape", _zek_sym_symbol, offsetof(lfo, shape));
  add_attr("rate", _zek_sym_long, offsetof(lfo, rate));
  add_attr("steps", _zek_sym_long, offsetof(lfo, steps));
  add_attr("time", _zek_sym_float64, offsetof(lfo, time));
  zek_class_addattr(lfo_class, (t_tavo_object *)zek_object_new(
                                   _zek_sym_zek_attr_offset_array, gensym("values"), _zek_sym_float32,
                                   max_values, 0L, nullptr, nullptr, (long)offsetof(lfo, values_count),
                                   (long)offsetof(lfo, values)));
  zek_class_register(lfo_class);

  snapshot_class = zek_class_new("zek_lfo_snapshot", nullptr, TAVO_METHOD(snapshot_free),
                                 (long)sizeof(lfo_snapshot), 0);
  zek_class_addmethod(snapshot_class, TAVO_METHOD(snapshot_getvalueof), "getvalueof", TAVO_PRIVATE, 0);
}

// ---- the box ----------------------------------------------------------------

void *box_new(symbol *, long ac, atom *av) {
  lfo_box *b = (lfo_box *)tavo_zek_obex_new(box_class, gensym("zek_lfo"));
  if (!b) return nullptr;
  symbol *shape = _zek_sym_nothing;
  if (tavo_zek_attr_args_offset((short)ac, av) > 0) zek_atom_arg_getsym(&shape, 0, ac, av);
  void *x = zek_object_new(gensym("zek_lfo"), shape);
  if (!x) {
    error("zek.lfo: could not allocate object");
    freeobject(b);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, x);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  b->value_outlet = outlet_new(b, nullptr);
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void box_free(lfo_box *b) {
  void *x = tavo_zek_obex_zekob_get(b);
  if (x) zek_object_free(x);
  tavo_zek_obex_free(b);
}

// bang: the value out of the left outlet; time moves on one sample.
void box_bang(lfo_box *b) {
  lfo *x = (lfo *)tavo_zek_obex_zekob_get(b);
  if (!x) return;
  float v = lfo_value(x, x->time);
  x->time += lfo_step(x);
  tavo_outlet_float(b->value_outlet, v);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int main(void) {
  setup_lfo_class();
  setup(&box_class, TAVO_METHOD(box_new), TAVO_METHOD(box_free), (short)sizeof(lfo_box), nullptr, TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(lfo_box, obex));
  tavo_zek_classex_standard_wrap(classex, lfo_class, 0);
  addmess(TAVO_METHOD(box_bang), "bang", 0);
  return 0;
}
