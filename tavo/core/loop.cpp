// loop.cpp: the host's one main loop: deferred work and polled event sources (the file watcher).
#include "core/host.h"
#include "core/calls.h"
#include "core/live.h"
#include "core/loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <deque>

namespace tavo::detail {

namespace {
struct deferred {
  const void *owner;
  uint64_t serial; // the owner's serial when queued: a new object at the same address is not it
  std::function<void()> fn;
};

struct loop_state {
  std::deque<deferred> queue;
  std::vector<fd_source *> sources;
};

loop_state &loop() {
  static loop_state *l = new loop_state;
  return *l;
}
} // namespace

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void defer_call(void *o, std::function<void()> fn) {
  uint64_t serial = o ? live_serial(o) : 0;
  if (o && !serial) return;
  loop().queue.push_back(deferred{o, serial, std::move(fn)});
}

int loop_run_deferred() {
  // Work queued while this runs waits for the next round, so a method that
  // defers itself cannot starve the loop.
  size_t n = loop().queue.size();
  int ran = 0;
  for (size_t i = 0; i < n && !loop().queue.empty(); i++) {
    deferred d = std::move(loop().queue.front());
    loop().queue.pop_front();
    if (d.owner && live_serial(d.owner) != d.serial) continue; // freed meanwhile
    d.fn();
    ran++;
  }
  return ran;
}

void loop_add_source(fd_source *src) { loop().sources.push_back(src); }

void loop_remove_source(fd_source *src) {
  auto &v = loop().sources;
  v.erase(std::remove(v.begin(), v.end(), src), v.end());
}

} // namespace tavo::detail

using namespace tavo::detail;

extern "C" {

void tavo_defer(void *o, tavo_fn fn, symbol *s, short ac, atom *av) {
  if (!fn) return;
  if (o && !check_live(o, "tavo_defer")) return;
  std::vector<atom> atoms;
  if (ac > 0 && av) atoms.assign(av, av + ac);
  // An object atom is a bare pointer: freed before the call runs, its address may hold another
  // object by then. Each live one is checked against the serial it had when queued, and goes
  // as NULL when that object is gone. (A pointer that was no live object goes as it came.)
  std::vector<uint64_t> serials(atoms.size(), 0);
  for (size_t i = 0; i < atoms.size(); i++)
    if (atoms[i].type == TAVO_OBJ) serials[i] = live_serial(atoms[i].value.as_obj);
  defer_call(o, [o, fn, s, atoms, serials]() mutable {
    for (size_t i = 0; i < atoms.size(); i++)
      if (serials[i] && live_serial(atoms[i].value.as_obj) != serials[i])
        atoms[i].value.as_obj = nullptr;
    void *argv[] = {s, (void *)(intptr_t)atoms.size(), atoms.empty() ? nullptr : atoms.data()};
    call_words(fn, o, 3, argv);
  });
}

int tavo_loop_run_pending(int timeout_ms) {
  int64_t deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    int ran = loop_run_deferred();
    std::vector<pollfd> fds;
    for (fd_source *s : loop().sources) fds.push_back(pollfd{s->fd, POLLIN, 0});
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) {
      for (size_t i = 0; i < fds.size(); i++)
        if (fds[i].revents & POLLIN) loop().sources[i]->on_ready();
    }
    for (fd_source *s : loop().sources) ran += s->run_due();
    if (ran > 0) return ran;
    if (!loop().queue.empty()) continue;
    int64_t now = now_ms();
    if (now >= deadline) return 0;
    int64_t wake = deadline;
    for (fd_source *s : loop().sources) {
      int64_t due = s->next_due_ms();
      if (due >= 0 && due < wake) wake = due;
    }
    int wait = (int)(wake > now ? wake - now : 0);
    fds.clear();
    for (fd_source *s : loop().sources) fds.push_back(pollfd{s->fd, POLLIN, 0});
    poll(fds.empty() ? nullptr : fds.data(), fds.size(), wait);
  }
}

} // extern "C"

namespace tavo {

int run_pending(int timeout_ms) { return tavo_loop_run_pending(timeout_ms); }

namespace {
// A descriptor of the caller's: its readiness counts as work, so the wait ends after on_ready.
struct caller_source {
  detail::fd_source source{};
  bool fired = false;
};
std::map<int, std::unique_ptr<caller_source>> &caller_sources() {
  static auto *m = new std::map<int, std::unique_ptr<caller_source>>;
  return *m;
}
} // namespace

void add_loop_fd(int fd, std::function<void()> on_ready) {
  remove_loop_fd(fd);
  auto c = std::make_unique<caller_source>();
  caller_source *raw = c.get();
  c->source.fd = fd;
  c->source.on_ready = [raw, fn = std::move(on_ready)] {
    raw->fired = true;
    fn();
  };
  c->source.next_due_ms = [] { return int64_t(-1); };
  c->source.run_due = [raw] {
    int ran = raw->fired ? 1 : 0;
    raw->fired = false;
    return ran;
  };
  detail::loop_add_source(&c->source);
  caller_sources()[fd] = std::move(c);
}

void remove_loop_fd(int fd) {
  auto &m = caller_sources();
  auto it = m.find(fd);
  if (it == m.end()) return;
  detail::loop_remove_source(&it->second->source);
  m.erase(it);
}

bool run_until(const std::function<bool()> &pred, int timeout_ms) {
  int64_t deadline = detail::now_ms() + timeout_ms;
  while (!pred()) {
    int64_t left = deadline - detail::now_ms();
    if (left <= 0) return pred();
    tavo_loop_run_pending((int)left);
  }
  return true;
}

int run_for(int ms) {
  int64_t deadline = detail::now_ms() + ms;
  int ran = 0;
  for (;;) {
    int64_t left = deadline - detail::now_ms();
    if (left <= 0) return ran;
    ran += tavo_loop_run_pending((int)left);
  }
}

} // namespace tavo
