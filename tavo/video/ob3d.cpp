// ob3d.cpp: the data side of GL drawables: standard attributes, the live list, box attachment.
#include "core/attributes.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "video/ob3d_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

using namespace tavo::detail;

namespace {
// One is allocated by zek_ob3d_new and deleted by forget; between the two, the object's record
// holds the only pointer to it, at the class's offset.
struct ob3d_data {
  tavo::ob3d::drawable_state state;
};

// live and live_set hold the same objects and must change together: data_of trusts the set, while
// the listing functions walk the vector.
struct ob3d_world {
  std::vector<void *> live;            // objects, oldest first
  std::unordered_set<void *> live_set; // the same, to ask of one object without a search
  std::map<int, tavo::ob3d::observer> observers;
  int next_observer = 1;
};

// Made on first use and never destroyed, so an object freed while the process shuts down still
// finds its lists.
ob3d_world &world() {
  static auto *w = new ob3d_world;
  return *w;
}

// Where a class set up by zek_ob3d_setup keeps its drawable data: an adornment
// of the class holding the offset; -1 for other classes.
symbol *offset_adornment() {
  static symbol *s = gensym("zek_ob3d_offset");
  return s;
}
long ob3d_offset_of(class_record *c) {
  auto *offset = (const long *)tavo_class_adornment_get((t_tavo_class *)c, offset_adornment());
  return offset ? *offset : -1;
}
void set_ob3d_offset(class_record *c, long offset) {
  auto *kept = (long *)tavo_class_adornment_get((t_tavo_class *)c, offset_adornment());
  if (!kept) {
    kept = new long; // a class lives as long as the process, and so does this
    tavo_class_adornment_set((t_tavo_class *)c, offset_adornment(), kept);
  }
  *kept = offset;
}

// Reports a change of destination to each observer: a null old_dest means a new drawable, a null
// new_dest one that is going away. Since the round runs on a copy, an observer removed during it
// is still called this once, and one added during it waits for the next.
void tell(void *o, symbol *old_dest, symbol *new_dest) {
  auto observers = world().observers; // an observer may remove itself
  for (auto &[id, fn] : observers) fn(o, old_dest, new_dest);
}

// The gate for every access to drawable data; null means o is not a drawable now. A class that was
// never set up gives offset -1, which fails the lower bound before any memory is read.
ob3d_data *data_of(void *o) {
  if (!o || !live_serial(o)) return nullptr;
  class_record *c = class_of(o);
  long offset = ob3d_offset_of(c);
  if (offset < (long)sizeof(t_tavo_object) || offset + (long)sizeof(void *) > c->size) return nullptr;
  ob3d_data *d;
  std::memcpy(&d, (char *)o + offset, sizeof d);
  // The slot alone proves nothing, as it may hold anything before zek_ob3d_new fills it;
  // membership in live_set is what makes d usable.
  if (!d || !world().live_set.count(o)) return nullptr;
  return d;
}

// Which standard attribute an attribute object stands for.
enum class field { enable,
                   drawto,
                   position,
                   rotate,
                   scale,
                   color,
                   blend_enable,
                   depth_enable,
                   layer,
                   shader,
                   none };
field field_of(t_tavo_object *attr) {
  symbol *n = attr_name(attr);
  static const std::pair<const char *, field> names[] = {
      {"enable", field::enable}, {"drawto", field::drawto}, {"position", field::position}, {"rotate", field::rotate}, {"scale", field::scale}, {"color", field::color}, {"blend_enable", field::blend_enable}, {"depth_enable", field::depth_enable}, {"layer", field::layer}, {"shader", field::shader}};
  // gensym gives one symbol per text, so comparing pointers compares names.
  for (auto &[text, f] : names)
    if (n == gensym(text)) return f;
  return field::none;
}

// Points into s for the float fields and sets n to their length; other fields give null and 0.
float *floats_of(tavo::ob3d::drawable_state &s, field f, long *n) {
  switch (f) {
  case field::position: *n = 3; return s.position;
  case field::rotate: *n = 4; return s.rotate;
  case field::scale: *n = 3; return s.scale;
  case field::color: *n = 4; return s.color;
  default: *n = 0; return nullptr;
  }
}

// Getter shared by all the standard attributes; the attribute's name picks the value.
t_tavo_err std_get(t_tavo_object *o, t_tavo_object *attr, long *ac, atom **av) {
  ob3d_data *d = data_of(o);
  if (!d) return TAVO_ERR_GENERIC;
  tavo::ob3d::drawable_state &s = d->state;
  field f = field_of(attr);
  long n = 1;
  float *fl = floats_of(s, f, &n);
  // Fields that are not float arrays still return one atom.
  if (!fl) n = 1;
  // With no buffer given, one is allocated here and left to the caller. A given buffer limits the
  // answer: for position, room for 2 atoms yields 2 values, and room for 8 yields 3 with ac
  // lowered to match.
  if (*ac <= 0 || !*av) {
    *av = (atom *)getbytes(sizeof(atom) * (size_t)n);
    if (!*av) {
      *ac = 0;
      return TAVO_ERR_NO_MEMORY;
    }
    *ac = n;
  } else if (*ac > n) {
    *ac = n;
  }
  switch (f) {
  case field::enable: tavo_atom_setlong(*av, s.enable); break;
  case field::blend_enable: tavo_atom_setlong(*av, s.blend_enable); break;
  case field::depth_enable: tavo_atom_setlong(*av, s.depth_enable); break;
  case field::layer: tavo_atom_setlong(*av, s.layer); break;
  case field::drawto: tavo_atom_setsym(*av, s.drawto ? s.drawto : _zek_sym_nothing); break;
  case field::shader: tavo_atom_setsym(*av, s.shader ? s.shader : _zek_sym_nothing); break;
  case field::none: return TAVO_ERR_GENERIC;
  default:
    for (long i = 0; i < *ac; i++) tavo_atom_setfloat(*av + i, fl[i]);
  }
  return TAVO_ERR_NONE;
}

// Setter counterpart of std_get. An empty list changes nothing and is not an error.
t_tavo_err std_set(t_tavo_object *o, t_tavo_object *attr, long ac, atom *av) {
  ob3d_data *d = data_of(o);
  if (!d) return TAVO_ERR_GENERIC;
  if (ac <= 0 || !av) return TAVO_ERR_NONE;
  tavo::ob3d::drawable_state &s = d->state;
  field f = field_of(attr);
  long n = 0;
  float *fl = floats_of(s, f, &n);
  switch (f) {
  case field::enable: s.enable = tavo_atom_getlong(av) != 0; break;
  case field::blend_enable: s.blend_enable = tavo_atom_getlong(av) != 0; break;
  case field::depth_enable: s.depth_enable = tavo_atom_getlong(av) != 0; break;
  case field::layer: s.layer = tavo_atom_getlong(av); break;
  case field::drawto: {
    if (av->type != TAVO_SYM) return TAVO_ERR_GENERIC;
    symbol *old = s.drawto;
    s.drawto = av->value.as_sym;
    // Told only on a real change, and after the store, so an observer that reads the state sees
    // the new destination.
    if (old != s.drawto) tell(o, old, s.drawto);
    break;
  }
  case field::shader:
    // A name, or an empty one for none; a number is refused.
    if (av->type != TAVO_SYM) return TAVO_ERR_GENERIC;
    // None is kept as null, which std_get turns back into _zek_sym_nothing.
    s.shader = av->value.as_sym == _zek_sym_nothing || !*av->value.as_sym->name ? nullptr : av->value.as_sym;
    break;
  case field::none: return TAVO_ERR_GENERIC;
  default:
    // Fewer values change only the leading elements.
    for (long i = 0; i < n && i < ac; i++) fl[i] = tavo_atom_getfloat(av + i);
  }
  return TAVO_ERR_NONE;
}

// Reached both from zek_ob3d_free and from the free hook. After an explicit free the hook finds o
// gone from live_set and returns at once.
void forget(void *o) {
  // Told of every object freed: most are no drawables.
  if (!world().live_set.count(o)) return;
  // The object is going away without zek_ob3d_free: drop its data here.
  ob3d_data *d = data_of(o);
  // Fetched before the erase and the delete below: data_of needs o in live_set, and the observers
  // need the destination once d is gone.
  symbol *dest = d ? d->state.drawto : nullptr;
  auto &v = world().live;
  v.erase(std::find(v.begin(), v.end(), o));
  world().live_set.erase(o);
  delete d;
  void *null = nullptr;
  // Clears the slot so that no pointer to the deleted data stays in the record.
  std::memcpy((char *)o + ob3d_offset_of(class_of(o)), &null, sizeof null);
  // Last, so an observer that asks for the drawables no longer finds o.
  tell(o, dest, nullptr);
}

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // Covers objects freed without zek_ob3d_free; the flag keeps the hook from being added twice.
  add_free_hook(forget);
}
} // namespace

namespace tavo::ob3d {

// A copy, so the caller may create or free drawables while walking it, though its pointers can
// then go stale.
std::vector<void *> drawables() { return world().live; }

std::vector<void *> drawables_for(symbol *dest) {
  std::vector<void *> out;
  for (void *o : world().live) {
    ob3d_data *d = data_of(o);
    if (d && d->state.drawto == dest) out.push_back(o);
  }
  return out;
}

bool is_drawable(void *object) { return data_of(object) != nullptr; }

bool read_state(void *object, drawable_state *out) {
  ob3d_data *d = data_of(object);
  if (!d || !out) return false;
  *out = d->state;
  // Filled in on the copy, after the assignment has overwritten all of out.
  out->object = object;
  return true;
}

int add_observer(observer fn) {
  // Ids count up from 1 and are not reused, so removing an old id cannot hit a newer observer.
  int id = world().next_observer++;
  world().observers[id] = std::move(fn);
  return id;
}

void remove_observer(int id) { world().observers.erase(id); }

} // namespace tavo::ob3d

extern "C" {

t_tavo_err zek_ob3d_setup(t_tavo_class *cl, long ob3d_offset, long flags) {
  (void)flags;
  auto *c = (class_record *)cl;
  if (!c) return TAVO_ERR_GENERIC;
  // The slot must lie past the object header and fit a whole pointer: with 8-byte pointers and a
  // 64-byte record, 56 is the last offset accepted.
  if (ob3d_offset < (long)sizeof(t_tavo_object) || ob3d_offset + (long)sizeof(void *) > c->size) {
    console_error(format("zek_ob3d_setup: offset %ld is outside the %s record", ob3d_offset, c->name.c_str()));
    return TAVO_ERR_GENERIC;
  }
  init_once();
  set_ob3d_offset(c, ob3d_offset);
  struct standard_attr {
    const char *name;
    symbol *type;
    long size; // 0: a single value
  };
  const standard_attr attrs[] = {{"enable", _zek_sym_long, 0}, {"drawto", _zek_sym_symbol, 0}, {"position", _zek_sym_float32, 3}, {"rotate", _zek_sym_float32, 4}, {"scale", _zek_sym_float32, 3}, {"color", _zek_sym_float32, 4}, {"blend_enable", _zek_sym_long, 0}, {"depth_enable", _zek_sym_long, 0}, {"layer", _zek_sym_long, 0}, {"shader", _zek_sym_symbol, 0}};
  // Both accessors reach the value through data_of, so the attributes carry no real offset into
  // the record.
  for (const standard_attr &a : attrs) {
    t_tavo_object *attr;
    if (a.size == 0)
      attr = (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(a.name), a.type, 0L, TAVO_METHOD(std_get),
                                             TAVO_METHOD(std_set), 0L);
    else
      attr = (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset_array, gensym(a.name), a.type, a.size, 0L,
                                             TAVO_METHOD(std_get), TAVO_METHOD(std_set), 0L, 0L);
    if (attr) class_addattr(cl, attr);
  }
  return TAVO_ERR_NONE;
}

void *zek_ob3d_new(void *o, symbol *dest_name) {
  if (!check_live(o, "zek_ob3d_new")) return nullptr;
  class_record *c = class_of(o);
  long offset = ob3d_offset_of(c);
  if (offset < 0) {
    console_error(format("zek_ob3d_new: class %s was not set up with zek_ob3d_setup", c->name.c_str()));
    return nullptr;
  }
  init_once();
  // A second call returns the existing data and ignores dest_name.
  if (data_of(o)) return data_of(o);
  auto *d = new ob3d_data;
  d->state.drawto = dest_name ? dest_name : _zek_sym_nothing;
  std::memcpy((char *)o + offset, &d, sizeof d);
  world().live.push_back(o);
  world().live_set.insert(o);
  // Sent once the slot and both lists are filled, so an observer can already read o's state.
  tell(o, nullptr, d->state.drawto);
  return d;
}

void zek_ob3d_free(void *o) {
  if (!o) return;
  if (!check_live(o, "zek_ob3d_free")) return;
  forget(o);
}

void *zek_ob3d_get(void *o) { return data_of(o); }

symbol *zek_ob3d_drawto(void *o) {
  ob3d_data *d = data_of(o);
  return d ? d->state.drawto : nullptr;
}

t_tavo_err tavo_ob3d_setup(void) { return TAVO_ERR_NONE; }

t_tavo_err tavo_zek_ob3d_attach(void *box, void *zekob, void *outlet) {
  if (!check_live(box, "tavo_zek_ob3d_attach")) return TAVO_ERR_INVALID_PTR;
  ob3d_data *d = data_of(zekob);
  if (!d) {
    console_error("tavo_zek_ob3d_attach: not a GL drawable");
    return TAVO_ERR_GENERIC;
  }
  // A later attach replaces the earlier box; both pointers are borrowed.
  d->state.box = box;
  d->state.outlet = outlet;
  return TAVO_ERR_NONE;
}

t_tavo_err tavo_zek_ob3d_detach(void *box, void *zekob) {
  ob3d_data *d = data_of(zekob);
  // Only the box now attached can detach: after A and then B attach, a detach from A leaves B in
  // place.
  if (d && d->state.box == box) {
    d->state.box = nullptr;
    d->state.outlet = nullptr;
  }
  return TAVO_ERR_NONE;
}

void tavo_zek_ob3d_assist(void *box, void *b, long m, long a, char *s) {
  (void)box;
  (void)b;
  if (!s) return;
  // Hosts give assist buffers of at least 60 characters.
  if (m == 1) std::snprintf(s, 60, "inlet %ld: messages", a);
  else std::snprintf(s, 60, "outlet %ld", a);
}

} // extern "C"
