// filewatcher.cpp: watching one file through inotify on its folder, debounced, fed to the main loop.
//
// Watching the folder, not the file, is what catches editors that save by
// writing a new file and renaming it over the old one: the old inode is gone,
// but the folder reports IN_MOVED_TO under the file's name.
#include "core/classes.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/live.h"
#include "core/loop.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {
using namespace tavo::detail;

// Quiet time after the writer closed the file (or it was renamed or removed).
constexpr int64_t settle_ms = 30;
// Quiet time while the file is still open for writing: a writer that pauses is not done.
constexpr int64_t open_write_ms = 500;

struct watcher_data {
  void *owner = nullptr;
  uint64_t owner_serial = 0;
  t_tavo_path path = 0;
  std::string filename; // as given: reported back to the owner
  std::string folder;   // the folder watched, ending with "/"
  std::string base;     // the name inside that folder
  int wd = -1;
  bool pending = false;
  int64_t due = 0;
};

struct watcher_rec {
  t_tavo_object ob;
  watcher_data *d;
};

struct watch_state {
  int fd = -1;
  std::map<int, int> refs; // watch descriptor -> watchers using it
  std::vector<watcher_rec *> watchers;
  std::map<void *, uint64_t> taken; // owner -> its serial: changes the owner is not told of
  fd_source source{};
};

watch_state &state();

void stop(watcher_rec *w) {
  watcher_data *d = w->d;
  if (!d || d->wd < 0) return;
  watch_state &s = state();
  if (--s.refs[d->wd] <= 0) {
    inotify_rm_watch(s.fd, d->wd);
    s.refs.erase(d->wd);
  }
  d->wd = -1;
  d->pending = false;
}

void *watcher_free(watcher_rec *w) {
  stop(w);
  auto &v = state().watchers;
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
  delete w->d;
  w->d = nullptr;
  return nullptr;
}

class_record *watcher_class() {
  static class_record *c = [] {
    class_record *r = new_class("filewatcher", nullptr, (tavo_fn)watcher_free, sizeof(watcher_rec));
    r->internal = true;
    return r;
  }();
  return c;
}

watcher_rec *as_watcher(void *p, const char *what) {
  if (!check_live(p, what)) return nullptr;
  if (class_of(p) != watcher_class()) {
    console_error(format("%s: %p is not a file watcher", what, p));
    return nullptr;
  }
  return (watcher_rec *)p;
}

void read_events() {
  watch_state &s = state();
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = ::read(s.fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      const char *name = ev.len ? buf + at + sizeof(inotify_event) : "";
      at += (ssize_t)(sizeof(inotify_event) + ev.len);
      bool open_write = ev.mask & (IN_MODIFY | IN_CREATE);
      bool done = ev.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
      if (!open_write && !done) continue;
      for (watcher_rec *w : s.watchers) {
        watcher_data *d = w->d;
        if (d->wd != ev.wd || d->base != name) continue;
        d->pending = true;
        d->due = now_ms() + (done ? settle_ms : open_write_ms);
      }
    }
  }
}

int64_t next_due() {
  int64_t best = -1;
  for (watcher_rec *w : state().watchers)
    if (w->d->pending && (best < 0 || w->d->due < best)) best = w->d->due;
  return best;
}

int run_due() {
  int64_t now = now_ms();
  std::vector<std::pair<watcher_rec *, uint64_t>> due;
  for (watcher_rec *w : state().watchers)
    if (w->d->pending && w->d->due <= now) due.emplace_back(w, live_serial(w));
  int ran = 0;
  for (auto &[w, serial] : due) {
    // An owner's reload may free or restart watchers, this one included.
    if (live_serial(w) != serial || !w->d->pending) continue;
    w->d->pending = false;
    watcher_data *d = w->d;
    if (live_serial(d->owner) != d->owner_serial) continue;
    auto taken = state().taken.find(d->owner);
    if (taken != state().taken.end() && taken->second == d->owner_serial) continue;
    std::string filename = d->filename;
    object_method(d->owner, "filechanged", filename.c_str(), (intptr_t)d->path);
    ran++;
  }
  return ran;
}

watch_state &state() {
  static watch_state *s = [] {
    auto *st = new watch_state;
    st->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (st->fd < 0) console_error("filewatcher: inotify is not available");
    st->source.fd = st->fd;
    st->source.on_ready = read_events;
    st->source.next_due_ms = next_due;
    st->source.run_due = run_due;
    if (st->fd >= 0) loop_add_source(&st->source);
    return st;
  }();
  return *s;
}
} // namespace

extern "C" {

void *filewatcher_new(t_tavo_object *owner, t_tavo_path path, const char *filename) {
  if (!check_live(owner, "filewatcher_new")) return nullptr;
  if (!filename || !*filename) return nullptr;
  if (strnlen(filename, TAVO_PATH_CHARS) >= TAVO_PATH_CHARS) {
    console_error(format("filewatcher_new: file name longer than %d characters", TAVO_PATH_CHARS - 1));
    return nullptr;
  }
  // An absolute name stands for itself (as locatefile_extended takes it); any other is
  // found in the folder of path.
  std::string full = filename;
  if (filename[0] != '/') {
    std::string folder = folder_of_path(path);
    if (folder.empty()) {
      console_error(format("filewatcher_new: no folder with id %d", (int)path));
      return nullptr;
    }
    full = folder + filename;
  }
  size_t slash = full.rfind('/');
  auto *w = (watcher_rec *)alloc_instance(watcher_class());
  if (!w) return nullptr;
  w->d = new watcher_data;
  w->d->owner = owner;
  w->d->owner_serial = live_serial(owner);
  w->d->path = path;
  w->d->filename = filename;
  w->d->folder = full.substr(0, slash + 1);
  w->d->base = full.substr(slash + 1);
  state().watchers.push_back(w);
  return w;
}

void filewatcher_start(void *watcher) {
  watcher_rec *w = as_watcher(watcher, "filewatcher_start");
  if (!w || w->d->wd >= 0) return;
  watch_state &s = state();
  if (s.fd < 0) return;
  int wd = inotify_add_watch(s.fd, w->d->folder.c_str(),
                             IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
  if (wd < 0) {
    console_error(format("filewatcher: cannot watch %s: %s", w->d->folder.c_str(), std::strerror(errno)));
    return;
  }
  w->d->wd = wd;
  s.refs[wd]++;
}

void tavo_filewatcher_stop(void *watcher) {
  watcher_rec *w = as_watcher(watcher, "tavo_filewatcher_stop");
  if (w) stop(w);
}

} // extern "C"

namespace tavo {

void take_file_changes(void *owner, bool taken) {
  watch_state &s = state();
  // Owners gone since are forgotten: a new object at the same address is not taken.
  for (auto it = s.taken.begin(); it != s.taken.end();)
    it = live_serial(it->first) == it->second ? std::next(it) : s.taken.erase(it);
  if (!owner) return;
  if (taken && live_serial(owner) != 0) s.taken[owner] = live_serial(owner);
  else s.taken.erase(owner);
}

} // namespace tavo
