// listener.cpp: the host listener (class "zek_listener"): attaches to a registered name and hands
// each notification to a callback as (callback data, subject, event, count, atoms).
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/live.h"
#include "video/start.h"
#include "host/zeklib.h"

#include <algorithm>

using namespace tavo::detail;

namespace {
struct listener_rec {
  t_tavo_object ob;
  symbol *subjectname;
  void *cbdata;
  tavo_fn callback;
};

struct atom_pack {
  long ac;
  atom *av;
};

// Packs of zek_object_notify_atoms in flight: only these are read as atoms.
std::vector<const void *> &active_packs() {
  static auto *v = new std::vector<const void *>;
  return *v;
}

class_record *listener_class;

void *listener_new(void *, void *) {
  auto *x = (listener_rec *)alloc_instance(listener_class);
  if (!x) return nullptr;
  x->subjectname = _zek_sym_nothing;
  return x;
}

void *listener_free(listener_rec *x) {
  if (x->subjectname != _zek_sym_nothing) zek_object_detach(x->subjectname, x);
  return nullptr;
}

void *listener_setcbdata(listener_rec *x, void *data) {
  x->cbdata = data;
  return nullptr;
}

void *listener_setcallback(listener_rec *x, void *fn) {
  x->callback = (tavo_fn)fn;
  return nullptr;
}

t_tavo_err subject_set(listener_rec *x, t_tavo_object *, long ac, atom *av) {
  if (ac <= 0 || !av || av->type != TAVO_SYM) return TAVO_ERR_NONE;
  if (x->subjectname != _zek_sym_nothing) zek_object_detach(x->subjectname, x);
  x->subjectname = av->value.as_sym;
  if (x->subjectname != _zek_sym_nothing) zek_object_attach(x->subjectname, x);
  return TAVO_ERR_NONE;
}

// The notification's data as atoms: an atom pack as it is, an attribute of the
// sender as its name and value, another object as itself; anything else as nothing.
void *listener_notify(listener_rec *x, symbol *name, symbol *msg, void *sender, void *data) {
  if (!x->callback) return nullptr;
  auto &packs = active_packs();
  if (data && std::find(packs.begin(), packs.end(), data) != packs.end()) {
    // Handed on as they are: they live until the notifying call returns.
    auto *p = (const atom_pack *)data;
    bool any = p->ac > 0 && p->av;
    void *argv[] = {name, msg, (void *)(intptr_t)(any ? p->ac : 0), any ? p->av : nullptr};
    call_words(x->callback, x->cbdata, 4, argv);
    return nullptr;
  }
  std::vector<atom> atoms;
  if (data && is_attribute(data) && live_serial(sender)) {
    atom a;
    tavo_atom_setsym(&a, attr_name((t_tavo_object *)data));
    std::vector<atom> value;
    attr_read(sender, attr_name((t_tavo_object *)data), value);
    atoms.push_back(a);
    atoms.insert(atoms.end(), value.begin(), value.end());
  } else if (data && live_serial(data)) {
    atom a;
    atom_setobj(&a, data);
    atoms.push_back(a);
  }
  void *argv[] = {name, msg, (void *)(intptr_t)atoms.size(), atoms.empty() ? nullptr : atoms.data()};
  call_words(x->callback, x->cbdata, 4, argv);
  return nullptr;
}
} // namespace

namespace tavo::detail {
void init_listener_class() {
  if (listener_class) return;
  listener_class = (class_record *)zek_class_new("zek_listener", TAVO_METHOD(listener_new),
                                                 TAVO_METHOD(listener_free), sizeof(listener_rec), 0);
  t_tavo_class *c = (t_tavo_class *)listener_class;
  zek_class_addmethod(c, TAVO_METHOD(listener_setcbdata), "setcbdata", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(listener_setcallback), "setcallback", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(listener_notify), "notify", TAVO_PRIVATE, 0);
  zek_class_addattr(c, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("subjectname"), _zek_sym_symbol,
                                                       0L, (tavo_fn) nullptr, TAVO_METHOD(subject_set),
                                                       (long)offsetof(listener_rec, subjectname)));
  zek_class_register(c);
}
} // namespace tavo::detail

extern "C" {

t_tavo_err zek_object_notify_atoms(void *o, symbol *msg, long ac, atom *av) {
  atom_pack pack{ac, av};
  active_packs().push_back(&pack);
  t_tavo_err err = zek_object_notify(o, msg, &pack);
  active_packs().pop_back();
  return err;
}

} // extern "C"
