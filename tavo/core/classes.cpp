// classes.cpp: class records, namespaces, tavo_fn lists, the set of live objects.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/loader.h"
#include "core/patch.h"
#include "core/pointer_map.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <list>
#include <unordered_set>

namespace tavo::detail {

namespace {
// Creates class records, files them by name in a namespace, and allocates and frees their
// instances. new_class makes a record, add_method and the attribute calls fill it, class_register
// makes it findable, and alloc_instance counts live objects on it until free_instance takes them
// down again. setup creates and registers in one go and remembers the class, which addmess, addint
// and addfloat then extend, so they must follow it. The shared state sits in one class_world that
// owns the records; a replaced class can be dropped from it once nothing holds on to it.
struct class_world {
  std::list<std::unique_ptr<class_record>> all; // classes live as long as the process
  std::map<symbol *, std::map<symbol *, class_record *>> spaces;
  std::unordered_set<const void *> being_freed;
  uint64_t next_serial = 1;
  class_record *last_setup = nullptr;
};

class_world &world() {
  static class_world *w = new class_world;
  return *w;
}

} // namespace

int read_kinds(va_list ap, int first, short *out) {
  int n = 0;
  int k = first;
  // A first kind of 0 gives an empty list without reading ap. A full out ends the loop as well, so
  // a list longer than TAVO_MAX_ARGS is cut there.
  while (k != 0 && n < TAVO_MAX_ARGS) {
    out[n++] = (short)k;
    k = va_arg(ap, int);
  }
  return n;
}

t_tavo_class *class_new_v(const char *name, tavo_fn ctor, tavo_fn dtor, long size, int first_kind, va_list ap) {
  if (!name) return nullptr;
  class_record *c = new_class(name, ctor, dtor, size);
  short kinds[TAVO_MAX_ARGS];
  int n = read_kinds(ap, first_kind, kinds);
  c->ctor_kinds.assign(kinds, kinds + n);
  return (t_tavo_class *)c;
}

t_tavo_err class_addmethod_v(t_tavo_class *cl, tavo_fn m, const char *name, va_list ap) {
  class_record *c = (class_record *)cl;
  if (!c || !name) return TAVO_ERR_GENERIC;
  short kinds[TAVO_MAX_ARGS];
  int n = read_kinds(ap, va_arg(ap, int), kinds);
  return add_method(c, m, name, kinds, n) ? TAVO_ERR_NONE : TAVO_ERR_GENERIC;
}

namespace {
std::vector<void (*)(void *)> &free_hooks() {
  static auto *v = new std::vector<void (*)(void *)>;
  return *v;
}
} // namespace

// Hooks run in the order they were added. free_instance walks the vector directly, so a hook must
// not add another one while it runs.
void add_free_hook(void (*hook)(void *)) { free_hooks().push_back(hook); }

namespace {
std::vector<void (*)(void *)> &pre_free_hooks() {
  static auto *v = new std::vector<void (*)(void *)>;
  return *v;
}

// A zektor class that another took the name of, with no object left and nothing else of the
// host pointing at it, is dropped: a plug-in that makes its class again with every script
// state (as the listener class is) keeps one class, not one per state.
bool reclaimable(const class_record *c) {
  // What other layers keep about a class hangs on its adornments: a class with any stays.
  return c->replaced && c->instances == 0 && c->name_space == gensym(TAVO_NS_ZEKTOR) && c->attrs.empty() &&
         c->adornments.empty() && c->typed_wrappers.empty() && !c->dispatch_fallback &&
         world().last_setup != c;
}

// Dropping the record destroys its method lists and wrappers too, so c and the entries taken from
// it are dangling afterwards. Callers make this their last use of the class.
void reclaim_if_unused(class_record *c) {
  if (!reclaimable(c)) return;
  world().all.remove_if([c](const std::unique_ptr<class_record> &p) { return p.get() == c; });
}
} // namespace

void add_pre_free_hook(void (*hook)(void *)) { pre_free_hooks().push_back(hook); }

size_t class_count() { return world().all.size(); }

// The growing serial tells apart two objects that get the same address one after the other.
void live_add(const void *o) { live_objects().set(o, world().next_serial++); }
void live_remove(const void *o) {
  if (live_objects().erase(o)) live_removals()++;
}
size_t live_count() { return live_objects().size(); }

void report_not_live(const void *o, const char *what) {
  console_error(format("%s: %p is not a live object", what, o));
}


class_record *new_class(const char *name, tavo_fn ctor, tavo_fn dtor, long size) {
  auto c = std::make_unique<class_record>();
  c->name = name ? name : "";
  c->sym = gensym(c->name.c_str());
  c->ctor = ctor;
  c->dtor = dtor;
  // alloc_instance writes the class pointer into the header, so an instance may not be smaller
  // than t_tavo_object.
  c->size = size < (long)sizeof(t_tavo_object) ? (long)sizeof(t_tavo_object) : size;
  c->method_storage.push_back(std::make_unique<std::vector<t_tavo_method>>());
  c->methods = c->method_storage.back().get();
  c->methods->reserve(64);
  // The zeroed entry is the terminator, present from the start so that the list can be walked
  // before a method is added.
  c->methods->push_back(t_tavo_method{});
  class_record *raw = c.get();
  world().all.push_back(std::move(c));
  return raw;
}

t_tavo_method *add_method(class_record *c, tavo_fn m, const char *name, const short *kinds, int nkinds) {
  if (!c || !name) return nullptr;
  t_tavo_method e{};
  e.name = gensym(name);
  e.fn = m;
  for (int i = 0; i < nkinds && i < TAVO_MAX_ARGS; i++) e.kinds[i] = (char)kinds[i];
  // A method added again under the same name replaces the old one in place.
  if (t_tavo_method *p = find_method(c, e.name)) {
    *p = e;
    return p;
  }
  std::vector<t_tavo_method> *v = c->methods;
  // One free slot is needed for the new terminator. At capacity 64 the list is full with 63
  // methods and the terminator, so the 64th method moves it to a list of 128.
  if (v->size() == v->capacity()) {
    // Keep the old list alive: entries already handed out stay valid.
    auto grown = std::make_unique<std::vector<t_tavo_method>>();
    grown->reserve(v->capacity() * 2);
    grown->assign(v->begin(), v->end());
    c->method_storage.push_back(std::move(grown));
    c->methods = v = c->method_storage.back().get();
  }
  // The old terminator's slot takes the method and a new terminator follows. For the first method
  // the size goes from 1 to 2, so its position is 2 - 2 = 0. The selector keeps that position, not
  // an address, so it still holds after the list has moved.
  v->back() = e;
  v->push_back(t_tavo_method{});
  c->selectors.get_or_add(e.name)->method = (long)v->size() - 2;
  return &(*v)[v->size() - 2];
}


namespace {
// The class whose method list or typed wrappers hold e, or NULL: e is never read before.
class_record *owner_of_entry(const t_tavo_method *e) {
  // Compares addresses only, because e may point into a record that was already dropped. Older
  // storages are searched too, so an entry handed out before the list grew is still found.
  for (auto &c : world().all) {
    for (auto &storage : c->method_storage) {
      const t_tavo_method *b = storage->data();
      if (e >= b && e < b + storage->size()) return c.get();
    }
    for (auto &[name, w] : c->typed_wrappers)
      if (w.get() == e) return c.get();
  }
  return nullptr;
}
} // namespace

const t_tavo_method *entry_for(class_record *c, const t_tavo_method *e) {
  if (!c || !e) return nullptr;
  class_record *owner = owner_of_entry(e);
  // The terminator lies inside the storage range as well; its NULL name rules it out here.
  if (!owner || !e->name) return nullptr;
  if (owner == c) {
    if (!find_method(c, e->name) && !c->typed_wrappers.count(e->name)) return nullptr; // a replaced entry
    return e;
  }
  // An entry of an older class of the same name (a class made again, as each
  // script state does): the object's own class's method of that name stands in.
  if (owner->name != c->name) return nullptr;
  if ((unsigned char)e->kinds[0] == TAVO_PRIVATE) return nullptr;
  if (const t_tavo_method *own = find_method(c, e->name); own && (unsigned char)own->kinds[0] != TAVO_PRIVATE) return own;
  auto w = c->typed_wrappers.find(e->name);
  return w == c->typed_wrappers.end() ? nullptr : w->second.get();
}

void *alloc_instance(class_record *c) {
  if (!c) return nullptr;
  void *o = std::calloc(1, (size_t)c->size);
  if (!o) return nullptr;
  ((t_tavo_object *)o)->cls = (t_tavo_class *)c;
  live_add(o);
  c->instances++;
  return o;
}

t_tavo_err free_instance(void *o, const char *what) {
  if (!o) return TAVO_ERR_INVALID_PTR;
  if (!check_live(o, what)) return TAVO_ERR_INVALID_PTR;
  class_world &w = world();
  if (w.being_freed.count(o)) return TAVO_ERR_NONE; // freed again from its own destructor
  // The mark stays for the whole teardown. Until live_remove below, o also counts as live, so the
  // destructor and the hooks can still make calls that check for that.
  w.being_freed.insert(o);
  class_record *c = class_of(o);
  for (auto hook : pre_free_hooks()) hook(o);
  if (c->dtor) call_words(c->dtor, o, 0, nullptr);
  // After the destructor, which may still use its name or its drawable data.
  for (auto hook : free_hooks()) hook(o);
  release_host_of(o);
  // Must come before the memory goes: calloc may hand the same address to a new object, whose
  // entry would then be the one removed.
  live_remove(o);
  w.being_freed.erase(o);
  std::free(o);
  // Held back until now, so that a class_register call made from the destructor or a hook cannot
  // drop the class while it is in use.
  c->instances--;
  reclaim_if_unused(c);
  return TAVO_ERR_NONE;
}


class_record *&last_setup_class() { return world().last_setup; }

} // namespace tavo::detail

using namespace tavo::detail;

extern "C" {

t_tavo_class *class_new(const char *name, tavo_fn ctor, tavo_fn dtor, long size, tavo_fn menufun, short kind,
                        ...) {
  (void)menufun;
  va_list ap;
  va_start(ap, kind);
  t_tavo_class *c = class_new_v(name, ctor, dtor, size, kind, ap);
  va_end(ap);
  return c;
}

t_tavo_err class_addmethod(t_tavo_class *cl, tavo_fn m, const char *name, ...) {
  va_list ap;
  va_start(ap, name);
  t_tavo_err err = class_addmethod_v(cl, m, name, ap);
  va_end(ap);
  return err;
}

t_tavo_err tavo_class_addtypedwrapper(t_tavo_class *cl, tavo_fn m, const char *name, ...) {
  class_record *c = (class_record *)cl;
  if (!c || !name) return TAVO_ERR_GENERIC;
  short kinds[TAVO_MAX_ARGS];
  va_list ap;
  va_start(ap, name);
  int n = read_kinds(ap, va_arg(ap, int), kinds);
  va_end(ap);
  auto e = std::make_unique<t_tavo_method>();
  e->name = gensym(name);
  e->fn = m;
  for (int i = 0; i < n; i++) e->kinds[i] = (char)kinds[i];
  // Assigning over a wrapper of the same name frees the old entry, unlike add_method, which
  // overwrites in place. Pointers to a wrapper therefore end with its replacement.
  c->typed_wrappers[e->name] = std::move(e);
  return TAVO_ERR_NONE;
}

t_tavo_err class_addattr(t_tavo_class *c, t_tavo_object *attr) {
  return add_attr_to_class((class_record *)c, attr);
}

t_tavo_err class_register(symbol *name_space, t_tavo_class *cl) {
  class_record *c = (class_record *)cl;
  if (!c || !name_space) return TAVO_ERR_GENERIC;
  // gensym gives one symbol per name, so comparing pointers compares names.
  if (name_space != gensym(TAVO_NS_BOX) && name_space != gensym(TAVO_NS_ZEKTOR)) {
    console_error(format("class_register: unknown namespace %s", name_space->name));
    return TAVO_ERR_GENERIC;
  }
  c->name_space = name_space;
  // A class registered again under the same name replaces the old one for
  // lookups; objects of the old class keep their record.
  class_record *&slot = world().spaces[name_space][c->sym];
  class_record *old = slot;
  // The slot moves to c before the old record may be dropped, so lookups do not meet a freed
  // class. If old still has instances it stays at least until free_instance has released the last
  // one.
  slot = c;
  c->replaced = false;
  if (old && old != c) {
    old->replaced = true;
    reclaim_if_unused(old);
  }
  return TAVO_ERR_NONE;
}

t_tavo_class *class_findbyname(symbol *name_space, symbol *classname) {
  if (!name_space || !classname) return nullptr;
  auto sp = world().spaces.find(name_space);
  if (sp == world().spaces.end()) return nullptr;
  auto it = sp->second.find(classname);
  return it == sp->second.end() ? nullptr : (t_tavo_class *)it->second;
}

symbol *tavo_class_name(t_tavo_class *c) { return c ? ((class_record *)c)->sym : nullptr; }

t_tavo_method *tavo_class_methods(t_tavo_class *c) { return c ? ((class_record *)c)->methods->data() : nullptr; }

t_tavo_method *tavo_class_method(t_tavo_class *c, symbol *name) { return find_method((class_record *)c, name); }

t_tavo_method *class_typedwrapper_get(t_tavo_class *cl, symbol *name) {
  class_record *c = (class_record *)cl;
  if (!c || !name) return nullptr;
  auto it = c->typed_wrappers.find(name);
  return it == c->typed_wrappers.end() ? nullptr : it->second.get();
}

t_tavo_object *class_attr_get(t_tavo_class *c, symbol *attrname) {
  return class_attr_find((class_record *)c, attrname);
}

void class_obexoffset_set(t_tavo_class *c, long offset) {
  if (c) ((class_record *)c)->obex_offset = offset;
}
long tavo_class_obexoffset_get(t_tavo_class *c) { return c ? ((class_record *)c)->obex_offset : -1; }

void tavo_class_adornment_set(t_tavo_class *c, symbol *name, void *adornment) {
  if (!c || !name) return;
  // Passing NULL removes the adornment, which lifts one bar to reclaiming a replaced class. The
  // check itself is made in free_instance and class_register, not here.
  if (adornment) ((class_record *)c)->adornments[name] = adornment;
  else ((class_record *)c)->adornments.erase(name);
}
void *tavo_class_adornment_get(t_tavo_class *c, symbol *name) {
  if (!c || !name) return nullptr;
  auto &a = ((class_record *)c)->adornments;
  auto it = a.find(name);
  return it == a.end() ? nullptr : it->second;
}

t_tavo_hashtab *tavo_class_attr_table(t_tavo_class *c) { return c ? &((class_record *)c)->attr_table : nullptr; }

t_tavo_err hashtab_getkeys(t_tavo_hashtab *x, long *count, symbol ***names) {
  if (!count || !names) return TAVO_ERR_GENERIC;
  *count = 0;
  *names = nullptr;
  if (!x || !x->owner) return TAVO_ERR_INVALID_PTR;
  class_record *c = x->owner;
  long n = (long)c->attrs.size();
  // At least one slot is asked for, so a class without attributes gives a count of 0 together with
  // a real array. The array passes to the caller.
  auto **out = (symbol **)getbytes(sizeof(symbol *) * (size_t)(n ? n : 1));
  if (!out) return TAVO_ERR_NO_MEMORY;
  for (long i = 0; i < n; i++) out[i] = attr_name(c->attrs[(size_t)i]);
  *count = n;
  *names = out;
  return TAVO_ERR_NONE;
}

void setup(t_tavo_class **ident, tavo_fn ctor, tavo_fn dtor, short size, tavo_fn menufun, short kind, ...) {
  (void)menufun;
  const char *name = loading_box_name();
  // Declared outside the block because name points into it until new_class has copied the text.
  std::string fallback;
  if (!name) {
    static int serial = 0;
    fallback = format("box%d", ++serial);
    name = fallback.c_str();
  }
  // A size above 32767 arrives as a negative short: 40000 comes in as -25536, and the cast turns
  // it back into 40000.
  class_record *c = new_class(name, ctor, dtor, (unsigned short)size);
  short kinds[TAVO_MAX_ARGS];
  va_list ap;
  va_start(ap, kind);
  int n = read_kinds(ap, kind, kinds);
  va_end(ap);
  c->ctor_kinds.assign(kinds, kinds + n);
  class_register(gensym(TAVO_NS_BOX), (t_tavo_class *)c);
  last_setup_class() = c;
  if (ident) *ident = (t_tavo_class *)c;
}

void addmess(tavo_fn f, const char *name, short kind, ...) {
  class_record *c = last_setup_class();
  // Without an earlier setup there is no class to extend, and the method is dropped silently.
  if (!c || !name) return;
  short kinds[TAVO_MAX_ARGS];
  va_list ap;
  va_start(ap, kind);
  int n = read_kinds(ap, kind, kinds);
  va_end(ap);
  add_method(c, f, name, kinds, n);
}

void addint(tavo_fn f) {
  class_record *c = last_setup_class();
  short k = TAVO_LONG;
  if (c) add_method(c, f, "int", &k, 1);
}

void addfloat(tavo_fn f) {
  class_record *c = last_setup_class();
  short k = TAVO_FLOAT;
  if (c) add_method(c, f, "float", &k, 1);
}

} // extern "C"
