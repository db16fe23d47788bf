/* zeklib.h: the host's video and GL library as the plug-in sees it.
 *
 * The objects of the Zektor family (classes in the "zektor" namespace,
 * attribute objects, the registry), the patcher-wrapper helpers that put a
 * zektor object into a box, the GL drawable layer and the render context.
 * Vector math is in zek_math.h, the GL entry table in zek_gl.h.
 */
#ifndef ZEKLIB_H
#define ZEKLIB_H

#include "host/tavo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- predefined symbols -------------------------------------------- */

TAVO_API extern symbol *_zek_sym_nothing;               /* "nothing" */
TAVO_API extern symbol *_zek_sym_list;                  /* "list" */
TAVO_API extern symbol *_zek_sym_long;                  /* "long" */
TAVO_API extern symbol *_zek_sym_char;                  /* "char" */
TAVO_API extern symbol *_zek_sym_float32;               /* "float32" */
TAVO_API extern symbol *_zek_sym_float64;               /* "float64" */
TAVO_API extern symbol *_zek_sym_symbol;                /* "symbol" */
TAVO_API extern symbol *_zek_sym_atom;                  /* "atom" */
TAVO_API extern symbol *_zek_sym_zek_attr_offset;       /* "zek_attr_offset" */
TAVO_API extern symbol *_zek_sym_zek_attr_offset_array; /* "zek_attr_offset_array" */
TAVO_API extern symbol *_zek_sym_zek_mop;               /* "zek_mop": matrix-operator adornment */
TAVO_API extern symbol *_zek_sym_modified;              /* "modified": attribute-change notification */
TAVO_API extern symbol *_zek_sym_free;                  /* "free": a registered object is being freed */

/* Makes sure the symbols above exist; the host calls it at start-up. */
TAVO_API void zek_symbols_init(void);

/* A symbol whose text no other symbol has had: "u" and a serial number. */
TAVO_API symbol *zek_symbol_unique(void);

/* ---- atoms ---------------------------------------------------------- */

TAVO_API t_tavo_err zek_atom_setlong(atom *a, t_tavo_long v);
TAVO_API t_tavo_err zek_atom_setfloat(atom *a, double v);
TAVO_API t_tavo_err zek_atom_setsym(atom *a, symbol *s);
TAVO_API t_tavo_err zek_atom_setobj(atom *a, void *o);
TAVO_API t_tavo_long zek_atom_getlong(const atom *a);
TAVO_API t_tavo_float zek_atom_getfloat(const atom *a);
TAVO_API symbol *zek_atom_getsym(const atom *a);
TAVO_API void *zek_atom_getobj(const atom *a);
/* The symbol at index i of av, if there is one: 0 on success. */
TAVO_API t_tavo_err zek_atom_arg_getsym(symbol **out, long i, long ac, const atom *av);

/* ---- memory ---------------------------------------------------------- */

TAVO_API void *zek_getbytes(size_t size);
TAVO_API void zek_freebytes(void *p, size_t size);

/* ---- classes --------------------------------------------------------- */

/* A zektor class. ctor receives the pointer-sized arguments given to
 * zek_object_new; kind TAVO_VARARGS instead gives it (selector, count, atoms). */
TAVO_API t_tavo_class *zek_class_new(const char *name, tavo_fn ctor, tavo_fn dtor, long size, short kind,
                                     ...);
/* Adds a method; the varargs are argument kinds, ending with 0. */
TAVO_API t_tavo_err zek_class_addmethod(t_tavo_class *c, tavo_fn m, const char *name, ...);
TAVO_API t_tavo_err zek_class_addattr(t_tavo_class *c, t_tavo_object *attr);
TAVO_API t_tavo_err zek_class_register(t_tavo_class *c);
TAVO_API t_tavo_class *zek_class_findbyname(symbol *classname);
TAVO_API void *zek_class_adornment_get(t_tavo_class *c, symbol *name);

/* Attribute flags. */
#define ZEK_ATTR_GET_OPAQUE 0x00000001
#define ZEK_ATTR_SET_OPAQUE 0x00000002      /* nobody may set */
#define ZEK_ATTR_GET_OPAQUE_USER 0x00000100 /* the patch may not read */
#define ZEK_ATTR_SET_OPAQUE_USER 0x00000200 /* the patch may not set */
#define ZEK_ATTR_GET_DEFER_LOW 0x00040000   /* getter runs on the deferred queue */
#define ZEK_ATTR_SET_DEFER_LOW 0x08000000   /* setter runs on the deferred queue */

/* Attribute objects:
 *   zek_object_new(_zek_sym_zek_attr_offset, name, type, flags, getter, setter, offset)
 *   zek_object_new(_zek_sym_zek_attr_offset_array, name, type, size, flags, getter, setter,
 *                  count offset, offset)
 * name and type are symbols; getter/setter may be NULL for the default
 * accessor on the field. An array attribute's count field is a t_tavo_long.
 * Attribute objects answer "gettype", "getsize" (bytes for char, elements
 * otherwise), "getname", "get" (object, &count, &atoms), "set" (object,
 * count, atoms), "usercanset", "usercanget" (object). */

/* ---- objects --------------------------------------------------------- */

TAVO_API void *zek_object_alloc(t_tavo_class *c);
/* Makes an object of a zektor class by name; NULL when there is no such class or
 * its constructor fails. Pass pointer-sized arguments (the C++ template below
 * does this for you). */
TAVO_API void *zek_object_new_imp(symbol *classname, int argc, void *const *argv);
TAVO_API t_tavo_err zek_object_free(void *o);
TAVO_API void *zek_object_method_imp(void *o, symbol *name, int argc, void *const *argv);
TAVO_API symbol *zek_object_classname(void *o);
TAVO_API t_tavo_object *zek_object_attr_get(void *o, symbol *attrname);
TAVO_API int zek_object_attr_usercanset(void *o, symbol *attrname);
TAVO_API int zek_object_attr_usercanget(void *o, symbol *attrname);

/* The registry: named objects, and the objects attached to them for notifications.
 *
 * Clients attach to a name, not to an object: they hear whatever object is registered under
 * the name at the time it notifies, and stay attached when it goes. A registered object
 * notifies
 *   "modified"  when one of its attributes is set (data: the attribute object; a listener
 *               passes the attribute's name, then its value, as its atoms);
 *   "free"      when it is freed, before its destructor runs (no data);
 *   anything    a class sends with zek_object_notify / zek_object_notify_atoms.
 * The class "zek_notifier" (zek.new("zek.notifier" [, name])) registers itself under name and
 * sends what it is told: the message "notify EVENT ARGS..." notifies EVENT with ARGS. */
TAVO_API void *zek_object_register(void *o, symbol *name);
TAVO_API t_tavo_err zek_object_unregister(void *o);
TAVO_API void *zek_object_findregistered(symbol *name);
TAVO_API t_tavo_err zek_object_findregisteredbyptr(symbol **name, void *o);
TAVO_API void *zek_object_attach(symbol *name, void *client);
TAVO_API t_tavo_err zek_object_detach(symbol *name, void *client);
/* Sends each client attached to the object registered as name the private
 * message "notify" (client, name, msg, sender, data). */
TAVO_API t_tavo_err zek_object_notify(void *o, symbol *msg, void *data);
/* The same with an atom list as the data: listeners hand the atoms on as they are.
 * A registered object whose attribute is set notifies "modified" with the
 * attribute object as data; listeners then pass the attribute's name and value. */
TAVO_API t_tavo_err zek_object_notify_atoms(void *o, symbol *msg, long ac, atom *av);

/* The host listener, class "zek_listener": zek_object_new(gensym("zek_listener"), NULL, NULL);
 * "setcbdata" (data), "setcallback" (fn), and the symbol attribute "subjectname", the
 * registered name it listens to (setting it attaches; "nothing" listens to nothing). For each
 * notification it calls
 *   fn(data, subject name, event name, count, atoms)
 * on the host's loop, synchronously, inside the call that notified. The atoms live for the
 * call only; an object atom stands for an object the notification carried. Freeing the
 * listener detaches it; a listener freed from its own callback hears nothing more. */

/* ---- typed attribute access ----------------------------------------- */

TAVO_API t_tavo_long zek_attr_getlong(void *o, symbol *name);
TAVO_API t_tavo_err zek_attr_setlong(void *o, symbol *name, t_tavo_long v);
TAVO_API t_tavo_float zek_attr_getfloat(void *o, symbol *name);
TAVO_API t_tavo_err zek_attr_setfloat(void *o, symbol *name, t_tavo_float v);
TAVO_API symbol *zek_attr_getsym(void *o, symbol *name);
TAVO_API t_tavo_err zek_attr_setsym(void *o, symbol *name, symbol *v);
/* Array getters write at most max elements and return how many they wrote. */
TAVO_API long zek_attr_getchar_array(void *o, symbol *name, long max, unsigned char *vals);
TAVO_API long zek_attr_getlong_array(void *o, symbol *name, long max, t_tavo_long *vals);
TAVO_API long zek_attr_getfloat_array(void *o, symbol *name, long max, float *vals);
TAVO_API long zek_attr_getsym_array(void *o, symbol *name, long max, symbol **vals);
TAVO_API t_tavo_err zek_attr_setchar_array(void *o, symbol *name, long count,
                                           const unsigned char *vals);
TAVO_API t_tavo_err zek_attr_setlong_array(void *o, symbol *name, long count,
                                           const t_tavo_long *vals);
TAVO_API t_tavo_err zek_attr_setfloat_array(void *o, symbol *name, long count, const float *vals);
TAVO_API t_tavo_err zek_attr_setdouble_array(void *o, symbol *name, long count,
                                             const double *vals);
TAVO_API t_tavo_err zek_attr_setsym_array(void *o, symbol *name, long count, symbol **vals);

/* ---- the patcher wrapper --------------------------------------------- */

/* A box class that wraps a zektor object keeps an obex pointer at the
 * offset given here; the class set up last with setup() gets it. */
TAVO_API void *tavo_zek_classex_setup(long obex_offset);
/* Makes the zektor class's public methods and attributes messages of the box class. */
TAVO_API t_tavo_err tavo_zek_classex_standard_wrap(void *classex, t_tavo_class *zek_class, long flags);
TAVO_API void *tavo_zek_obex_new(t_tavo_class *box_class, symbol *zek_classname);
TAVO_API void tavo_zek_obex_free(void *box);
TAVO_API t_tavo_err tavo_zek_obex_zekob_set(void *box, void *zekob);
TAVO_API void *tavo_zek_obex_zekob_get(void *box);
TAVO_API t_tavo_err tavo_zek_obex_dumpout_set(void *box, void *outlet);
TAVO_API void *tavo_zek_obex_dumpout_get(void *box);
/* The inlet number the current message came through (0: the leftmost). */
TAVO_API long tavo_zek_obex_inletnumber_get(void *box);
TAVO_API long tavo_zek_attr_args_offset(short ac, atom *av);
TAVO_API void tavo_zek_attr_args(void *box, short ac, atom *av);
/* Non-zero when name is an attribute accessor of o rather than a method. */
TAVO_API long tavo_zek_method_is_attr(void *o, symbol *name);

/* ---- the GL drawable layer ------------------------------------------ */

/* What the render context knows of its current destination. */
typedef struct zek_gl_drawinfo {
  void *ctx;     /* the GL context handle */
  intptr_t live; /* non-zero while the destination is live */
  void *context; /* the render context object */
  long width, height;
  void *reserved[4];
} t_zek_gl_drawinfo;

#define ZEK_OB3D_FLAGS_NONE 0
/* Adds the standard drawable attributes (enable, drawto, position, rotate,
 * scale, color, blend_enable, depth_enable, layer, shader) and methods to c; the drawable
 * data pointer lives at ob3d_offset in the instance record. */
TAVO_API t_tavo_err zek_ob3d_setup(t_tavo_class *c, long ob3d_offset, long flags);
TAVO_API void *zek_ob3d_new(void *o, symbol *dest_name);
TAVO_API void zek_ob3d_free(void *o);
TAVO_API void *zek_ob3d_get(void *o);
TAVO_API symbol *zek_ob3d_drawto(void *o);
/* The box side of a drawable: attach it to its box through the GL outlet. */
TAVO_API t_tavo_err tavo_ob3d_setup(void);
TAVO_API t_tavo_err tavo_zek_ob3d_attach(void *box, void *zekob, void *outlet);
TAVO_API t_tavo_err tavo_zek_ob3d_detach(void *box, void *zekob);
TAVO_API void tavo_zek_ob3d_assist(void *box, void *b, long m, long a, char *s);

/* Fills *info from the destination the drawable draws to: 0 when there is a live one. */
TAVO_API t_tavo_err zek_gl_drawinfo_setup(void *o, t_zek_gl_drawinfo *info);

#ifdef __cplusplus
}

template <class... A> inline void *zek_object_new(symbol *classname, A... args) {
  void *argv[] = {tavo_detail::as_word(args)..., nullptr};
  return zek_object_new_imp(classname, (int)sizeof...(A), argv);
}
template <class... A> inline void *zek_object_method(void *o, symbol *name, A... args) {
  void *argv[] = {tavo_detail::as_word(args)..., nullptr};
  return zek_object_method_imp(o, name, (int)sizeof...(A), argv);
}
template <class... A> inline void *zek_object_method(void *o, const char *name, A... args) {
  return zek_object_method(o, gensym(name), args...);
}
#endif

#endif
