// render_class.cpp: the box class "zek.gl.render": construction, messages and attributes.
#include "video/render_context.h"

#include "core/host.h"

#include <cstring>
#include <new>

namespace tavo {

namespace {

// The header has to stay first, because the same pointer is used both as the host's t_tavo_object
// and as a render_box. The box owns one reference to the context through impl; a pass in progress
// takes another, so the context can outlive its box.
struct render_box {
  t_tavo_object header;
  std::shared_ptr<RenderContext> *impl;
};

// Null until the registration callback has run; RenderContext::of tests for that.
t_tavo_class *g_class = nullptr;

// Gives null while construct has not yet set impl and again once destruct has cleared it, so every
// caller checks the result before using it.
RenderContext *ctx_of(t_tavo_object *o) {
  auto *box = reinterpret_cast<render_box *>(o);
  return box->impl ? box->impl->get() : nullptr;
}

// The getter protocol: fill the caller's atoms when it gave some, else
// allocate n of them (the caller frees them).
t_tavo_err give_atoms(long n, long *ac, atom **av) {
  // An array that is too small is replaced, not partly filled: with n = 4, room for 2 gives a new
  // array of 4, while room for 8 is used in place. In both cases *ac ends as 4, the number of
  // atoms written.
  if (*ac < n || !*av) {
    *av = static_cast<atom *>(getbytes(size_t(n) * sizeof(atom)));
    if (!*av) {
      *ac = 0;
      return TAVO_ERR_NO_MEMORY;
    }
  }
  *ac = n;
  return TAVO_ERR_NONE;
}

t_tavo_err get_floats(const float *v, long n, long *ac, atom **av) {
  if (t_tavo_err e = give_atoms(n, ac, av)) return e;
  for (long i = 0; i < n; ++i) tavo_atom_setfloat(*av + i, v[i]);
  return TAVO_ERR_NONE;
}

// Sets up to n floats from the atoms; numbers only. Missing ones keep their value.
bool set_floats(float *v, long n, long ac, const atom *av, const char *name) {
  // All the values are checked before the first is written, so a bad one leaves the setting whole.
  // For erase_color, "0.2 0.3" changes the first two components and keeps the other two, while
  // "0.2 red" changes nothing. Atoms past the n-th are ignored, unchecked.
  for (long i = 0; i < ac && i < n; ++i)
    if (av[i].type != TAVO_LONG && av[i].type != TAVO_FLOAT) {
      error("zek.gl.render: %s takes numbers", name);
      return false;
    }
  for (long i = 0; i < ac && i < n; ++i) v[i] = tavo_atom_getfloat(av + i);
  return true;
}

// The field name serves three times: as the member of the settings, as the end of the function
// names and as the attribute name in the error text. The count must match the length of that
// member's array, since it bounds the copying both ways.
#define FLOAT_ARRAY_ATTR(field, count)                                                \
  t_tavo_err get_##field(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {    \
    RenderContext *c = ctx_of(o);                                                     \
    if (!c) return TAVO_ERR_GENERIC;                                                  \
    return get_floats(c->settings().field, count, ac, av);                            \
  }                                                                                   \
  t_tavo_err set_##field(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {      \
    RenderContext *c = ctx_of(o);                                                     \
    if (!c || ac < 1) return TAVO_ERR_GENERIC;                                        \
    return set_floats(c->settings().field, count, ac, av, #field) ? TAVO_ERR_NONE     \
                                                                  : TAVO_ERR_GENERIC; \
  }

#define FLOAT_ATTR(field)                                                                          \
  t_tavo_err get_##field(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {                 \
    RenderContext *c = ctx_of(o);                                                                  \
    if (!c) return TAVO_ERR_GENERIC;                                                               \
    return get_floats(&c->settings().field, 1, ac, av);                                            \
  }                                                                                                \
  t_tavo_err set_##field(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {                   \
    RenderContext *c = ctx_of(o);                                                                  \
    if (!c || ac < 1) return TAVO_ERR_GENERIC;                                                     \
    return set_floats(&c->settings().field, 1, ac, av, #field) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC; \
  }

// A pass reads these settings once, when it clears and sets up the view. A script that sets one
// while the drawables are drawing therefore sees the change in the next pass, not halfway through
// this one.
FLOAT_ARRAY_ATTR(erase_color, 4)
FLOAT_ARRAY_ATTR(camera, 3)
FLOAT_ARRAY_ATTR(lookat, 3)
FLOAT_ARRAY_ATTR(up, 3)
FLOAT_ATTR(lens_angle)
FLOAT_ATTR(near_clip)
FLOAT_ATTR(far_clip)

#undef FLOAT_ARRAY_ATTR
#undef FLOAT_ATTR

t_tavo_err get_ortho(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  if (t_tavo_err e = give_atoms(1, ac, av)) return e;
  tavo_atom_setlong(*av, c->settings().ortho);
  return TAVO_ERR_NONE;
}

t_tavo_err set_ortho(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  RenderContext *c = ctx_of(o);
  if (!c || ac < 1) return TAVO_ERR_GENERIC;
  // view_matrices only tests this for zero: any other value selects the orthographic projection,
  // where lens_angle plays no part.
  c->settings().ortho = tavo_atom_getlong(av);
  return TAVO_ERR_NONE;
}

t_tavo_err size_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  if (t_tavo_err e = give_atoms(2, ac, av)) return e;
  tavo_atom_setlong(*av, c->width());
  tavo_atom_setlong(*av + 1, c->height());
  return TAVO_ERR_NONE;
}

t_tavo_err size_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  // Unlike the float arrays, a size is not taken in part: one number alone is refused. The range
  // and the ban on resizing during a pass are checked in set_size.
  if (ac < 2 || (av[0].type != TAVO_LONG && av[0].type != TAVO_FLOAT) ||
      (av[1].type != TAVO_LONG && av[1].type != TAVO_FLOAT)) {
    error("zek.gl.render: size takes two numbers, width and height");
    return TAVO_ERR_GENERIC;
  }
  return c->set_size(int(tavo_atom_getlong(av)), int(tavo_atom_getlong(av + 1))) ? TAVO_ERR_NONE
                                                                                 : TAVO_ERR_GENERIC;
}

t_tavo_err name_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  if (t_tavo_err e = give_atoms(1, ac, av)) return e;
  tavo_atom_setsym(*av, c->name());
  return TAVO_ERR_NONE;
}

t_tavo_err name_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  RenderContext *c = ctx_of(o);
  if (!c || ac < 1 || av[0].type != TAVO_SYM) {
    error("zek.gl.render: name takes a symbol");
    return TAVO_ERR_GENERIC;
  }
  // rename sends dest_closing to the drawables of the old name before it takes the new one, then
  // notifies those that draw to the new name. If another context holds the name, it reports that
  // and keeps the old one.
  c->rename(tavo_atom_getsym(av));
  return TAVO_ERR_NONE;
}

// The clock of the passes: read-only.
t_tavo_err frame_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  if (t_tavo_err e = give_atoms(1, ac, av)) return e;
  tavo_atom_setlong(*av, t_tavo_long(c->frame_count()));
  return TAVO_ERR_NONE;
}

#define CLOCK_ATTR(field)                                                          \
  t_tavo_err field##_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) { \
    RenderContext *c = ctx_of(o);                                                  \
    if (!c) return TAVO_ERR_GENERIC;                                               \
    if (t_tavo_err e = give_atoms(1, ac, av)) return e;                            \
    tavo_atom_setfloat(*av, t_tavo_float(c->field()));                             \
    return TAVO_ERR_NONE;                                                          \
  }
CLOCK_ATTR(time)
CLOCK_ATTR(dt)
CLOCK_ATTR(fps)
#undef CLOCK_ATTR

t_tavo_err step_set(t_tavo_object *o, t_tavo_object *, long ac, atom *av) {
  RenderContext *c = ctx_of(o);
  if (!c || ac < 1 || !av) return TAVO_ERR_GENERIC;
  // With a step above 0 render stops following the wall clock: unless a rate is set, the time is
  // the number of earlier passes times the step, so with 0.04 the third pass reads 0.08.
  c->set_step(tavo_atom_getfloat(av));
  return TAVO_ERR_NONE;
}

t_tavo_err step_get(t_tavo_object *o, t_tavo_object *, long *ac, atom **av) {
  RenderContext *c = ctx_of(o);
  if (!c) return TAVO_ERR_GENERIC;
  if (t_tavo_err e = give_atoms(1, ac, av)) return e;
  tavo_atom_setfloat(*av, t_tavo_float(c->step()));
  return TAVO_ERR_NONE;
}

// Shared by the four clock attributes: a set that gets here reports an error and changes nothing.
t_tavo_err read_only_set(t_tavo_object *, t_tavo_object *, long, atom *) {
  error("zek.gl.render: frame, time, dt and fps are read-only");
  return TAVO_ERR_GENERIC;
}

void render_bang(t_tavo_object *o) {
  // render keeps its own reference to the context, so a drawable's script may free this box during
  // the pass. A bang sent from inside a pass is refused there with an error.
  if (RenderContext *c = ctx_of(o)) c->render();
}

void add_attr(const char *name, const char *type, t_tavo_attr_getter get, t_tavo_attr_setter set) {
  class_addattr(g_class, attribute_new(name, gensym(type), 0, TAVO_METHOD(get),
                                       TAVO_METHOD(set)));
}

} // namespace

// The box class's own functions: inside the library, not on its face.
struct render_box_class {
  static void *construct(symbol *s, long ac, atom *av);
  static void destruct(void *o);
  // Registers "zek.gl.render" as a built-in box class.
  static void register_class();
};

RenderContext *RenderContext::of(void *o) {
  // Liveness is asked before the class, so the class is only read from an object that still
  // exists. The pointer returned carries no ownership: it is good only while the box, or someone's
  // shared reference, keeps the context.
  if (!o || !g_class || !tavo_object_is_live(o) || tavo_object_class(o) != g_class) return nullptr;
  return ctx_of(static_cast<t_tavo_object *>(o));
}

void *render_box_class::construct(symbol *, long ac, atom *av) {
  // The first argument names the context; without one it gets a unique name.
  long plain = tavo_attr_args_offset(short(ac), av);
  // plain counts the arguments before the first attribute. For "main @size 640 480" it is 1: main
  // is the name, and attribute processing starts at the second atom.
  symbol *name = nullptr;
  if (plain > 0 && av[0].type == TAVO_SYM)
    name = tavo_atom_getsym(av);
  else if (plain > 0) {
    error("zek.gl.render: the first argument must be a name");
    return nullptr;
  } else {
    name = zek_symbol_unique();
  }
  // This must come before the context is made, since its constructor puts it in the list that find
  // searches and it would find itself. Nothing has been allocated yet, so a refusal has nothing to
  // free.
  if (RenderContext::find(name)) {
    error("zek.gl.render: a context named %s exists already", name->name);
    return nullptr;
  }
  auto *box = static_cast<render_box *>(object_alloc(g_class));
  if (!box) return nullptr;
  auto *impl = new (std::nothrow) std::shared_ptr<RenderContext>();
  if (impl) {
    // Running out of memory in either allocation ends with impl null, so the one check below
    // handles both.
    try {
      *impl = std::make_shared<RenderContext>(box, name);
    } catch (const std::bad_alloc &) {
      delete impl;
      impl = nullptr;
    }
  }
  if (!impl) {
    freeobject(box);
    return nullptr;
  }
  // Needed before the attributes are processed: their setters reach the context through ctx_of,
  // which would return null without it.
  box->impl = impl;
  RenderContext *c = impl->get();
  // Attribute arguments first, so the buffers are made once at their size.
  tavo_attr_args_process(box, short(ac - plain), av + plain);
  // create_gl has already reported the reason when it fails. Freeing the box is enough, as impl is
  // set and destruct releases the context.
  if (!c->create_gl()) {
    freeobject(box);
    return nullptr;
  }
  c->register_name();
  // Drawables that already name this context as their destination get their first dest_changed
  // here; notify_drawables does nothing until there is a GL context.
  c->notify_drawables();
  return box;
}

void render_box_class::destruct(void *o) {
  auto *box = static_cast<render_box *>(o);
  // Null when construct could not make the context; there is nothing to close then.
  if (!box->impl) return;
  // Keeps the context alive past the delete below: close_drawables takes a shared reference of its
  // own and still needs the GL context to make it current.
  std::shared_ptr<RenderContext> keep = *box->impl;
  delete box->impl;
  // From here a script run by dest_closing gets null from RenderContext::of for this box.
  box->impl = nullptr;
  keep->closed_ = true; // nothing renders or notifies from here on
  keep->forget();
  // Comes while GL still exists, so each drawable told of this destination hears dest_closing with
  // the context current and can let go of what it made there.
  keep->close_drawables();
  // A pass in progress holds its own reference; the rest goes with the last one.
}

void render_box_class::register_class() {
  register_builtin(RenderContext::box_name, [] {
    g_class = class_new(RenderContext::box_name, TAVO_METHOD(&render_box_class::construct),
                        TAVO_METHOD(&render_box_class::destruct), sizeof(render_box),
                        nullptr, TAVO_VARARGS, 0);
    class_addmethod(g_class, TAVO_METHOD(render_bang), "bang", 0);
    add_attr("name", "symbol", name_get, name_set);
    add_attr("size", "long", size_get, size_set);
    // A second name for size: both use the same functions, so setting one changes what the other
    // reads.
    add_attr("dim", "long", size_get, size_set);
    add_attr("erase_color", "float32", get_erase_color, set_erase_color);
    add_attr("camera", "float32", get_camera, set_camera);
    add_attr("lookat", "float32", get_lookat, set_lookat);
    add_attr("up", "float32", get_up, set_up);
    add_attr("lens_angle", "float32", get_lens_angle, set_lens_angle);
    add_attr("near_clip", "float32", get_near_clip, set_near_clip);
    add_attr("far_clip", "float32", get_far_clip, set_far_clip);
    add_attr("ortho", "long", get_ortho, set_ortho);
    add_attr("step", "float64", step_get, step_set);
    struct clock_attr {
      const char *name, *type;
      t_tavo_attr_getter get;
    };
    for (const clock_attr &a : {clock_attr{"frame", "long", frame_get}, clock_attr{"time", "float64", time_get},
                                clock_attr{"dt", "float64", dt_get}, clock_attr{"fps", "float64", fps_get}})
      class_addattr(g_class, attribute_new(a.name, gensym(a.type), ZEK_ATTR_SET_OPAQUE_USER, TAVO_METHOD(a.get),
                                           TAVO_METHOD(read_only_set)));
    class_register(gensym(TAVO_NS_BOX), g_class);
  });
}

RenderContext *render_context_new(const char *name, int width, int height) {
  // The same arguments a patch would give, so the context goes through construct like any other
  // box. A size out of range is reported and leaves the default size; the result is null when the
  // box itself cannot be made, for example when the name is in use.
  std::vector<atom> args(4);
  tavo_atom_setsym(&args[0], gensym(name));
  tavo_atom_setsym(&args[1], gensym("@size"));
  tavo_atom_setlong(&args[2], width);
  tavo_atom_setlong(&args[3], height);
  void *box = make_box(gensym(RenderContext::box_name), args);
  return RenderContext::of(box);
}

} // namespace tavo

namespace {
// The box class is there from the moment the library is loaded, like the
// host's other built-in tables (everything it touches is made on first use).
struct register_at_load {
  register_at_load() { tavo::render_box_class::register_class(); }
} register_at_load_instance;
} // namespace
