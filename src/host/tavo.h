/* tavo.h: the host core library (TavoAPI) as the plug-in sees it.
 *
 * Plain C interface: symbols, atoms, console, memory and handles, classes and
 * objects with typed method calls, outlets and proxy inlets, paths and files,
 * file watching, and the externals loader. Everything here runs on the host's
 * one main loop; nothing is thread-safe and nothing needs to be.
 *
 * Records the plug-in lays out itself are packed to 2-byte alignment. Never
 * take the address of a packed member that is wider than 2 bytes; read and
 * write such fields by name or with memcpy.
 */
#ifndef TAVO_H
#define TAVO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVO_API __attribute__((visibility("default")))

/* ---- basic types ---------------------------------------------------- */

typedef int32_t t_atom_long;
typedef float t_atom_float;
typedef int32_t t_max_err;      /* 0 is success */
typedef char **t_handle;        /* a movable block: pointer to a pointer */
typedef int16_t t_path_id;      /* a folder on the search path */

#define TAVO_ERR_NONE 0
#define TAVO_ERR_GENERIC (-1)
#define TAVO_ERR_INVALID_PTR (-2)
#define TAVO_ERR_NO_MEMORY 0x4f4d454d /* 'OMEM' */

typedef struct symbol {
  const char *s_name;
  void *s_thing; /* reserved for the host */
} t_symbol;

struct class_record;
typedef struct class_record t_class;

/* The header every host object starts with. */
typedef struct object {
  t_class *o_class;
  void *o_host; /* host bookkeeping: inlets, outlets, patch links */
} t_object;

/* Atom type codes and method argument kinds. */
enum {
  A_NOTHING = 0,
  A_LONG = 1,
  A_FLOAT = 2,
  A_SYM = 3,
  A_OBJ = 4,
  A_DEFLONG = 5,
  A_DEFFLOAT = 6,
  A_DEFSYM = 7,
  A_GIMME = 8,      /* object, selector, count, atoms */
  A_CANT = 9,       /* private: only through object_method */
  A_GIMMEBACK = 14, /* as A_GIMME, and fills a result atom */
  A_DEFER_LOW = 67  /* as A_GIMME, run later on the deferred queue */
};

typedef union word {
  t_atom_long w_long;
  t_atom_float w_float;
  t_symbol *w_sym;
  t_object *w_obj;
} t_word;

#pragma pack(push, 2)
typedef struct atom {
  int16_t a_type;
  t_word a_w;
} t_atom;
#pragma pack(pop)

typedef void *(*method)(void *, ...);
/* Stores any function as a method (no cast-function-type warning); the host
 * calls it with the signature its argument kinds describe, never variadically. */
#define TAVO_METHOD(f) ((method)(void (*)(void))(f))
/* A function of any signature as a method; the detour through void (*)(void)
 * is the one cast compilers accept between unrelated function types. */
#define TAVO_METHOD(f) ((method)(void (*)(void))(f))

#define TAVO_MAX_ARGS 8
/* One method of a class: name, function, argument kinds (0-terminated). */
typedef struct messlist {
  t_symbol *m_sym;
  method m_fun;
  char m_type[TAVO_MAX_ARGS + 1];
} t_messlist;

/* ---- symbols and atoms ---------------------------------------------- */

TAVO_API t_symbol *gensym(const char *text);

TAVO_API void atom_setlong(t_atom *a, t_atom_long v);
TAVO_API void atom_setfloat(t_atom *a, double v);
TAVO_API void atom_setsym(t_atom *a, t_symbol *s);
TAVO_API void atom_setobj(t_atom *a, void *o);
TAVO_API t_atom_long atom_getlong(const t_atom *a);   /* float truncates; others 0 */
TAVO_API t_atom_float atom_getfloat(const t_atom *a); /* long converts; others 0 */
TAVO_API t_symbol *atom_getsym(const t_atom *a);      /* non-symbols give the empty symbol */
TAVO_API void *atom_getobj(const t_atom *a);          /* non-objects give NULL */

/* ---- console -------------------------------------------------------- */

/* One console line each; the format is printf's. */
TAVO_API void post(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
TAVO_API void postv(const char *fmt, va_list ap);
TAVO_API void errorv(const char *fmt, va_list ap);
/* A console line of plain text, never read as a format. */
TAVO_API void post_text(const char *text);
TAVO_API void error_text(const char *text);
/* error() is inline so that no exported symbol of ours shadows the C
 * library's error(3) for other libraries in the process. */
static inline __attribute__((format(printf, 1, 2))) void error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  errorv(fmt, ap);
  va_end(ap);
}

/* ---- memory and handles --------------------------------------------- */

TAVO_API void *getbytes(size_t size);        /* zero-filled; NULL on failure */
TAVO_API void freebytes(void *p, size_t size);
TAVO_API t_handle sysmem_newhandle(long size);
TAVO_API t_max_err sysmem_resizehandle(t_handle h, long size);
TAVO_API long sysmem_handlesize(t_handle h);
TAVO_API long sysmem_lockhandle(t_handle h, long lock); /* returns the previous lock state */
TAVO_API void sysmem_freehandle(t_handle h);

/* ---- classes -------------------------------------------------------- */

/* Namespaces a class is registered in. */
#define CLASS_BOX "box"
#define CLASS_ZEKTOR "zektor"

/* A new class. The constructor receives the arguments of its kind list
 * (A_GIMME: selector, count, atoms). size is the instance record's size. */
TAVO_API t_class *class_new(const char *name, method ctor, method dtor, long size,
                            method menufun, short kind, ...);
TAVO_API t_max_err class_addmethod(t_class *c, method m, const char *name, ...);
TAVO_API t_max_err class_addattr(t_class *c, t_object *attr);
TAVO_API t_max_err class_register(t_symbol *name_space, t_class *c);
TAVO_API t_class *class_findbyname(t_symbol *name_space, t_symbol *classname);
TAVO_API t_symbol *class_nameget(t_class *c);
/* The class's methods, ending with an entry whose name is NULL. */
TAVO_API t_messlist *class_messlist(t_class *c);
TAVO_API t_messlist *class_mess(t_class *c, t_symbol *name);
/* The public (typed) form of a private method, if the class has one. */
TAVO_API t_messlist *class_typedwrapper_get(t_class *c, t_symbol *name);
/* Gives the private method name a public typed form (argument kinds, 0-terminated). */
TAVO_API t_max_err class_addtypedwrapper(t_class *c, method m, const char *name, ...);
TAVO_API t_object *class_attr_get(t_class *c, t_symbol *attrname);
TAVO_API void class_obexoffset_set(t_class *c, long offset);
TAVO_API long class_obexoffset_get(t_class *c);
/* Adornments: named extra records a class carries (for example a matrix operator's). */
TAVO_API void class_adornment_set(t_class *c, t_symbol *name, void *adornment);
TAVO_API void *class_adornment_get(t_class *c, t_symbol *name);

/* Attribute names of a class: an array the caller frees with freebytes(names, count * sizeof(t_symbol *)). */
TAVO_API t_max_err class_attr_getnames(t_class *c, long *count, t_symbol ***names);

/* The classic box-class set-up: makes the class, registers it in "box" on
 * class_register; addmess/addint/addfloat add to the class set up last. */
TAVO_API void setup(t_class **ident, method ctor, method dtor, short size, method menufun,
                    short kind, ...);
TAVO_API void addmess(method f, const char *name, short kind, ...);
TAVO_API void addint(method f);
TAVO_API void addfloat(method f);

/* Generic attribute made by a class: its getter and setter follow the
 * host's accessor protocol. Class "attribute". */
typedef t_max_err (*attr_getter)(t_object *o, t_object *attr, long *ac, t_atom **av);
typedef t_max_err (*attr_setter)(t_object *o, t_object *attr, long ac, t_atom *av);
TAVO_API t_object *attribute_new(const char *name, t_symbol *type, long flags, method get,
                                 method set);

/* ---- objects -------------------------------------------------------- */

/* Allocates a zeroed instance; the host keeps it in the set of live objects. */
TAVO_API void *object_alloc(t_class *c);
/* Makes an instance of a box by name, loading its external when needed. */
TAVO_API void *newinstance(t_symbol *boxname, short argc, t_atom *argv);
/* Runs the destructor, frees the record; refused for a pointer that is not live. */
TAVO_API void freeobject(void *o);
/* Non-zero while o is a live object of the host. */
TAVO_API int object_is_live(const void *o);
TAVO_API t_symbol *object_classname(void *o);
TAVO_API t_class *object_class(void *o);

/* Calls a method by name with pointer-sized arguments; NULL when the object
 * has no such method (or is not live). Use the typed overloads of
 * tavo_call.h from C++; from C, every argument must be pointer-sized. */
TAVO_API void *object_method_imp(void *o, t_symbol *name, int argc, void *const *argv);
/* A typed call: A_GIMME / A_GIMMEBACK / A_DEFER_LOW methods get
 * (object, selector, count, atoms[, result]); others get atoms converted
 * to their argument kinds. The result atom is set to A_NOTHING first. */
TAVO_API t_max_err object_method_typed(void *o, t_symbol *name, long ac, t_atom *av, t_atom *rv);
TAVO_API t_max_err object_method_typedfun(void *o, t_messlist *entry, t_symbol *name, long ac,
                                          t_atom *av, t_atom *rv);
/* Asks an object for its value (the method "getvalueof"); the caller frees
 * the atoms with freebytes(*av, *ac * sizeof(t_atom)). */
TAVO_API t_max_err object_getvalueof(void *o, long *ac, t_atom **av);

TAVO_API t_object *object_attr_get(void *o, t_symbol *attrname);
TAVO_API t_max_err object_attr_getnames(void *o, long *count, t_symbol ***names);
TAVO_API t_max_err object_attr_getvalueof(void *o, t_symbol *attrname, long *ac, t_atom **av);
TAVO_API t_max_err object_attr_setvalueof(void *o, t_symbol *attrname, long ac, t_atom *av);
/* Applies "@name value..." arguments to o; returns how many it consumed. */
TAVO_API long attr_args_process(void *o, short ac, t_atom *av);
/* The number of leading arguments before the first "@name". */
TAVO_API long attr_args_offset(short ac, t_atom *av);

/* ---- patcher: outlets, inlets, boxes -------------------------------- */

typedef struct outlet t_outlet;
/* A new outlet of box, placed left of the outlets made before it. */
TAVO_API void *outlet_new(void *box, const char *type);
TAVO_API void *outlet_anything(void *outlet, t_symbol *selector, short ac, t_atom *av);
TAVO_API void *outlet_list(void *outlet, t_symbol *selector, short ac, t_atom *av);
TAVO_API void *outlet_int(void *outlet, t_atom_long v);
TAVO_API void *outlet_float(void *outlet, double v);
TAVO_API void *outlet_bang(void *outlet);
/* A proxy inlet of box with the given number; while a message passes
 * through it, *stuffloc holds that number (0 otherwise). The host writes it
 * as a 32-bit integer with memcpy, so stuffloc may point at a packed 32-bit
 * field (or at a zeroed long). Placed left of the proxies made before it.
 * Free with freeobject. */
TAVO_API void *proxy_new(void *box, long id, long *stuffloc);
/* The inlet through which the current message came into box. */
TAVO_API long proxy_getinlet(t_object *box);

/* ---- paths and files ------------------------------------------------- */

#define TAVO_PATH_CHARS 260  /* a file name buffer */
#define TAVO_PATHNAME_CHARS 512

typedef struct sysfile t_filehandle_rec;
typedef t_filehandle_rec *t_filehandle;

TAVO_API t_path_id path_getapppath(void);
/* Full path name of a file in a folder ("" for the folder itself; folder
 * names end with "/"). 0 on success; never writes more than size bytes. */
TAVO_API short path_topathname(t_path_id path, const char *name, char *pathname);
TAVO_API short path_topathname_size(t_path_id path, const char *name, char *pathname, size_t size);
/* Finds name (a buffer of TAVO_PATH_CHARS) along the search path; on
 * success writes the folder to *outvol, the found type to *outtype, and
 * returns 0. typelist may be NULL. */
TAVO_API short locatefile_extended(char *name, t_path_id *outvol, uint32_t *outtype,
                                   const uint32_t *typelist, short numtypes);
#define PATH_READ_PERM 1
TAVO_API short path_opensysfile(const char *name, t_path_id path, t_filehandle *ref, short perm);
#define TEXT_LB_NATIVE 1
TAVO_API t_max_err sysfile_readtextfile(t_filehandle f, t_handle h, long maxlen, long flags);
TAVO_API t_max_err sysfile_close(t_filehandle f);

/* The search path: folders are added in order; ids start at 1; the
 * application folder has its own id. */
TAVO_API t_path_id path_add_search_folder(const char *folder);
TAVO_API t_path_id path_folder_id(const char *folder);

/* ---- file watching --------------------------------------------------- */

/* A watcher of one file; once started it sends owner the private message
 * "filechanged" (object, file name as char*, path id as pointer-sized
 * integer) when the file is written, replaced or removed. A burst of
 * writes gives one message, after the writer is done. Free with freeobject. */
TAVO_API void *filewatcher_new(t_object *owner, t_path_id path, const char *filename);
TAVO_API void filewatcher_start(void *watcher);
TAVO_API void filewatcher_stop(void *watcher);

/* ---- the main loop --------------------------------------------------- */

/* Runs fn(o, selector, ac, av) on the main loop after the current entry
 * returns; the atoms are copied. Dropped if o is freed first. */
TAVO_API void defer_low(void *o, method fn, t_symbol *s, short ac, t_atom *av);
/* Runs deferred work and file-watch events that are due; waits at most
 * timeout_ms for one to arrive (0: do not wait). Returns how many ran. */
TAVO_API int tavo_loop_run_pending(int timeout_ms);

#ifdef __cplusplus
}

#include <type_traits>

namespace tavo_detail {
/* Every argument of an untyped call travels as one machine word: pointers
 * as they are, integers widened. A float has no place here. */
template <class T> inline void *as_word(T v) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    return (void *)v;
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                  "untyped method calls take pointers and integers only");
    return (void *)(intptr_t)v;
  }
}
} // namespace tavo_detail

template <class... A> inline void *object_method(void *o, t_symbol *name, A... args) {
  void *argv[] = {tavo_detail::as_word(args)..., nullptr};
  return object_method_imp(o, name, (int)sizeof...(A), argv);
}
template <class... A> inline void *object_method(void *o, const char *name, A... args) {
  return object_method(o, gensym(name), args...);
}
#endif

#endif
