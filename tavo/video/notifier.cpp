// notifier.cpp: the zektor class "zek_notifier": a registered object that sends the
// notifications it is told to, so that scripts and patches can notify named listeners.
#include "core/classes.h"
#include "core/console.h"
#include "core/symbols.h"
#include "video/start.h"
#include "host/zeklib.h"

using namespace tavo::detail;

namespace {
struct notifier_rec {
  t_tavo_object ob;
};

class_record *notifier_class;

// zek_object_new("zek_notifier" [, name]): registered under name when one is given.
void *notifier_new(symbol *name) {
  auto *x = (notifier_rec *)alloc_instance(notifier_class);
  if (!x) return nullptr;
  if (name && is_symbol(name) && name != _zek_sym_nothing && !zek_object_register(x, name)) {
    free_instance(x, "zek_notifier");
    return nullptr;
  }
  return x;
}

// "notify EVENT ARGS...": EVENT to every client of the name the notifier is registered as.
void *notifier_send(notifier_rec *x, symbol *, long ac, atom *av) {
  if (ac < 1 || !av || av[0].type != TAVO_SYM) {
    console_error("zek.notifier: notify needs an event name");
    return nullptr;
  }
  symbol *name = nullptr;
  if (zek_object_findregisteredbyptr(&name, x) != TAVO_ERR_NONE) {
    console_error(format("zek.notifier: notify %s: not registered under a name", av[0].value.as_sym->name));
    return nullptr;
  }
  zek_object_notify_atoms(x, av[0].value.as_sym, ac - 1, av + 1);
  return nullptr;
}

// A notifier attached to a name as a client hears notifications through the private
// "notify"; it passes nothing on.
void *notifier_heard(notifier_rec *, symbol *, symbol *, void *, void *) { return nullptr; }
} // namespace

namespace tavo::detail {
void init_notifier_class() {
  if (notifier_class) return;
  notifier_class = (class_record *)zek_class_new("zek_notifier", TAVO_METHOD(notifier_new), nullptr,
                                                 sizeof(notifier_rec), 0);
  t_tavo_class *c = (t_tavo_class *)notifier_class;
  zek_class_addmethod(c, TAVO_METHOD(notifier_heard), "notify", TAVO_PRIVATE, 0);
  tavo_class_addtypedwrapper(c, TAVO_METHOD(notifier_send), "notify", TAVO_VARARGS, 0);
  zek_class_register(c);
}
} // namespace tavo::detail
