// attributes.cpp: attribute objects (on a field, on an array field, generic) and the attributes of classes.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/symbols.h"

#include <cstring>

using namespace tavo::detail;

namespace {
// Attribute objects describe one named value of a class's instances and carry out reads and writes
// of it. Such an object is itself an instance of one of three attribute classes and answers "get"
// and "set", either through accessors it was given or by copying between atoms and bytes of the
// owner's record. Once add_attr_to_class has tied it to a class, the messages "name" and "getname"
// reach it by way of the selector table. Reads and writes by name look the attribute up, check its
// opaque flags and send it that message; a successful write then goes to the shared modified hook.
enum class attr_kind { offset,
                       array,
                       generic };

// One record layout serves the three attribute classes, and kind tells which fields count: offset
// uses offset, array uses offset, size and count_offset, generic relies on get and set alone. ob
// has to stay the first member, because the code casts between t_tavo_object and attr_rec pointers
// in both directions.
struct attr_rec {
  t_tavo_object ob;
  attr_kind kind;
  symbol *name;
  symbol *type;
  long flags;
  tavo_fn get; // custom accessors, or NULL for the default one on the field
  tavo_fn set;
  long offset;
  long size; // array: the most elements the field holds
  long count_offset;
};

using generic_fn = void (*)(void);
// The pointer is stored as a plain tavo_fn, so nothing checks its signature: a getter has to take
// (object, attribute, count, atoms) exactly as attr_get calls it. Going through void (*)(void)
// keeps compilers from warning about a cast between unlike function types.
t_tavo_attr_getter as_getter(tavo_fn m) { return reinterpret_cast<t_tavo_attr_getter>(reinterpret_cast<generic_fn>(m)); }
t_tavo_attr_setter as_setter(tavo_fn m) { return reinterpret_cast<t_tavo_attr_setter>(reinterpret_cast<generic_fn>(m)); }

// Indexed 0 for offset, 1 for array, 2 for generic. The entries are null until
// init_attribute_classes runs, which as_attr allows for.
class_record *attr_classes[3];
void (*modified_hook)(void *o, t_tavo_object *attr) = nullptr;

// Turns an arbitrary pointer into an attribute record, or nullptr. The live check comes first, so
// class_of is asked only about a pointer known to be a live object; after that the class must be
// exactly one of the three.
attr_rec *as_attr(const void *p) {
  if (!p || !live_serial(p)) return nullptr;
  class_record *c = class_of(p);
  for (class_record *a : attr_classes)
    if (a && c == a) return (attr_rec *)p;
  return nullptr;
}

// Width in bytes of one field element of a type; 0 for an unknown type.
long type_width(symbol *type) {
  if (type == known().s_char) return 1;
  if (type == known().s_long) return (long)sizeof(t_tavo_long);
  if (type == known().s_float32) return 4;
  if (type == known().s_float64) return 8;
  if (type == known().s_symbol) return (long)sizeof(symbol *);
  if (type == known().s_atom) return (long)sizeof(atom);
  if (type == known().s_object || type == known().s_pointer) return (long)sizeof(void *);
  return 0;
}

// The field's bytes lie inside the instance record; never read or write outside it.
char *field_at(void *o, long offset, long bytes, const attr_rec *a) {
  class_record *c = class_of(o);
  // An offset below sizeof(t_tavo_object) would reach into the object header, so it is refused as
  // well as one past the end. For example, 16 bytes at offset 100 need a record of at least 116
  // bytes.
  if (offset < (long)sizeof(t_tavo_object) || bytes < 0 || offset + bytes > c->size) {
    console_error(format("attribute %s: field at %ld (%ld bytes) is outside the %s record (%ld bytes)",
                         a->name->name, offset, bytes, c->name.c_str(), c->size));
    return nullptr;
  }
  return (char *)o + offset;
}

// The caller must have checked the bytes with field_at and the type with type_width: the last
// branch takes whatever is left to be an object pointer. Values are copied with memcpy because the
// offset is supplied from outside and need not be aligned for the type.
void read_element(const char *p, symbol *type, atom *out) {
  if (type == known().s_char) {
    // Chars are read as unsigned, so a stored byte 0xC8 gives 200 and not -56. write_element keeps
    // the low eight bits to match: 200 comes back as 200, while 300 is stored as 44.
    tavo_atom_setlong(out, (unsigned char)*p);
  } else if (type == known().s_long) {
    t_tavo_long v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setlong(out, v);
  } else if (type == known().s_float32) {
    float v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setfloat(out, v);
  } else if (type == known().s_float64) {
    double v;
    std::memcpy(&v, p, sizeof v);
    tavo_atom_setfloat(out, v);
  } else if (type == known().s_symbol) {
    symbol *v;
    std::memcpy(&v, p, sizeof v);
    // A null symbol pointer in the field becomes the empty symbol, so whoever receives the atom
    // can read its name.
    tavo_atom_setsym(out, v ? v : empty_symbol());
  } else if (type == known().s_atom) {
    std::memcpy(out, p, sizeof(atom));
  } else {
    void *v;
    std::memcpy(&v, p, sizeof v);
    atom_setobj(out, v);
  }
}

void write_element(char *p, symbol *type, const atom *in) {
  if (type == known().s_char) {
    *p = (char)(unsigned char)(tavo_atom_getlong(in) & 0xff);
  } else if (type == known().s_long) {
    t_tavo_long v = tavo_atom_getlong(in);
    std::memcpy(p, &v, sizeof v);
  } else if (type == known().s_float32) {
    float v = tavo_atom_getfloat(in);
    std::memcpy(p, &v, sizeof v);
  } else if (type == known().s_float64) {
    // The value has been through an atom, which carries a 32-bit float, so a double written this
    // way has only float precision. attr_write_doubles exists to avoid that loss.
    double v = tavo_atom_getfloat(in);
    std::memcpy(p, &v, sizeof v);
  } else if (type == known().s_symbol) {
    symbol *v = tavo_atom_getsym(in);
    std::memcpy(p, &v, sizeof v);
  } else if (type == known().s_atom) {
    std::memcpy(p, in, sizeof(atom));
  } else {
    void *v = tavo_atom_getobj(in);
    std::memcpy(p, &v, sizeof v);
  }
}

// Makes room for n atoms by the getter protocol: a caller's buffer, or a new one.
bool result_atoms(long *ac, atom **av, long n) {
  // A count of zero or a null buffer asks for a new buffer, which the caller then owns and must
  // free. At least one atom is allocated even for n = 0, so success gives a non-null *av, with *ac
  // still 0.
  if (*ac <= 0 || !*av) {
    *av = (atom *)getbytes(sizeof(atom) * (size_t)(n > 0 ? n : 1));
    if (!*av) {
      *ac = 0;
      return false;
    }
    *ac = n;
    return true;
  }
  // With a caller's buffer *ac is its capacity on entry and the number of results on return. Room
  // for 8 and 3 values gives 3; room for 2 and 3 values stays 2, and the caller gets the first 2.
  if (n < *ac) *ac = n;
  return true;
}

// The getter for fields without a custom one. A single field yields one atom; an array field
// yields as many elements as its separate count field says, cut to the array's size and to the
// caller's buffer.
t_tavo_err default_get(attr_rec *a, void *o, long *ac, atom **av) {
  long w = type_width(a->type);
  if (!w) return TAVO_ERR_GENERIC;
  if (a->kind == attr_kind::offset) {
    char *p = field_at(o, a->offset, w, a);
    if (!p) return TAVO_ERR_GENERIC;
    if (!result_atoms(ac, av, 1)) return TAVO_ERR_NO_MEMORY;
    read_element(p, a->type, *av);
    return TAVO_ERR_NONE;
  }
  char *cp = field_at(o, a->count_offset, (long)sizeof(t_tavo_long), a);
  // The full capacity is checked, not just the elements in use, so the loop below stays inside the
  // record for any count up to a->size.
  char *p = field_at(o, a->offset, w * a->size, a);
  if (!cp || !p) return TAVO_ERR_GENERIC;
  t_tavo_long count;
  std::memcpy(&count, cp, sizeof count);
  // The count lives in the object, where its own code can change it, so it is clamped before use:
  // with a size of 4, a stored 7 reads as 4 and a stored -1 as 0.
  long n = count < 0 ? 0 : count > a->size ? a->size
                                           : count;
  if (!result_atoms(ac, av, n)) return TAVO_ERR_NO_MEMORY;
  for (long i = 0; i < *ac; i++) read_element(p + i * w, a->type, *av + i);
  return TAVO_ERR_NONE;
}

// The setter for fields without a custom one. Given no atoms, a single field keeps its value and
// still reports success, while an array becomes empty.
t_tavo_err default_set(attr_rec *a, void *o, long ac, const atom *av) {
  long w = type_width(a->type);
  if (!w) return TAVO_ERR_GENERIC;
  if (ac <= 0 || !av) {
    if (a->kind != attr_kind::array) return TAVO_ERR_NONE; // no atoms: leave the field alone
    ac = 0;
  }
  if (a->kind == attr_kind::offset) {
    char *p = field_at(o, a->offset, w, a);
    if (!p) return TAVO_ERR_GENERIC;
    write_element(p, a->type, av);
    return TAVO_ERR_NONE;
  }
  char *cp = field_at(o, a->count_offset, (long)sizeof(t_tavo_long), a);
  char *p = field_at(o, a->offset, w * a->size, a);
  if (!cp || !p) return TAVO_ERR_GENERIC;
  // Surplus atoms are dropped without an error: 6 atoms for a size of 4 store 4 elements and a
  // count of 4. With 2 atoms the count becomes 2 and the later elements keep their old bytes,
  // which default_get no longer reaches.
  long n = ac > a->size ? a->size : ac;
  for (long i = 0; i < n; i++) write_element(p + i * w, a->type, av + i);
  t_tavo_long count = (t_tavo_long)n;
  std::memcpy(cp, &count, sizeof count);
  return TAVO_ERR_NONE;
}

// ---- the attribute classes' methods (all private) ----------------------
void *attr_gettype(attr_rec *a) { return a->type; }
void *attr_getname(attr_rec *a) { return a->name; }
// Results travel as a pointer-sized value, so numbers, error codes and booleans go through
// intptr_t here, and callers such as read_attr cast them back the same way.
void *attr_getflags(attr_rec *a) { return (void *)(intptr_t)a->flags; }
void *attr_getsize(attr_rec *a) { return (void *)(intptr_t)(a->kind == attr_kind::array ? a->size : 1); }

// A custom getter wins over the kind, so it also replaces the default access on offset and array
// attributes. A generic attribute has no field to fall back on and fails without one. The opaque
// flags are not looked at here; read_attr tests them before it sends "get".
void *attr_get(attr_rec *a, void *o, long *ac, atom **av) {
  if (!ac || !av) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  if (!check_live(o, "attribute get")) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  if (a->get) return (void *)(intptr_t)as_getter(a->get)((t_tavo_object *)o, &a->ob, ac, av);
  if (a->kind == attr_kind::generic) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  return (void *)(intptr_t)default_get(a, o, ac, av);
}

void *attr_set(attr_rec *a, void *o, long ac, atom *av) {
  if (!check_live(o, "attribute set")) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  if (a->set) return (void *)(intptr_t)as_setter(a->set)((t_tavo_object *)o, &a->ob, ac, av);
  if (a->kind == attr_kind::generic) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  return (void *)(intptr_t)default_set(a, o, ac, av);
}

// Either opaque flag closes the attribute to the user, whereas write_attr is stopped by set_opaque
// alone, so code can still write what the patch may not. A generic attribute also needs a setter,
// since there is no default to do the work.
bool user_can_set(const attr_rec *a) {
  if (a->flags & (attr_flag::set_opaque | attr_flag::set_opaque_user)) return false;
  return a->kind != attr_kind::generic || a->set;
}
bool user_can_get(const attr_rec *a) {
  if (a->flags & (attr_flag::get_opaque | attr_flag::get_opaque_user)) return false;
  return a->kind != attr_kind::generic || a->get;
}
void *attr_usercanset(attr_rec *a, void *) { return (void *)(intptr_t)user_can_set(a); }
void *attr_usercanget(attr_rec *a, void *) { return (void *)(intptr_t)user_can_get(a); }

// The part the constructors share: it fills in kind, name and type, and leaves the flags,
// accessors and field position to the caller. name and type arrive as untyped pointers, hence the
// symbol check before the casts.
attr_rec *new_attr(class_record *c, attr_kind kind, void *name, void *type, const char *what) {
  if (!is_symbol(name) || !is_symbol(type)) {
    console_error(format("%s: the name and the type must be symbols", what));
    return nullptr;
  }
  auto *a = (attr_rec *)alloc_instance(c);
  if (!a) return nullptr;
  a->kind = kind;
  a->name = (symbol *)name;
  a->type = (symbol *)type;
  return a;
}

// Constructor arguments: name, type, flags, getter, setter, offset.
void *offset_new(void *name, void *type, void *flags, void *get, void *set, void *offset) {
  // The arguments are pointer-sized, so the numeric ones are integers carried in a void * and
  // unpacked through intptr_t. The offset is not checked here, as the owning class is not known
  // yet; field_at does it at each access.
  attr_rec *a = new_attr(attr_classes[0], attr_kind::offset, name, type, "zek_attr_offset");
  if (!a) return nullptr;
  a->flags = (long)(intptr_t)flags;
  a->get = (tavo_fn)get;
  a->set = (tavo_fn)set;
  a->offset = (long)(intptr_t)offset;
  a->size = 1;
  return a;
}

// Constructor arguments: name, type, size, flags, getter, setter, count offset, offset.
void *array_new(void *name, void *type, void *size, void *flags, void *get, void *set, void *count_offset,
                void *offset) {
  attr_rec *a = new_attr(attr_classes[1], attr_kind::array, name, type, "zek_attr_offset_array");
  if (!a) return nullptr;
  a->size = (long)(intptr_t)size;
  // A negative size becomes 0, giving an array that holds nothing, so the clamps in the default
  // accessors have a valid upper bound.
  if (a->size < 0) a->size = 0;
  a->flags = (long)(intptr_t)flags;
  a->get = (tavo_fn)get;
  a->set = (tavo_fn)set;
  a->count_offset = (long)(intptr_t)count_offset;
  a->offset = (long)(intptr_t)offset;
  return a;
}

class_record *make_attr_class(const char *name, tavo_fn ctor) {
  class_record *c = new_class(name, ctor, nullptr, sizeof(attr_rec));
  c->internal = true;
  short cant = TAVO_PRIVATE;
  add_method(c, (tavo_fn)attr_gettype, "gettype", &cant, 1);
  add_method(c, (tavo_fn)attr_getsize, "getsize", &cant, 1);
  add_method(c, (tavo_fn)attr_getname, "getname", &cant, 1);
  add_method(c, (tavo_fn)attr_getflags, "getflags", &cant, 1);
  add_method(c, (tavo_fn)attr_get, "get", &cant, 1);
  add_method(c, (tavo_fn)attr_set, "set", &cant, 1);
  add_method(c, (tavo_fn)attr_usercanset, "usercanset", &cant, 1);
  add_method(c, (tavo_fn)attr_usercanget, "usercanget", &cant, 1);
  return c;
}

// ---- attribute messages on the owning class ------------------------------
// "name values..." sets, "getname" answers with the value in the result atom.
void *attr_message_set(t_tavo_object *o, symbol *s, long ac, atom *av) {
  object_attr_setvalueof(o, s, ac, av);
  return nullptr;
}

// Strips the "get" prefix to find the attribute, so "getfoo" reads "foo". Only the first atom fits
// in rv; a longer value is cut to it, and the temporary buffer is freed.
void *attr_message_get(t_tavo_object *o, symbol *s, long, atom *, atom *rv) {
  if (!s || std::strncmp(s->name, "get", 3) != 0) return (void *)(intptr_t)TAVO_ERR_GENERIC;
  long ac = 0;
  atom *av = nullptr;
  t_tavo_err err = object_attr_getvalueof(o, gensym(s->name + 3), &ac, &av);
  if (err == TAVO_ERR_NONE && ac > 0 && rv) *rv = av[0];
  if (av) freebytes(av, sizeof(atom) * (size_t)ac);
  return (void *)(intptr_t)err;
}

// Runs the attribute's getter into a list of atoms; false when there is none.
bool read_attr(void *o, symbol *name, std::vector<atom> &out, const char *what) {
  // The public attr_read ends up here. out is emptied first, so a failed read leaves no values
  // from an earlier call in it.
  out.clear();
  if (!check_live(o, what)) return false;
  t_tavo_object *attr = class_attr_find(class_of(o), name);
  if (!attr) return false;
  if (attr_flags(attr) & attr_flag::get_opaque) return false;
  // Zero and null tell the getter to allocate, as result_atoms does, so the buffer is freed here
  // once the atoms are copied, even if the getter reports an error. Its size is taken as at least
  // one atom, matching what result_atoms allocates for an empty result.
  long ac = 0;
  atom *av = nullptr;
  t_tavo_err err = (t_tavo_err)(intptr_t)object_method(attr, known().s_get, o, &ac, &av);
  if (err == TAVO_ERR_NONE && av) out.assign(av, av + (ac > 0 ? ac : 0));
  if (av) freebytes(av, sizeof(atom) * (size_t)(ac > 0 ? ac : 1));
  return err == TAVO_ERR_NONE;
}

t_tavo_err write_attr(void *o, symbol *name, long ac, atom *av, const char *what) {
  if (!check_live(o, what)) return TAVO_ERR_INVALID_PTR;
  t_tavo_object *attr = class_attr_find(class_of(o), name);
  if (!attr) return TAVO_ERR_GENERIC;
  if (attr_flags(attr) & attr_flag::set_opaque) return TAVO_ERR_GENERIC;
  t_tavo_err err = (t_tavo_err)(intptr_t)object_method(attr, known().s_set, o, ac, av);
  // Called whatever the outcome, because notify_modified itself drops failed writes.
  notify_modified(o, attr, err);
  return err;
}
} // namespace

namespace tavo::detail {

void set_attr_modified_hook(void (*hook)(void *o, t_tavo_object *attr)) { modified_hook = hook; }

void notify_modified(void *o, t_tavo_object *attr, t_tavo_err err) {
  // The setter has already run and may have been custom code, so the object is checked to be live
  // once more before the hook gets it.
  if (err == TAVO_ERR_NONE && modified_hook && live_serial(o)) modified_hook(o, attr);
}

// Can be called any number of times: the first entry shows whether the classes exist. The class
// getters below and attribute_new call it themselves, so they need no earlier setup.
void init_attribute_classes() {
  if (attr_classes[0]) return;
  attr_classes[0] = make_attr_class("zek_attr_offset", (tavo_fn)offset_new);
  attr_classes[1] = make_attr_class("zek_attr_offset_array", (tavo_fn)array_new);
  attr_classes[2] = make_attr_class("attribute", nullptr);
}

class_record *offset_attr_class() {
  init_attribute_classes();
  return attr_classes[0];
}
class_record *array_attr_class() {
  init_attribute_classes();
  return attr_classes[1];
}

bool is_attribute(const void *p) { return as_attr(p) != nullptr; }

// Returns 0 for something that is not an attribute, which reads the same as an attribute with no
// flags set; use is_attribute to tell them apart.
long attr_flags(t_tavo_object *attr) {
  attr_rec *a = as_attr(attr);
  return a ? a->flags : 0;
}

symbol *attr_name(t_tavo_object *attr) {
  attr_rec *a = as_attr(attr);
  return a ? a->name : nullptr;
}

bool attr_user_can_set(t_tavo_object *attr) {
  attr_rec *a = as_attr(attr);
  return a && user_can_set(a);
}
bool attr_user_can_get(t_tavo_object *attr) {
  attr_rec *a = as_attr(attr);
  return a && user_can_get(a);
}

// Ties an attribute to a class, which from then on holds it: adding another of the same name frees
// the earlier one. The class gets a "name" message that sets and a "getname" message that reads,
// so an attribute "foo" answers "foo 1 2" and "getfoo".
t_tavo_err add_attr_to_class(class_record *c, t_tavo_object *attr) {
  attr_rec *a = as_attr(attr);
  if (!c || !a) {
    console_error("class_addattr: not an attribute object");
    return TAVO_ERR_GENERIC;
  }
  bool replaced = false;
  for (t_tavo_object *&old : c->attrs) {
    // Comparing pointers is enough, since gensym gives one symbol per name.
    if (attr_name(old) == a->name) {
      // Adding the same object again must not free it, as it goes straight back into the list.
      if (old != attr) freeobject(old);
      old = attr;
      replaced = true;
    }
  }
  if (!replaced) c->attrs.push_back(attr);
  // The selector entry is what class_attr_find reads, so it has to follow the list; after a
  // replacement it would otherwise still point at the freed attribute.
  c->selectors.get_or_add(a->name)->attr = attr;
  short varargs = TAVO_VARARGS, varargs_result = TAVO_VARARGS_RESULT;
  add_method(c, (tavo_fn)attr_message_set, a->name->name, &varargs, 1);
  t_tavo_method *getter =
      add_method(c, (tavo_fn)attr_message_get, (std::string("get") + a->name->name).c_str(), &varargs_result, 1);
  // The getter's selector records the attribute under attr_read, not attr, so "getfoo" is
  // recognised as a read of foo and is not mistaken for an attribute named "getfoo".
  if (getter) c->selectors.get_or_add(getter->name)->attr_read = attr;
  return TAVO_ERR_NONE;
}

// True when name is an attribute message of o's class: "name" or "getname".
bool is_attr_message(void *o, symbol *name) {
  if (!name || !live_serial(o)) return false;
  class_record *c = class_of(o);
  if (class_attr_find(c, name)) return true;
  return class_attr_find_getter(c, name) != nullptr;
}

bool attr_read(void *o, symbol *name, std::vector<atom> &out, const char *what) { return read_attr(o, name, out, what); }

t_tavo_err attr_write(void *o, symbol *name, long ac, atom *av, const char *what) {
  return write_attr(o, name, ac, av, what);
}

// Copies the doubles straight into the field, without atoms. False means nothing was touched and
// the caller has to write another way, as with a custom setter, another element type or
// set_opaque. True means the write was handled here and *err holds the result, which may be a
// failure. o must be a live object, since its class is read without a check.
bool attr_write_doubles(void *o, symbol *name, long count, const double *vals, t_tavo_err *err) {
  attr_rec *a = as_attr(class_attr_find(class_of(o), name));
  if (!a || a->kind != attr_kind::array || a->set || a->type != known().s_float64 ||
      (a->flags & attr_flag::set_opaque))
    return false;
  *err = TAVO_ERR_GENERIC;
  char *cp = field_at(o, a->count_offset, (long)sizeof(t_tavo_long), a);
  char *p = field_at(o, a->offset, 8 * a->size, a);
  if (!cp || !p) return true;
  // Cut to the capacity as in default_set: 10 values for a size of 8 store 8, and the count says
  // 8.
  long n = count > a->size ? a->size : count;
  if (n > 0) std::memcpy(p, vals, (size_t)n * 8);
  t_tavo_long c = (t_tavo_long)n;
  std::memcpy(cp, &c, sizeof c);
  *err = TAVO_ERR_NONE;
  // This path does not go through write_attr, so it has to tell the hook itself.
  notify_modified(o, &a->ob, TAVO_ERR_NONE);
  return true;
}

} // namespace tavo::detail

extern "C" {

// Makes an attribute with no field behind it, whose value exists only through get and set; leaving
// one out makes that direction fail. Without a type it is declared as "atom". The result belongs
// to no class until it is passed to add_attr_to_class.
t_tavo_object *attribute_new(const char *name, symbol *type, long flags, tavo_fn get, tavo_fn set) {
  if (!name) return nullptr;
  tavo::detail::init_attribute_classes();
  attr_rec *a = new_attr(attr_classes[2], attr_kind::generic, gensym(name), type ? type : gensym("atom"),
                         "attribute_new");
  if (!a) return nullptr;
  a->flags = flags;
  a->get = get;
  a->set = set;
  return &a->ob;
}

} // extern "C"
