// wrapper.cpp: the patcher wrapper: a box class that carries a zektor object and speaks for it.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/loop.h"
#include "core/patch.h"
#include "host/zeklib.h"

#include <cstring>

using namespace tavo::detail;

namespace {
// What the wrapper keeps for each of its boxes; the box's obex field points at it.
struct obex_rec {
  void *zekob = nullptr;
  void *dumpout = nullptr;
};

pointer_map<obex_rec *> &obexes() {
  static auto *m = new pointer_map<obex_rec *>; // lives as long as the process
  return *m;
}

obex_rec *obex_of(void *box) {
  obex_rec **r = obexes().find(box);
  return r ? *r : nullptr;
}

// The box that took the latest wrapped message, its record and the object found live in it,
// while no object has been freed since: the next message to it needs no lookup.
struct wrapped_box {
  void *box = nullptr;
  obex_rec *rec = nullptr;
  void *zekob = nullptr;
  uint64_t removals = 0;
};
wrapped_box last_wrapped;

// The record goes with its box, after the box's destructor has used it.
void forget_obex(void *box) {
  if (last_wrapped.box == box) last_wrapped = {};
  obex_rec *r = obex_of(box);
  if (!r) return;
  obexes().erase(box);
  delete r;
}

obex_rec *make_obex(void *box) {
  if (obex_rec *r = obex_of(box)) return r;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    add_free_hook(forget_obex);
  }
  auto *r = new obex_rec;
  obexes().set(box, r);
  return r;
}

void *zekob_of(void *box) {
  obex_rec *r = obex_of(box);
  return r ? r->zekob : nullptr;
}

const char *box_name(void *box) { return class_of(box)->name.c_str(); }

void send_dump(void *box, symbol *s, const std::vector<atom> &atoms) {
  obex_rec *r = obex_of(box);
  if (!r || !r->dumpout) return;
  outlet_anything(r->dumpout, s, (short)atoms.size(), atoms.empty() ? nullptr : const_cast<atom *>(atoms.data()));
}

void get_to_dump(void *box, void *zekob, symbol *name) {
  std::vector<atom> atoms;
  if (attr_read(zekob, name, atoms)) send_dump(box, name, atoms);
  else console_error(format("%s: could not read attribute %s", box_name(box), name->name));
}
// The method of the zektor class that a box message would call, or null.
t_tavo_method *wrapped_method(class_record *zc, const class_record::selector *sel, symbol *s) {
  t_tavo_method *e = method_of(zc, sel);
  if (e && (unsigned char)e->kinds[0] == TAVO_PRIVATE) e = class_typedwrapper_get((t_tavo_class *)zc, s);
  if (!e) return nullptr;
  int kind = (unsigned char)e->kinds[0];
  if (kind != TAVO_VARARGS && kind != TAVO_VARARGS_RESULT && kind != TAVO_VARARGS_DEFERRED) return nullptr;
  return e;
}

// Whether wrap_dispatch takes s: an attribute (set or get) or a public method of the object.
bool wrap_takes(void *box, symbol *s) {
  void *zekob = zekob_of(box);
  if (!zekob || !live_serial(zekob)) return false;
  class_record *zc = class_of(zekob);
  const class_record::selector *sel = find_selector(zc, s);
  return sel && (sel->attr || sel->attr_read || wrapped_method(zc, sel, s));
}

// The box messages of a wrapping class that its own methods do not take: the
// zektor object's attributes and public methods.
bool wrap_dispatch(void *box, symbol *s, long ac, atom *av) {
  wrapped_box &last = last_wrapped;
  void *zekob = nullptr;
  if (box == last.box && last.removals == live_removals() && last.rec->zekob == last.zekob) {
    zekob = last.zekob;
  } else {
    obex_rec *r = obex_of(box);
    zekob = r ? r->zekob : nullptr;
    if (!zekob || !live_serial(zekob)) return false;
    last = {box, r, zekob, live_removals()};
  }
  class_record *zc = class_of(zekob);
  const class_record::selector *sel = find_selector(zc, s);
  if (!sel) return false; // neither an attribute nor a method of the object
  if (t_tavo_object *attr = sel->attr) {
    if (!attr_user_can_set(attr)) {
      console_error(format("%s: attribute %s cannot be set from the patch", box_name(box), s->name));
      return true;
    }
    if (attr_flags(attr) & ZEK_ATTR_SET_DEFER_LOW) {
      std::vector<atom> atoms(av, av + (ac > 0 && av ? ac : 0));
      defer_call(zekob, [zekob, s, atoms]() mutable {
        object_attr_setvalueof(zekob, s, (long)atoms.size(), atoms.empty() ? nullptr : atoms.data());
      });
    } else {
      object_attr_setvalueof(zekob, s, ac, av);
    }
    return true;
  }
  // "get<name>": the getter index spares building the name from the text.
  if (t_tavo_object *attr = sel->attr_read) {
    symbol *name = attr_name(attr);
    if (!name || !attr_user_can_get(attr)) {
      console_error(format("%s: attribute %s cannot be read from the patch", box_name(box), s->name + 3));
      return true;
    }
    if (attr_flags(attr) & ZEK_ATTR_GET_DEFER_LOW) {
      // The box must still be there when the value is sent.
      uint64_t box_serial = live_serial(box);
      defer_call(zekob, [box, box_serial, zekob, name]() {
        if (live_serial(box) == box_serial) get_to_dump(box, zekob, name);
      });
    } else {
      get_to_dump(box, zekob, name);
    }
    return true;
  }
  t_tavo_method *e = wrapped_method(zc, sel, s);
  if (!e) return false;
  int kind = (unsigned char)e->kinds[0];
  atom rv;
  rv.type = TAVO_NOTHING;
  typed_call_entry(zekob, e, s, ac, av, &rv, box_name(box));
  if (kind == TAVO_VARARGS_RESULT && rv.type != TAVO_NOTHING) send_dump(box, s, {rv});
  return true;
}

} // namespace

extern "C" {

void *tavo_zek_classex_setup(long obex_offset) {
  class_record *c = last_setup_class();
  if (!c) {
    console_error("tavo_zek_classex_setup: no box class was set up");
    return nullptr;
  }
  c->obex_offset = obex_offset;
  return c;
}

t_tavo_err tavo_zek_classex_standard_wrap(void *classex, t_tavo_class *zek_class, long flags) {
  auto *c = (class_record *)classex;
  if (!c || !zek_class) {
    console_error("tavo_zek_classex_standard_wrap: no box class or no zektor class");
    return TAVO_ERR_GENERIC;
  }
  (void)flags; // the standard wrapping has no variants
  tavo_class_adornment_set((t_tavo_class *)c, gensym("zek_wrapped_class"), zek_class);
  c->dispatch_fallback = wrap_dispatch;
  c->fallback_takes = wrap_takes;
  return TAVO_ERR_NONE;
}

void *tavo_zek_obex_new(t_tavo_class *box_class, symbol *zek_classname) {
  (void)zek_classname;
  auto *c = (class_record *)box_class;
  if (!c) return nullptr;
  void *box = alloc_instance(c);
  if (!box) return nullptr;
  obex_rec *r = make_obex(box);
  if (c->obex_offset >= (long)sizeof(t_tavo_object) && c->obex_offset + (long)sizeof(void *) <= c->size)
    std::memcpy((char *)box + c->obex_offset, &r, sizeof r);
  return box;
}

void tavo_zek_obex_free(void *box) {
  obex_rec *r = obex_of(box);
  if (!r) return;
  r->zekob = nullptr;
  r->dumpout = nullptr;
}

t_tavo_err tavo_zek_obex_zekob_set(void *box, void *zekob) {
  if (!check_live(box, "tavo_zek_obex_zekob_set")) return TAVO_ERR_INVALID_PTR;
  make_obex(box)->zekob = zekob;
  return TAVO_ERR_NONE;
}

void *tavo_zek_obex_zekob_get(void *box) {
  if (!check_live(box, "tavo_zek_obex_zekob_get")) return nullptr;
  return zekob_of(box);
}

t_tavo_err tavo_zek_obex_dumpout_set(void *box, void *outlet) {
  if (!check_live(box, "tavo_zek_obex_dumpout_set")) return TAVO_ERR_INVALID_PTR;
  make_obex(box)->dumpout = outlet;
  return TAVO_ERR_NONE;
}

void *tavo_zek_obex_dumpout_get(void *box) {
  obex_rec *r = live_serial(box) ? obex_of(box) : nullptr;
  return r ? r->dumpout : nullptr;
}

long tavo_zek_obex_inletnumber_get(void *box) {
  box_host *h = find_host_of(box);
  return h ? h->current_inlet : 0;
}

long tavo_zek_attr_args_offset(short ac, atom *av) { return tavo_attr_args_offset(ac, av); }

void tavo_zek_attr_args(void *box, short ac, atom *av) {
  if (!check_live(box, "tavo_zek_attr_args")) return;
  void *zekob = zekob_of(box);
  if (!zekob || !live_serial(zekob) || !av) return;
  for_each_attr_arg(ac, av, [box, zekob](symbol *name, long count, atom *values) {
    t_tavo_object *attr = class_attr_find(class_of(zekob), name);
    // Box arguments may set what patch messages may not (inlets, outlets), but never a read-only one.
    if (!attr) console_error(format("%s: no attribute %s", box_name(box), name->name));
    else if (attr_flags(attr) & attr_flag::set_opaque)
      console_error(format("%s: attribute %s is read-only", box_name(box), name->name));
    else object_attr_setvalueof(zekob, name, count, values);
  });
}

long tavo_zek_method_is_attr(void *o, symbol *name) { return is_attr_message(o, name) ? 1 : 0; }

} // extern "C"
