// attributes.h: attribute objects and the attributes of classes.
#ifndef TAVO_CORE_ATTRIBUTES_H
#define TAVO_CORE_ATTRIBUTES_H

#include "core/classes.h"
#include "host/tavo.h"

#include <vector>

namespace tavo::detail {

// The flags an attribute object understands (the values plug-ins pass in).
namespace attr_flag {
constexpr long get_opaque = 0x00000001;      // nobody may read
constexpr long set_opaque = 0x00000002;      // nobody may set
constexpr long get_opaque_user = 0x00000100; // the patch may not read
constexpr long set_opaque_user = 0x00000200; // the patch may not set
} // namespace attr_flag

// Attributes are objects; these read and write through their "get"/"set".
inline t_tavo_object *class_attr_find(class_record *c, symbol *name) {
  const class_record::selector *sel = find_selector(c, name);
  return sel ? sel->attr : nullptr;
}
// The attribute that "get<name>" reads, or NULL.
inline t_tavo_object *class_attr_find_getter(class_record *c, symbol *getname) {
  const class_record::selector *sel = find_selector(c, getname);
  return sel ? sel->attr_read : nullptr;
}
long attr_flags(t_tavo_object *attr); // flags of any attribute object, 0 when unknown
symbol *attr_name(t_tavo_object *attr);

bool is_attribute(const void *p);
bool is_attr_message(void *o, symbol *name); // "name" or "getname" of an attribute of o
bool attr_user_can_set(t_tavo_object *attr);
bool attr_user_can_get(t_tavo_object *attr);
// Reads attribute name of o through its getter; what names the caller in reports.
bool attr_read(void *o, symbol *name, std::vector<atom> &out, const char *what = "attribute get");
// Writes through the setter, then tells of the change.
t_tavo_err attr_write(void *o, symbol *name, long ac, atom *av, const char *what);
// Writes doubles into a float64 array field with the default setter, at full
// precision (atoms carry 32-bit floats). False when the attribute is not one;
// otherwise *err tells how the write went.
bool attr_write_doubles(void *o, symbol *name, long count, const double *vals, t_tavo_err *err);
t_tavo_err add_attr_to_class(class_record *c, t_tavo_object *attr);
void init_attribute_classes();
// The classes of attribute objects on a field and on an array field (their
// constructors take pointer-sized arguments: name, type, flags, getter, setter, offsets).
class_record *offset_attr_class();
class_record *array_attr_class();
// Box arguments "... @name values... @other values...": the index of the first
// "@name" at or after from, or ac when there is none.
inline long next_attr_arg(long ac, const atom *av, long from) {
  for (long i = from < 0 ? 0 : from; i < ac; i++)
    if (av[i].type == TAVO_SYM && av[i].value.as_sym && av[i].value.as_sym->name[0] == '@') return i;
  return ac;
}
// Calls f(name, count, values) for each "@name values..." group (name without
// the "@"); returns the number of atoms the groups take.
template <class F> long for_each_attr_arg(long ac, atom *av, F f) {
  if (!av || ac <= 0) return 0;
  long consumed = 0;
  for (long i = next_attr_arg(ac, av, 0); i < ac;) {
    long j = next_attr_arg(ac, av, i + 1);
    f(gensym(av[i].value.as_sym->name + 1), j - i - 1, av + i + 1);
    consumed += j - i;
    i = j;
  }
  return consumed;
}

// After a successful set: the hook (when one is installed) hears of it.
void notify_modified(void *o, t_tavo_object *attr, t_tavo_err err);
void set_attr_modified_hook(void (*hook)(void *o, t_tavo_object *attr));

} // namespace tavo::detail

#endif
