// reads.cpp: recording the files a load opens for reading.
#include "run/reads.h"

#include "core/host.h"

#include <dlfcn.h>
#include <mutex>
#include <set>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

namespace tavo::run {

namespace {

struct recording {
  std::vector<file_read> files;
};

// Only the thread that loads records: GL's own threads open files of their own.
thread_local recording *t_recording = nullptr;
thread_local int t_unrecorded = 0;
std::atomic<bool> g_keep_texts{false};
// A text larger than this is not kept (a data file, not a script).
constexpr int64_t text_limit = 64 << 20;

// The whole file from its start, without moving the reader's position in it.
void read_text(int fd, int64_t size, file_read *f) {
  if (size > text_limit) return;
  std::string text(size_t(size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = pread(fd, text.data() + got, text.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  text.resize(got);
  f->text = std::move(text);
  f->has_text = true;
}

// name made absolute against the working folder (or the one given), without "." parts or
// doubled slashes.
std::string absolute(const char *name, const std::string &from = {}) {
  std::string in = name;
  if (in.empty() || in[0] != '/') {
    char cwd[PATH_MAX];
    if (!from.empty()) in = from + "/" + in;
    else if (!getcwd(cwd, sizeof cwd)) return in;
    else in = std::string(cwd) + "/" + in;
  }
  std::string out;
  for (size_t at = 0; at < in.size();) {
    size_t next = in.find('/', at);
    if (next == std::string::npos) next = in.size();
    std::string part = in.substr(at, next - at);
    if (!part.empty() && part != ".") out += "/" + part;
    at = next + 1;
  }
  return out.empty() ? "/" : out;
}

void note(const char *name, int fd) {
  recording *r = t_recording;
  if (!r || t_unrecorded > 0 || !name || fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string full = absolute(name);
  // The kernel's own tables are no one's source.
  if (full.rfind("/proc/", 0) == 0 || full.rfind("/sys/", 0) == 0) return;
  for (const file_read &f : r->files)
    if (f.name == full) return;
  file_read f;
  f.name = std::move(full);
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  f.size = int64_t(st.st_size);
  if (g_keep_texts.load(std::memory_order_relaxed)) read_text(fd, f.size, &f);
  r->files.push_back(std::move(f));
}

bool for_reading(const char *mode) { return mode && mode[0] == 'r' && !std::strchr(mode, '+'); }

// ---- the process's own writes ----

using fclose_fn = int (*)(FILE *);
std::atomic<fclose_fn> g_fclose{nullptr};

struct file_state {
  dev_t device;
  ino_t inode;
  int64_t size, modified_ns;
  bool operator==(const file_state &) const = default;
};

file_state state_of(const struct stat &st) {
  return {st.st_dev, st.st_ino, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Any thread may open or close a file: the records are shared.
struct own_writes {
  std::mutex lock;
  std::map<FILE *, std::pair<dev_t, ino_t>> open; // opened for writing since noting began
  std::deque<file_state> closed;                  // as they were closed, the latest last
};
constexpr size_t own_writes_kept = 256;
std::atomic<bool> g_noting_writes{false};

own_writes &writes() {
  static auto *w = new own_writes; // never destroyed: files are closed until the very end
  return *w;
}

bool for_writing(const char *mode) { return mode && (mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+')); }

void note_write_open(FILE *f) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return;
  own_writes &w = writes();
  std::lock_guard<std::mutex> hold(w.lock);
  w.open[f] = {st.st_dev, st.st_ino};
}

// Before the close: what is buffered is written first, so the state kept is the one the
// close leaves.
void note_write_close(FILE *f) {
  own_writes &w = writes();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.open.erase(f) == 0) return;
  }
  int saved = errno;
  struct stat st {};
  if (std::fflush(f) == 0 && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> hold(w.lock);
    file_state now = state_of(st);
    for (auto it = w.closed.begin(); it != w.closed.end(); ++it)
      if (it->device == now.device && it->inode == now.inode) {
        w.closed.erase(it);
        break;
      }
    w.closed.push_back(now);
    if (w.closed.size() > own_writes_kept) w.closed.pop_front();
  }
  errno = saved;
}

using fopen_fn = FILE *(*)(const char *, const char *);

// The fopen behind this one (the C library's, or a sanitizer's in front of it).
fopen_fn next_fopen(const char *symbol, std::atomic<fopen_fn> *cache) {
  fopen_fn f = cache->load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<fopen_fn>(dlsym(RTLD_NEXT, symbol));
    cache->store(f, std::memory_order_release);
  }
  return f;
}

// A replay's recorded texts (redirect_reads); set before the script runs, read by every opener.
struct redirection {
  std::mutex lock;
  std::string root, cwd;
  std::set<std::string> files;
};
redirection &redirected() {
  static auto *r = new redirection;
  return *r;
}
std::atomic<bool> g_redirecting{false};

// Where a read of name really goes: the recorded text's copy, or name itself.
std::string redirect(const char *name) {
  redirection &r = redirected();
  std::lock_guard<std::mutex> hold(r.lock);
  std::string full = absolute(name, r.cwd);
  return r.files.count(full) ? r.root + full : std::string(name);
}

FILE *open_and_note(const char *symbol, std::atomic<fopen_fn> *cache, const char *name, const char *mode) {
  fopen_fn real = next_fopen(symbol, cache);
  if (!real) {
    errno = ENOSYS;
    return nullptr;
  }
  std::string instead;
  if (g_redirecting.load(std::memory_order_acquire) && name && for_reading(mode)) {
    instead = redirect(name);
    name = instead.c_str();
  }
  FILE *f = real(name, mode);
  if (f && t_recording && for_reading(mode)) {
    int saved = errno;
    note(name, fileno(f));
    errno = saved;
  }
  if (f && g_noting_writes.load(std::memory_order_relaxed) && for_writing(mode)) {
    int saved = errno;
    note_write_open(f);
    errno = saved;
  }
  return f;
}

int close_and_note(FILE *f) {
  fclose_fn real = g_fclose.load(std::memory_order_acquire);
  if (!real) {
    real = reinterpret_cast<fclose_fn>(dlsym(RTLD_NEXT, "fclose"));
    g_fclose.store(real, std::memory_order_release);
  }
  if (!real) {
    errno = ENOSYS;
    return EOF;
  }
  if (f && g_noting_writes.load(std::memory_order_relaxed)) note_write_close(f);
  return real(f);
}

std::atomic<fopen_fn> g_fopen{nullptr}, g_fopen64{nullptr};

} // namespace

bool file_read::same_as(const struct stat &now) const {
  return now.st_dev == device && now.st_ino == inode && int64_t(now.st_size) == size &&
         int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec == modified_ns;
}

void keep_read_texts(bool on) { g_keep_texts.store(on); }

void redirect_reads(const std::string &root, const std::string &cwd, const std::vector<std::string> &files) {
  redirection &r = redirected();
  std::lock_guard<std::mutex> hold(r.lock);
  r.root = root;
  r.cwd = cwd;
  r.files = std::set<std::string>(files.begin(), files.end());
  g_redirecting.store(!root.empty(), std::memory_order_release);
}

void begin_reads() {
  set_file_read_hook(&note);
  delete t_recording;
  t_recording = new recording;
}

std::vector<file_read> end_reads() {
  std::vector<file_read> files;
  if (t_recording) files = std::move(t_recording->files);
  delete t_recording;
  t_recording = nullptr;
  return files;
}

void note_own_writes() { g_noting_writes.store(true); }

bool written_here(const struct stat &now) {
  if (!g_noting_writes.load()) return false;
  own_writes &w = writes();
  file_state st = state_of(now);
  std::lock_guard<std::mutex> hold(w.lock);
  for (const auto &[f, id] : w.open)
    if (id.first == st.device && id.second == st.inode) return true; // being written here
  for (const file_state &c : w.closed)
    if (c == st) return true;
  return false;
}

unrecorded_reads::unrecorded_reads() { ++t_unrecorded; }
unrecorded_reads::~unrecorded_reads() { --t_unrecorded; }

} // namespace tavo::run

// Lua's loaders and io library call these (Lua 5.1 fopen, LuaJIT fopen64). The runner exports
// them (see CMakeLists.txt), so they come before the C library's for every library loaded.
extern "C" {
FILE *tavo_run_fopen(const char *name, const char *mode) __asm__("fopen");
FILE *tavo_run_fopen64(const char *name, const char *mode) __asm__("fopen64");
int tavo_run_fclose(FILE *f) __asm__("fclose");

__attribute__((visibility("default"))) FILE *tavo_run_fopen(const char *name, const char *mode) {
  return tavo::run::open_and_note("fopen", &tavo::run::g_fopen, name, mode);
}
__attribute__((visibility("default"))) FILE *tavo_run_fopen64(const char *name, const char *mode) {
  return tavo::run::open_and_note("fopen64", &tavo::run::g_fopen64, name, mode);
}
__attribute__((visibility("default"))) int tavo_run_fclose(FILE *f) { return tavo::run::close_and_note(f); }
}
