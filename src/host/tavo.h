/* tavo.h: the host core library (TavoAPI) as the plug-in sees it.
 *
 * Plain C interface: symbols, atoms, console, memory and handles, classes and
 * objects with typed tavo_fn calls, outlets and proxy inlets, paths and files,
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

typedef int32_t t_tavo_long;
typedef float t_tavo_float;
typedef int32_t t_tavo_err;   /* 0 is success */
typedef char **t_tavo_handle; /* a movable block: pointer to a pointer */
typedef int16_t t_tavo_path;  /* a folder on the search path */

#define TAVO_ERR_NONE 0
#define TAVO_ERR_GENERIC (-1)
#define TAVO_ERR_INVALID_PTR (-2)
#define TAVO_ERR_NO_MEMORY 0x4f4d454d /* 'OMEM' */

typedef struct symbol {
  const char *name;
  void *host; /* reserved for the host */
} symbol;

struct class_record;
typedef struct class_record t_tavo_class;

/* The header every host object starts with. */
typedef struct tavo_object {
  t_tavo_class *cls;
  void *host; /* host bookkeeping: inlets, outlets, patch links */
} t_tavo_object;

/* Atom type codes and method argument kinds. */
enum {
  TAVO_NOTHING = 0,
  TAVO_LONG = 1,
  TAVO_FLOAT = 2,
  TAVO_SYM = 3,
  TAVO_OBJ = 4,
  TAVO_OPT_LONG = 5,
  TAVO_OPT_FLOAT = 6,
  TAVO_OPT_SYM = 7,
  TAVO_VARARGS = 8,          /* object, selector, count, atoms */
  TAVO_PRIVATE = 9,          /* private: only through object_method */
  TAVO_VARARGS_RESULT = 14,  /* as TAVO_VARARGS, and fills a result atom */
  TAVO_VARARGS_DEFERRED = 67 /* as TAVO_VARARGS, run later on the deferred queue */
};

typedef union word {
  t_tavo_long as_long;
  t_tavo_float as_float;
  symbol *as_sym;
  t_tavo_object *as_obj;
} t_tavo_word;

#pragma pack(push, 2)
typedef struct atom {
  int16_t type;
  t_tavo_word value;
} atom;
#pragma pack(pop)

typedef void *(*tavo_fn)(void *, ...);
/* Stores any function as a method (no cast-function-type warning: the detour
 * through void (*)(void) is the one cast compilers accept between unrelated
 * function types); the host calls it with the signature its argument kinds
 * describe, never variadically. */
#define TAVO_METHOD(f) ((tavo_fn)(void (*)(void))(f))

#define TAVO_MAX_ARGS 8
/* One method of a class: name, function, argument kinds (0-terminated). */
typedef struct tavo_method_entry {
  symbol *name;
  tavo_fn fn;
  char kinds[TAVO_MAX_ARGS + 1];
} t_tavo_method;

/* ---- symbols and atoms ---------------------------------------------- */

TAVO_API symbol *gensym(const char *text);

TAVO_API void tavo_atom_setlong(atom *a, t_tavo_long v);
TAVO_API void tavo_atom_setfloat(atom *a, double v);
TAVO_API void tavo_atom_setsym(atom *a, symbol *s);
TAVO_API void atom_setobj(atom *a, void *o);
TAVO_API t_tavo_long tavo_atom_getlong(const atom *a);   /* float truncates; others 0 */
TAVO_API t_tavo_float tavo_atom_getfloat(const atom *a); /* long converts; others 0 */
TAVO_API symbol *tavo_atom_getsym(const atom *a);        /* non-symbols give the empty symbol */
TAVO_API void *tavo_atom_getobj(const atom *a);          /* non-objects give NULL */

/* ---- console -------------------------------------------------------- */

/* One console line each; the format is printf's. */
TAVO_API void post(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
TAVO_API void tavo_postv(const char *fmt, va_list ap);
TAVO_API void tavo_errorv(const char *fmt, va_list ap);
/* A console line of plain text, never read as a format. */
TAVO_API void tavo_post_text(const char *text);
TAVO_API void tavo_error_text(const char *text);
/* Where a script stands, recorded beside each console line (the line's text is never
 * changed). While sources are pushed, every line asks the latest one to write its place
 * ("NAME:LINE", NAME as the script's chunk is named) into buf, or to leave buf empty.
 * Pushes and pops pair up on the host's one thread; entries into scripts nest. */
typedef void (*tavo_place_source)(void *data, char *buf, size_t size);
TAVO_API void tavo_console_place_push(tavo_place_source source, void *data);
TAVO_API void tavo_console_place_pop(void);
/* A hint for the person running the patch, apart from the console: a box's object and one
 * line of text. A host shows it or not as it likes; none of it reaches the console. */
TAVO_API void tavo_note_text(void *object, const char *text);
/* error() is inline so that no exported symbol of ours shadows the C
 * library's error(3) for other libraries in the process. */
static inline __attribute__((format(printf, 1, 2))) void error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  tavo_errorv(fmt, ap);
  va_end(ap);
}

/* ---- memory and handles --------------------------------------------- */

TAVO_API void *getbytes(size_t size); /* zero-filled; NULL on failure */
TAVO_API void freebytes(void *p, size_t size);
TAVO_API t_tavo_handle sysmem_newhandle(long size);
TAVO_API t_tavo_err sysmem_resizehandle(t_tavo_handle h, long size);
TAVO_API long sysmem_handlesize(t_tavo_handle h);
TAVO_API long sysmem_lockhandle(t_tavo_handle h, long lock); /* returns the previous lock state */
TAVO_API void sysmem_freehandle(t_tavo_handle h);

/* ---- classes -------------------------------------------------------- */

/* Namespaces a class is registered in. */
#define TAVO_NS_BOX "box"
#define TAVO_NS_ZEKTOR "zektor"

/* A new class. The constructor receives the arguments of its kind list
 * (TAVO_VARARGS: selector, count, atoms). size is the instance record's size. */
TAVO_API t_tavo_class *class_new(const char *name, tavo_fn ctor, tavo_fn dtor, long size,
                                 tavo_fn menufun, short kind, ...);
TAVO_API t_tavo_err class_addmethod(t_tavo_class *c, tavo_fn m, const char *name, ...);
TAVO_API t_tavo_err class_addattr(t_tavo_class *c, t_tavo_object *attr);
TAVO_API t_tavo_err class_register(symbol *name_space, t_tavo_class *c);
TAVO_API t_tavo_class *class_findbyname(symbol *name_space, symbol *classname);
TAVO_API symbol *tavo_class_name(t_tavo_class *c);
/* The class's methods, ending with an entry whose name is NULL. */
TAVO_API t_tavo_method *tavo_class_methods(t_tavo_class *c);
TAVO_API t_tavo_method *tavo_class_method(t_tavo_class *c, symbol *name);
/* The public (typed) form of a private method, if the class has one. */
TAVO_API t_tavo_method *class_typedwrapper_get(t_tavo_class *c, symbol *name);
/* Gives the private method name a public typed form (argument kinds, 0-terminated). */
TAVO_API t_tavo_err tavo_class_addtypedwrapper(t_tavo_class *c, tavo_fn m, const char *name, ...);
TAVO_API t_tavo_object *class_attr_get(t_tavo_class *c, symbol *attrname);
TAVO_API void class_obexoffset_set(t_tavo_class *c, long offset);
TAVO_API long tavo_class_obexoffset_get(t_tavo_class *c);
/* Adornments: named extra records a class carries (for example a matrix operator's). */
TAVO_API void tavo_class_adornment_set(t_tavo_class *c, symbol *name, void *adornment);
TAVO_API void *tavo_class_adornment_get(t_tavo_class *c, symbol *name);

/* A table of the host's keyed by symbols. */
typedef struct tavo_hashtab t_tavo_hashtab;
/* The attribute table of a class: its attributes keyed by their names; NULL for no class. */
TAVO_API t_tavo_hashtab *tavo_class_attr_table(t_tavo_class *c);
/* The keys of a table, in the order they were added: an array the caller frees with
 * freebytes(keys, count * sizeof(symbol *)). */
TAVO_API t_tavo_err hashtab_getkeys(t_tavo_hashtab *x, long *count, symbol ***keys);

/* The classic box-class set-up: makes the class, registers it in "box" on
 * class_register; addmess/addint/addfloat add to the class set up last. */
TAVO_API void setup(t_tavo_class **ident, tavo_fn ctor, tavo_fn dtor, short size, tavo_fn menufun,
                    short kind, ...);
TAVO_API void addmess(tavo_fn f, const char *name, short kind, ...);
TAVO_API void addint(tavo_fn f);
TAVO_API void addfloat(tavo_fn f);

/* Generic attribute made by a class: its getter and setter follow the
 * host's accessor protocol. Class "attribute". */
typedef t_tavo_err (*t_tavo_attr_getter)(t_tavo_object *o, t_tavo_object *attr, long *ac, atom **av);
typedef t_tavo_err (*t_tavo_attr_setter)(t_tavo_object *o, t_tavo_object *attr, long ac, atom *av);
TAVO_API t_tavo_object *attribute_new(const char *name, symbol *type, long flags, tavo_fn get,
                                      tavo_fn set);

/* ---- objects -------------------------------------------------------- */

/* Allocates a zeroed instance; the host keeps it in the set of live objects. */
TAVO_API void *object_alloc(t_tavo_class *c);
/* Makes an instance of a box by name, loading its external when needed. */
TAVO_API void *newinstance(symbol *boxname, short argc, atom *argv);
/* Runs the destructor, frees the record; refused for a pointer that is not live. */
TAVO_API void freeobject(void *o);
/* Non-zero while o is a live object of the host. */
TAVO_API int tavo_object_is_live(const void *o);
/* The serial the live set gave o when it was made: never given twice over the
 * process's life, so a new object at a freed one's address has another. 0 when
 * o is not live. */
TAVO_API uint64_t tavo_object_serial(const void *o);
TAVO_API symbol *object_classname(void *o);
TAVO_API t_tavo_class *tavo_object_class(void *o);

/* Calls a method by name with pointer-sized arguments; NULL when the object
 * has no such method (or is not live). From C++ use the object_method templates at
 * the end of this header, which widen every argument; from C, every argument must be
 * pointer-sized. */
TAVO_API void *tavo_object_method_imp(void *o, symbol *name, int argc, void *const *argv);
/* A typed call: TAVO_VARARGS / TAVO_VARARGS_RESULT / TAVO_VARARGS_DEFERRED methods get
 * (object, selector, count, atoms[, result]); others get atoms converted
 * to their argument kinds. The result atom is set to TAVO_NOTHING first. */
TAVO_API t_tavo_err object_method_typed(void *o, symbol *name, long ac, atom *av, atom *rv);
TAVO_API t_tavo_err object_method_typedfun(void *o, t_tavo_method *entry, symbol *name, long ac,
                                           atom *av, atom *rv);
/* Asks an object for its value (the method "getvalueof"); the caller frees
 * the atoms with freebytes(*av, *ac * sizeof(atom)). */
TAVO_API t_tavo_err object_getvalueof(void *o, long *ac, atom **av);

TAVO_API t_tavo_object *tavo_object_attr_get(void *o, symbol *attrname);
TAVO_API t_tavo_err object_attr_getnames(void *o, long *count, symbol ***names);
TAVO_API t_tavo_err object_attr_getvalueof(void *o, symbol *attrname, long *ac, atom **av);
TAVO_API t_tavo_err object_attr_setvalueof(void *o, symbol *attrname, long ac, atom *av);
/* Applies "@name value..." arguments to o; returns how many it consumed. */
TAVO_API long tavo_attr_args_process(void *o, short ac, atom *av);
/* The number of leading arguments before the first "@name". */
TAVO_API long tavo_attr_args_offset(short ac, atom *av);

/* ---- patcher: outlets, inlets, boxes -------------------------------- */

typedef struct outlet t_tavo_outlet;
/* A new outlet of box, placed left of the outlets made before it. */
TAVO_API void *outlet_new(void *box, const char *type);
TAVO_API void *outlet_anything(void *outlet, symbol *selector, short ac, atom *av);
TAVO_API void *tavo_outlet_list(void *outlet, symbol *selector, short ac, atom *av);
TAVO_API void *tavo_outlet_int(void *outlet, t_tavo_long v);
TAVO_API void *tavo_outlet_float(void *outlet, double v);
TAVO_API void *tavo_outlet_bang(void *outlet);
/* A proxy inlet of box with the given number; while a message passes
 * through it, *inlet_store holds that number (0 otherwise). The host writes it
 * as a 32-bit integer with memcpy, so inlet_store may point at a packed 32-bit
 * field (or at a zeroed long). Placed left of the proxies made before it.
 * Free with freeobject. */
TAVO_API void *proxy_new(void *box, long id, long *inlet_store);
/* The inlet through which the current message came into box. */
TAVO_API long tavo_proxy_inlet(t_tavo_object *box);

/* ---- paths and files ------------------------------------------------- */

#define TAVO_PATH_CHARS 260 /* a file name buffer */
#define TAVO_PATHNAME_CHARS 512

typedef struct sysfile t_tavo_file_rec;
typedef t_tavo_file_rec *t_tavo_file;

TAVO_API t_tavo_path path_getapppath(void);
/* Full path name of a file in a folder ("" for the folder itself; folder
 * names end with "/"). 0 on success; never writes more than size bytes. */
TAVO_API short path_topathname(t_tavo_path path, const char *name, char *pathname);
TAVO_API short tavo_path_topathname_size(t_tavo_path path, const char *name, char *pathname, size_t size);
/* Finds name (a buffer of TAVO_PATH_CHARS) along the search path; on
 * success writes the folder to *outvol, the found type to *outtype, and
 * returns 0. typelist may be NULL. */
TAVO_API short locatefile_extended(char *name, t_tavo_path *outvol, uint32_t *outtype,
                                   const uint32_t *typelist, short numtypes);
#define TAVO_READ_PERM 1
TAVO_API short path_opensysfile(const char *name, t_tavo_path path, t_tavo_file *ref, short perm);
#define TAVO_TEXT_NATIVE 1
TAVO_API t_tavo_err sysfile_readtextfile(t_tavo_file f, t_tavo_handle h, long maxlen, long flags);
TAVO_API t_tavo_err sysfile_close(t_tavo_file f);

/* The search path: folders are added in order; ids start at 1; the
 * application folder has its own id. */
TAVO_API t_tavo_path tavo_path_add_search_folder(const char *folder);
TAVO_API t_tavo_path tavo_path_folder_id(const char *folder);

/* ---- file watching --------------------------------------------------- */

/* A watcher of one file; once started it sends owner the private message
 * "filechanged" (object, file name as char*, path id as pointer-sized
 * integer) when the file is written, replaced or removed. A burst of
 * writes gives one message, after the writer is done. Free with freeobject. */
TAVO_API void *filewatcher_new(t_tavo_object *owner, t_tavo_path path, const char *filename);
TAVO_API void filewatcher_start(void *watcher);
TAVO_API void tavo_filewatcher_stop(void *watcher);

/* ---- script loads ---------------------------------------------------- */

/* An object that loads a script from a file tells the host when a load begins (before the
 * file is read) and how it ended: ran is 1 when the script's text compiled and ran to its
 * end, 0 when it did not (no file, no text, a compile or run error); a hook of the script
 * failing afterwards is not the load's failure. Loads may nest (a script making another
 * such object). The host's tools learn from this, whatever started a load, which files it
 * read and whether it ran. */
TAVO_API void tavo_script_load_begin(void *o);
TAVO_API void tavo_script_load_end(void *o, long ran);

/* ---- the main loop --------------------------------------------------- */

/* Runs fn(o, selector, ac, av) on the main loop after the current entry
 * returns; the atoms are copied. Dropped if o is freed first. */
TAVO_API void tavo_defer(void *o, tavo_fn fn, symbol *s, short ac, atom *av);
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

template <class... A> inline void *object_method(void *o, symbol *name, A... args) {
  void *argv[] = {tavo_detail::as_word(args)..., nullptr};
  return tavo_object_method_imp(o, name, (int)sizeof...(A), argv);
}
template <class... A> inline void *object_method(void *o, const char *name, A... args) {
  return object_method(o, gensym(name), args...);
}
#endif

#endif
