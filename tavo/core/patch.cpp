// patch.cpp: outlets, proxy inlets, connections and the delivery of messages into boxes.
#include "core/host.h"
#include "core/calls.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/patch.h"
#include "core/symbols.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace tavo::detail {

// Carries messages from box to box: an outlet goes through its connections and hands each message
// either to deliver, which finds a method of the target box, or to run_callback, which runs a C++
// function. Outlets and proxy inlets are instances of two internal classes, listed left to right
// in the box_host of their box. A connection is recorded both in the outlet's conns and in an
// index inside patch(), so code that adds or removes one has to update both. Receivers may free
// boxes or change connections while a message runs, so sending works on copies and looks objects
// up again afterwards.
struct outlet_rec {
  t_tavo_object ob;
  void *box;
  symbol *type;
  std::vector<connection> *conns;
};

// An extra inlet: the proxy at index k - 1 of the host's list serves inlet k. inlet_store may be
// null; otherwise it points to the field that holds id while a message through this inlet runs.
struct proxy_rec {
  t_tavo_object ob;
  void *box;
  long id;
  long *inlet_store;
};

namespace {
class_record *outlet_class();
class_record *proxy_class();

struct patch_state {
  // The outlets connected into each box, once per connection, and the outlet of each
  // callback: freeing a box or dropping a callback touches its own connections only.
  std::unordered_map<void *, std::vector<outlet_rec *>> into;
  std::unordered_map<int, outlet_rec *> callback_outlets;
  // Shared, so a running callback survives disconnecting itself without a copy of it.
  std::map<int, std::shared_ptr<const tavo::outlet_callback>> callbacks;
  // The atoms handed to callbacks, one vector per nesting level, reused:
  // a message costs no allocation once the vectors are grown.
  std::vector<std::unique_ptr<std::vector<atom>>> callback_atoms;
  // How many callbacks are running now, which is also the index of the atom vector the next one
  // takes.
  size_t callback_depth = 0;
  // Starts at 1 because callback_id 0 marks a connection to a box.
  int next_callback = 1;
  int depth = 0;
};

// Allocated once and never deleted, so the tables can still be used while static objects are
// destroyed at exit.
patch_state &patch() {
  static patch_state *p = new patch_state;
  return *p;
}

// Forgets one connection of outlet x into box.
void forget_into(void *box, outlet_rec *x) {
  auto it = patch().into.find(box);
  if (it == patch().into.end()) return;
  auto &v = it->second;
  // Takes out one entry only: an outlet connected twice into the box is listed twice, and the
  // other connection still needs its entry.
  if (auto at = std::find(v.begin(), v.end(), x); at != v.end()) v.erase(at);
  if (v.empty()) patch().into.erase(it);
}

// Takes the outlet out of its host's list, which is what lets the loop in release_host_of end,
// then removes its connections from the index so that no entry points to a freed outlet.
void *outlet_free(outlet_rec *x) {
  box_host *h = find_host_of(x->box);
  if (h) h->outlets.erase(std::remove(h->outlets.begin(), h->outlets.end(), x), h->outlets.end());
  for (const connection &c : *x->conns) {
    if (c.callback_id) patch().callback_outlets.erase(c.callback_id);
    else forget_into(c.box, x);
  }
  delete x->conns;
  x->conns = nullptr;
  return nullptr;
}

void *proxy_free(proxy_rec *x) {
  box_host *h = find_host_of(x->box);
  if (h) h->proxies.erase(std::remove(h->proxies.begin(), h->proxies.end(), x), h->proxies.end());
  return nullptr;
}

class_record *outlet_class() {
  static class_record *c = [] {
    class_record *r = new_class("outlet", nullptr, (tavo_fn)outlet_free, sizeof(outlet_rec));
    r->internal = true;
    return r;
  }();
  return c;
}

class_record *proxy_class() {
  static class_record *c = [] {
    class_record *r = new_class("proxy", nullptr, (tavo_fn)proxy_free, sizeof(proxy_rec));
    r->internal = true;
    return r;
  }();
  return c;
}

// Checks liveness before the class, so class_of is asked only about a live object.
outlet_rec *as_outlet(void *p, const char *what) {
  if (!check_live(p, what)) return nullptr;
  if (class_of(p) != outlet_class()) {
    console_error(format("%s: %p is not an outlet", what, p));
    return nullptr;
  }
  return (outlet_rec *)p;
}

// The inlet number is written as a 32-bit integer, so a 32-bit field of a packed record holds it.
void write_inlet_store(long *loc, long v) {
  if (!loc) return;
  int32_t n = (int32_t)v;
  std::memcpy(loc, &n, sizeof n);
}
// Reads the same four bytes that write_inlet_store writes, so deliver can save the field before a
// message and put it back afterwards.
long read_inlet_store(long *loc) {
  if (!loc) return 0;
  int32_t n;
  std::memcpy(&n, loc, sizeof n);
  return n;
}

bool is_kind(const t_tavo_method *e, int kind) { return e && (unsigned char)e->kinds[0] == kind; }

// The box's own public method for a selector (private ones are not patch messages).
t_tavo_method *own_method(class_record *c, symbol *s) {
  t_tavo_method *e = find_method(c, s);
  if (!e || is_kind(e, TAVO_PRIVATE)) return nullptr;
  return e;
}

// Tries the exact selector, then for numbers the other number method and list, then the class's
// fallback, then "anything". An int sent to a box with only a float method runs that method.
// takes_message follows the same order up to the fallback, so change the two together.
void dispatch(void *box, symbol *s, long ac, atom *av) {
  class_record *c = class_of(box);
  const known_symbols &k = known();
  symbol *s_int = k.s_int, *s_float = k.s_float, *s_list = k.s_list;
  if (t_tavo_method *e = own_method(c, s)) {
    typed_call_entry(box, e, s, ac, av, nullptr, c->name.c_str());
    return;
  }
  // A number goes to the other number method, then to list.
  if (s == s_int || s == s_float) {
    t_tavo_method *e = own_method(c, s == s_int ? s_float : s_int);
    if (!e) e = own_method(c, s_list);
    if (e) {
      // Passes the method's own name, so a float method reached by an int sees "float" as its
      // selector.
      typed_call_entry(box, e, e->name, ac, av, nullptr, c->name.c_str());
      return;
    }
  }
  if (c->dispatch_fallback && c->dispatch_fallback(box, s, ac, av)) return;
  if (t_tavo_method *e = own_method(c, k.s_anything)) {
    // Passes the original selector, since an "anything" method serves many and has to tell them
    // apart.
    typed_call_entry(box, e, s, ac, av, nullptr, c->name.c_str());
    return;
  }
  console_error(format("%s: doesn't understand \"%s\"", c->name.c_str(), s->name));
}
} // namespace

box_host *find_host_of_any(void *o) {
  if (!o || !live_serial(o)) return nullptr;
  return (box_host *)((t_tavo_object *)o)->host;
}

// Reads the object without a liveness check, so callers make sure first that o is live.
box_host *host_of(void *o) {
  auto *ob = (t_tavo_object *)o;
  if (!ob->host) ob->host = new box_host;
  return (box_host *)ob->host;
}

// Must run while o is still live: the free functions find the host through find_host_of, and
// without it they would not shorten the lists that the loops below wait on.
void release_host_of(void *o) {
  // The host is deleted below, and find_host_of would go on returning the remembered pointer.
  if (last_delivered.box == o) last_delivered = {};
  auto *ob = (t_tavo_object *)o;
  auto *h = (box_host *)ob->host;
  if (h) {
    while (!h->proxies.empty()) free_instance(h->proxies.back(), "proxy");
    while (!h->outlets.empty()) free_instance(h->outlets.back(), "outlet");
  }
  // Connections into this object go with it.
  if (auto it = patch().into.find(o); it != patch().into.end()) {
    // The outlets of o itself were freed above and removed their own entries, so only outlets of
    // other boxes are left here. One that is listed twice loses all its connections to o on the
    // first pass and finds nothing on the second.
    std::vector<outlet_rec *> from = std::move(it->second);
    patch().into.erase(it);
    for (outlet_rec *x : from) {
      auto &v = *x->conns;
      v.erase(std::remove_if(v.begin(), v.end(), [o](const connection &c) { return c.box == o; }), v.end());
    }
  }
  delete h;
  ob->host = nullptr;
}

int outlet_index(void *box, void *outlet) {
  box_host *h = find_host_of(box);
  if (!h) return -1;
  for (size_t i = 0; i < h->outlets.size(); i++)
    if (h->outlets[i] == outlet) return (int)i;
  return -1;
}

// True means the message reached dispatch, even if the box had no method for it. False means a
// dead box, a null selector, an inlet out of range or too deep a nesting.
bool deliver(void *box, int inlet, symbol *s, long ac, const atom *av_in) {
  delivered_box &last = last_delivered;
  // The remembered serial and host hold only while nothing has been freed, because a freed address
  // may be used again by a new object.
  bool known_box = box && box == last.box && last.removals == live_removals();
  uint64_t serial = known_box ? last.serial : live_serial(box);
  if (!serial) {
    check_live(box, "message"); // the console line
    return false;
  }
  if (!s) return false;
  box_host *h = known_box ? last.host : host_of(box);
  // With two proxies, inlets 0, 1 and 2 are valid.
  if (inlet < 0 || inlet > (int)h->proxies.size()) {
    console_error(format("%s: no inlet %d", class_of(box)->name.c_str(), inlet));
    return false;
  }
  patch_state &p = patch();
  // Stops a patch that feeds back into itself before it exhausts the stack: 256 deliveries may be
  // nested, and the next one is dropped.
  if (p.depth >= 256) {
    console_error(format("%s: message loop (more than 256 nested messages), %s dropped",
                         class_of(box)->name.c_str(), s->name));
    return false;
  }
  // Handlers may keep writing into the atoms; give them a copy of their own,
  // on the stack for the usual short message.
  size_t count = ac > 0 && av_in ? (size_t)ac : 0;
  atom local[16];
  std::vector<atom> heap;
  atom *av = nullptr;
  // 16 atoms still fit in local; 17 go to the heap.
  if (count > std::size(local)) {
    heap.assign(av_in, av_in + count);
    av = heap.data();
  } else if (count > 0) {
    // Atom by atom: one copy of them all becomes a string move or a call, which costs more
    // than the few atoms of a usual message.
    for (size_t i = 0; i < count; i++) std::memcpy(&local[i], &av_in[i], sizeof(atom));
    av = local;
  }
  proxy_rec *px = inlet > 0 ? h->proxies[(size_t)inlet - 1] : nullptr;
  // Saved because a method may cause another message to the same box. If a message through the
  // proxy with id 2 leads to one through id 1, the outer method must find 2 again when the inner
  // one returns.
  long old_stuff = px ? read_inlet_store(px->inlet_store) : 0;
  long old_inlet = h->current_inlet;
  long *loc = px ? px->inlet_store : nullptr;
  if (px) write_inlet_store(loc, px->id);
  h->current_inlet = px ? px->id : 0;
  uint64_t removals = live_removals();
  // Set before the dispatch, so a method that asks for its inlet or sends to its own outlets finds
  // the host without a lookup.
  last = {box, serial, h, removals};
  p.depth++;
  dispatch(box, s, (long)count, av);
  p.depth--;
  // The box may have been freed by its own message: not when nothing was freed.
  if (live_removals() == removals || (live_serial(box) == serial && ((t_tavo_object *)box)->host == h)) {
    h->current_inlet = old_inlet;
    // The proxy may have been freed while the box lived on; the search compares pointers and does
    // not read px.
    if (px && std::find(h->proxies.begin(), h->proxies.end(), px) != h->proxies.end())
      write_inlet_store(loc, old_stuff);
  }
  return true;
}

// An unknown id is ignored: outlet_anything works from a copy, which may still name a callback
// that an earlier receiver disconnected.
void run_callback(int id, symbol *s, long ac, const atom *av) {
  patch_state &p = patch();
  auto it = p.callbacks.find(id);
  if (it == p.callbacks.end()) return;
  std::shared_ptr<const tavo::outlet_callback> fn = it->second; // the callback may disconnect itself
  if (p.callback_depth == p.callback_atoms.size())
    p.callback_atoms.push_back(std::make_unique<std::vector<atom>>());
  // The reference stays valid when a nested call adds a level, because the outer vector holds
  // pointers and moves only those.
  std::vector<atom> &atoms = *p.callback_atoms[p.callback_depth];
  atoms.assign(av, av + (ac > 0 && av ? ac : 0));
  // Raised before the call, so a callback run from inside this one fills the next vector and
  // leaves these atoms alone.
  p.callback_depth++;
  struct leave_level { // also when the callback throws
    size_t &depth;
    ~leave_level() { depth--; }
  } leave{p.callback_depth};
  (*fn)(s, atoms);
}

} // namespace tavo::detail

using namespace tavo::detail;

extern "C" {

// Each new outlet goes in front, so a box makes its outlets from right to left: the last one made
// is outlet 0. Connections belong to the outlet and not to its index, so they survive the shift.
void *outlet_new(void *box, const char *type) {
  if (!check_live(box, "outlet_new")) return nullptr;
  auto *x = (outlet_rec *)alloc_instance(outlet_class());
  if (!x) return nullptr;
  x->box = box;
  x->type = type ? gensym(type) : nullptr;
  x->conns = new std::vector<connection>;
  auto &v = host_of(box)->outlets;
  v.insert(v.begin(), x); // left of the outlets made before it
  return x;
}

// Sends to the connections in the order they were made. A connection added by a receiver gets only
// later messages.
void *outlet_anything(void *outlet, symbol *selector, short ac, atom *av) {
  outlet_rec *x = as_outlet(outlet, "outlet_anything");
  if (!x || !selector) return nullptr;
  if (ac < 0) ac = 0;
  // A receiver may change the connections (or free the outlet): go through a
  // copy, on the stack for the usual few.
  size_t n = x->conns->size();
  connection local[8];
  std::vector<connection> heap;
  const connection *conns = local;
  if (n > std::size(local)) {
    heap = *x->conns;
    conns = heap.data();
  } else {
    std::copy(x->conns->begin(), x->conns->end(), local);
  }
  for (size_t i = 0; i < n; i++) {
    const connection &c = conns[i];
    if (c.callback_id) run_callback(c.callback_id, selector, ac, av);
    else if (live_serial(c.box)) deliver(c.box, c.inlet, selector, ac, av);
  }
  return nullptr;
}

// The selector argument is ignored: the message always goes out as "list".
void *tavo_outlet_list(void *outlet, symbol *selector, short ac, atom *av) {
  (void)selector;
  return outlet_anything(outlet, known().s_list, ac, av);
}

// The atom can live on this stack frame because deliver and run_callback both copy the atoms
// before a receiver sees them.
void *tavo_outlet_int(void *outlet, t_tavo_long v) {
  atom a;
  tavo_atom_setlong(&a, v);
  return outlet_anything(outlet, known().s_int, 1, &a);
}

void *tavo_outlet_float(void *outlet, double v) {
  atom a;
  tavo_atom_setfloat(&a, v);
  return outlet_anything(outlet, known().s_float, 1, &a);
}

void *tavo_outlet_bang(void *outlet) { return outlet_anything(outlet, known().s_bang, 0, nullptr); }

// Goes in front like an outlet: making ids 2 and then 1 gives inlet 1 the id 1 and inlet 2 the id
// 2.
void *proxy_new(void *box, long id, long *inlet_store) {
  if (!check_live(box, "proxy_new")) return nullptr;
  auto *x = (proxy_rec *)alloc_instance(proxy_class());
  if (!x) return nullptr;
  x->box = box;
  x->id = id;
  x->inlet_store = inlet_store;
  auto &v = host_of(box)->proxies;
  v.insert(v.begin(), x); // left of the proxies made before it
  return x;
}

// Gives the id of the proxy, not its position; 0 for the box's own inlet and when no message is
// running.
long tavo_proxy_inlet(t_tavo_object *box) {
  box_host *h = find_host_of(box);
  return h ? h->current_inlet : 0;
}

} // extern "C"

namespace tavo {

// The box itself is inlet 0, so two proxies make three inlets; a dead box has none.
int inlet_count(void *box) {
  if (!detail::check_live(box, "inlet_count")) return 0;
  box_host *h = find_host_of(box);
  return 1 + (h ? (int)h->proxies.size() : 0);
}

int outlet_count(void *box) {
  if (!detail::check_live(box, "outlet_count")) return 0;
  box_host *h = find_host_of(box);
  return h ? (int)h->outlets.size() : 0;
}

void *outlet_at(void *box, int n) {
  box_host *h = find_host_of(box);
  if (!h || n < 0 || n >= (int)h->outlets.size()) return nullptr;
  return h->outlets[(size_t)n];
}

std::string outlet_type(void *box, int n) {
  auto *x = (outlet_rec *)outlet_at(box, n);
  return x && x->type ? x->type->name : "";
}

// Connecting the same pair twice is allowed and delivers each message twice.
bool connect(void *from, int outlet, void *to, int inlet) {
  auto *x = (outlet_rec *)outlet_at(from, outlet);
  if (!x || !live_serial(to) || inlet < 0 || inlet >= inlet_count(to)) return false;
  x->conns->push_back(connection{to, inlet, 0});
  detail::patch().into[to].push_back(x);
  return true;
}

// Removes only the oldest matching connection, so a pair connected twice stays connected once.
bool disconnect(void *from, int outlet, void *to, int inlet) {
  auto *x = (outlet_rec *)outlet_at(from, outlet);
  if (!x) return false;
  auto &v = *x->conns;
  auto it = std::find_if(v.begin(), v.end(),
                         [&](const connection &c) { return c.box == to && c.inlet == inlet && !c.callback_id; });
  if (it == v.end()) return false;
  v.erase(it);
  detail::forget_into(to, x);
  return true;
}

// Returns the id that disconnect_callback takes, or 0 when there is no such outlet or fn is empty.
int connect_callback(void *box, int outlet, outlet_callback fn) {
  auto *x = (outlet_rec *)outlet_at(box, outlet);
  if (!x || !fn) return 0;
  int id = detail::patch().next_callback++;
  detail::patch().callbacks[id] = std::make_shared<const outlet_callback>(std::move(fn));
  x->conns->push_back(connection{nullptr, 0, id});
  detail::patch().callback_outlets[id] = x;
  return id;
}

void disconnect_callback(int id) {
  // Safe during the callback's own run, since run_callback holds a share of the function.
  detail::patch().callbacks.erase(id);
  auto it = detail::patch().callback_outlets.find(id);
  // There is no entry when the id is unknown or the outlet was freed, and then there is no
  // connection left to remove.
  if (it == detail::patch().callback_outlets.end()) return;
  auto &v = *it->second->conns;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const connection &c) { return c.callback_id == id; }), v.end());
  detail::patch().callback_outlets.erase(it);
}

bool send_anything(void *box, symbol *selector, const std::vector<atom> &atoms, int inlet) {
  return detail::deliver(box, inlet, selector, (long)atoms.size(), atoms.data());
}

bool send_bang(void *box, int inlet) { return send_anything(box, known().s_bang, {}, inlet); }

bool send_int(void *box, t_tavo_long v, int inlet) {
  atom a;
  tavo_atom_setlong(&a, v);
  return send_anything(box, known().s_int, {a}, inlet);
}

bool send_float(void *box, double v, int inlet) {
  atom a;
  tavo_atom_setfloat(&a, v);
  return send_anything(box, known().s_float, {a}, inlet);
}

bool send_list(void *box, const std::vector<atom> &atoms, int inlet) {
  return send_anything(box, known().s_list, atoms, inlet);
}

// Answers without running a method. An "anything" method does not count, although dispatch would
// use it.
bool takes_message(void *box, symbol *s) {
  if (!box || !s || !live_serial(box)) return false;
  class_record *c = class_of(box);
  const known_symbols &k = known();
  if (own_method(c, s)) return true;
  if ((s == k.s_int || s == k.s_float) && (own_method(c, s == k.s_int ? k.s_float : k.s_int) || own_method(c, k.s_list)))
    return true;
  return c->fallback_takes && c->fallback_takes(box, s);
}

// A leading symbol becomes the selector and the rest its arguments: the atoms set, 5 send "set"
// with one atom. A single number goes as int or float, several as a list, and text without atoms
// as a bang.
bool send_text(void *box, std::string_view text, int inlet) {
  std::vector<atom> atoms = parse_atoms(text);
  if (atoms.empty()) return send_bang(box, inlet);
  if (atoms[0].type == TAVO_SYM) {
    symbol *s = atoms[0].value.as_sym;
    atoms.erase(atoms.begin());
    return send_anything(box, s, atoms, inlet);
  }
  if (atoms.size() == 1)
    return atoms[0].type == TAVO_LONG ? send_int(box, atoms[0].value.as_long, inlet)
                                      : send_float(box, atoms[0].value.as_float, inlet);
  return send_list(box, atoms, inlet);
}

} // namespace tavo
