// registry.cpp: objects registered under names, and the clients attached to those names.
#include "core/attributes.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "video/start.h"
#include "host/zeklib.h"

#include <algorithm>

using namespace tavo::detail;

namespace {
struct registry_state {
  std::map<symbol *, void *> by_name;
  std::map<const void *, symbol *> by_object;
  std::map<symbol *, std::vector<void *>> clients;
  uint64_t clients_changed = 0; // counts every change of any list of clients
};

registry_state &reg() {
  static auto *r = new registry_state;
  return *r;
}

void forget(void *o) {
  registry_state &r = reg();
  auto it = r.by_object.find(o);
  if (it != r.by_object.end()) {
    r.by_name.erase(it->second);
    r.by_object.erase(it);
  }
  for (auto &[name, v] : r.clients) v.erase(std::remove(v.begin(), v.end(), o), v.end());
  r.clients_changed++;
}

// A registered object tells its listeners that an attribute changed.
void notify_if_registered(void *o, t_tavo_object *attr) {
  symbol *name = nullptr;
  if (zek_object_findregisteredbyptr(&name, o) == TAVO_ERR_NONE) zek_object_notify(o, _zek_sym_modified, attr);
}

// A registered object tells its clients "free" before it goes, while it is still whole.
void notify_free(void *o) {
  if (reg().by_object.count(o)) zek_object_notify(o, _zek_sym_free, nullptr);
}
} // namespace

namespace tavo::detail {
void init_registry() {
  static bool done = false;
  if (done) return;
  done = true;
  add_pre_free_hook(notify_free);
  add_free_hook(forget);
  set_attr_modified_hook(notify_if_registered);
}
} // namespace tavo::detail

extern "C" {

void *zek_object_register(void *o, symbol *name) {
  if (!check_live(o, "zek_object_register") || !name) return nullptr;
  registry_state &r = reg();
  auto taken = r.by_name.find(name);
  if (taken != r.by_name.end()) {
    if (taken->second == o) return o;
    console_error(format("zek_object_register: the name %s is taken", name->name));
    return nullptr;
  }
  auto old = r.by_object.find(o);
  if (old != r.by_object.end()) r.by_name.erase(old->second); // registered again under a new name
  r.by_name[name] = o;
  r.by_object[o] = name;
  return o;
}

t_tavo_err zek_object_unregister(void *o) {
  if (!check_live(o, "zek_object_unregister")) return TAVO_ERR_INVALID_PTR;
  registry_state &r = reg();
  auto it = r.by_object.find(o);
  if (it == r.by_object.end()) return TAVO_ERR_GENERIC;
  r.by_name.erase(it->second);
  r.by_object.erase(it);
  return TAVO_ERR_NONE;
}

void *zek_object_findregistered(symbol *name) {
  if (!name) return nullptr;
  auto it = reg().by_name.find(name);
  return it == reg().by_name.end() ? nullptr : it->second;
}

t_tavo_err zek_object_findregisteredbyptr(symbol **name, void *o) {
  if (!name) return TAVO_ERR_GENERIC;
  *name = nullptr;
  auto it = reg().by_object.find(o);
  if (it == reg().by_object.end()) return TAVO_ERR_GENERIC;
  *name = it->second;
  return TAVO_ERR_NONE;
}

void *zek_object_attach(symbol *name, void *client) {
  if (!name || !check_live(client, "zek_object_attach")) return nullptr;
  auto &v = reg().clients[name];
  if (std::find(v.begin(), v.end(), client) == v.end()) {
    v.push_back(client);
    reg().clients_changed++;
  }
  return zek_object_findregistered(name);
}

t_tavo_err zek_object_detach(symbol *name, void *client) {
  if (!name) return TAVO_ERR_GENERIC;
  auto it = reg().clients.find(name);
  if (it == reg().clients.end()) return TAVO_ERR_GENERIC;
  auto &v = it->second;
  auto at = std::find(v.begin(), v.end(), client);
  if (at == v.end()) return TAVO_ERR_GENERIC;
  v.erase(at);
  reg().clients_changed++;
  return TAVO_ERR_NONE;
}

t_tavo_err zek_object_notify(void *o, symbol *msg, void *data) {
  if (!check_live(o, "zek_object_notify")) return TAVO_ERR_INVALID_PTR;
  registry_state &r = reg();
  auto it = r.by_object.find(o);
  if (it == r.by_object.end()) return TAVO_ERR_GENERIC;
  symbol *name = it->second;
  auto attached = r.clients.find(name);
  if (attached == r.clients.end() || attached->second.empty()) return TAVO_ERR_NONE;
  static symbol *const s_notify = gensym("notify");
  // A client may attach, detach or free others while it is notified: the clients of the
  // moment are copied (on the stack when they are few), and each is looked for again once
  // any list has changed (a freed client leaves every list, so until then all are live).
  void *few[16];
  std::vector<void *> many;
  size_t n = attached->second.size();
  void **clients = few;
  if (n <= std::size(few)) {
    std::copy(attached->second.begin(), attached->second.end(), few);
  } else {
    many = attached->second;
    clients = many.data();
  }
  uint64_t as_copied = r.clients_changed;
  for (size_t i = 0; i < n; i++) {
    void *c = clients[i];
    if (r.clients_changed != as_copied) {
      auto now = r.clients.find(name);
      if (now == r.clients.end() || std::find(now->second.begin(), now->second.end(), c) == now->second.end())
        continue;
    }
    if (!live_serial(c)) continue;
    void *argv[] = {name, msg, o, data};
    method_of_live(c, s_notify, 4, argv);
  }
  return TAVO_ERR_NONE;
}

} // extern "C"
