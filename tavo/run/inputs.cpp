// inputs.cpp: stdin lines, OSC messages and watched files feeding a running session.
#include "run/inputs.h"

#include "core/host.h"
#include "run/console.h"
#include "run/record.h"
#include "run/replay.h"
#include "run/session.h"
#include "host/zeklib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#ifdef TAVO_HAVE_LIBLO
#include <lo/lo.h>
#endif
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tavo::run {

namespace {

std::atomic<bool> g_stop{false};

void on_stop_signal(int) { g_stop.store(true); }

int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void report(const char *fmt, const std::string &a, const std::string &b = "") {
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fflush(stderr);
}

// A save is complete when its writer closes the file or renames it into place;
// a file written without a close yet counts once it has been quiet this long
// (a writer that pauses is not done).
constexpr int64_t open_write_ms = 500;
std::string name_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads every queued inotify event of fd, calling fn(wd, mask, name).
template <class F> void drain(int fd, F fn) {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (char *p = buf; p < buf + n;) {
      auto *e = reinterpret_cast<inotify_event *>(p);
      fn(e->wd, e->mask, e->len ? std::string(e->name) : std::string());
      p += sizeof(inotify_event) + e->len;
    }
  }
}

// The first value of a box attribute, as the box reports it.
bool box_attr(void *box, const char *name, atom *out) {
  long ac = 0;
  atom *av = nullptr;
  // The attributes are the wrapped object's.
  void *ob = tavo_zek_obex_zekob_get(box);
  t_tavo_err err = object_attr_getvalueof(ob ? ob : box, gensym(name), &ac, &av);
  bool ok = err == TAVO_ERR_NONE && av && ac > 0;
  if (ok) *out = av[0];
  if (av) freebytes(av, sizeof(atom) * size_t(ac > 0 ? ac : 1));
  return ok;
}

symbol *box_file(void *box) {
  atom a;
  return box && tavo_object_is_live(box) && box_attr(box, "file", &a) && a.type == TAVO_SYM ? tavo_atom_getsym(&a)
                                                                                            : nullptr;
}

} // namespace

// ---- stdin -----------------------------------------------------------------------

namespace {
constexpr int64_t stdin_read_ms = 4;
// Messages are delivered for this long a frame at most; the rest wait, in order.
constexpr int64_t deliver_ms = 8;
} // namespace

stdin_lines::stdin_lines(int fd) : fd_(fd) {
  tty_ = isatty(fd) != 0;
  // A read from the terminal by a background job fails (EIO) instead of stopping the process.
  if (tty_) std::signal(SIGTTIN, SIG_IGN);
}

void stdin_lines::poll(std::vector<std::string> *out) {
  if (ended_) return;
  if (tty_ && tcgetpgrp(fd_) != getpgrp()) return; // in the background: the terminal is someone else's
  char buf[65536];
  // All that is waiting, within a few milliseconds: a writer faster than that waits in the pipe.
  const int64_t until = monotonic_ms() + stdin_read_ms;
  while (monotonic_ms() < until) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r <= 0) break;
    if (p.revents & POLLNVAL) {
      ended_ = true;
      break;
    }
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EIO) break;
      ended_ = true;
      break;
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    take(buf, size_t(n), out);
    if (!(p.revents & POLLIN)) break;
  }
  if (ended_ && !pending_.empty()) {
    out->push_back(pending_);
    pending_.clear();
  }
}

void stdin_lines::take(const char *data, size_t size, std::vector<std::string> *out) {
  for (const char *end = data + size; data < end;) {
    const char *nl = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
    const char *stop = nl ? nl : end;
    if (!dropping_) {
      if (pending_.size() + size_t(stop - data) > stdin_line_max) {
        std::fprintf(stderr, "tavo-run: a line on stdin longer than %zu bytes (1 MiB) was dropped\n", stdin_line_max);
        std::fflush(stderr);
        pending_.clear();
        pending_.shrink_to_fit();
        dropping_ = true;
      } else {
        pending_.append(data, size_t(stop - data));
      }
    }
    if (!nl) return;
    if (!dropping_) out->push_back(std::move(pending_));
    pending_.clear();
    dropping_ = false;
    data = nl + 1;
  }
}

// ---- OSC -------------------------------------------------------------------------

// What the receiving thread and the frame share.
struct osc_input::shared {
  std::mutex lock;
  std::deque<std::vector<uint8_t>> packets; // in arrival order
  size_t bytes = 0;                         // in packets
  size_t limit = 0;
  uint64_t queue_dropped = 0;  // turned away by a full queue
  uint32_t socket_dropped = 0; // the kernel's count of packets its full buffer turned away
  bool failed = false;         // the thread ran out of memory and stopped
  int wake = -1;               // eventfd: stop the thread
};

namespace {

// A burst of this many bytes waits in the socket while the thread catches up
// (the kernel caps it at net.core.rmem_max).
constexpr int osc_receive_buffer = 8 << 20;
// Packets held for the frame: enough for any burst a patch sends between two frames.
constexpr size_t osc_queue_default = 1 << 20;
constexpr size_t osc_queue_bytes = size_t(256) << 20;

void receive_osc(int fd, osc_input::shared *sh) {
  std::vector<uint8_t> buf(65536);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
  std::vector<std::vector<uint8_t>> batch;
  uint32_t kernel_dropped = 0;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {sh->wake, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    // Everything waiting, then into the queue under one lock.
    for (;;) {
      iovec io{buf.data(), buf.size()};
      msghdr m{};
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      ssize_t n = recvmsg(fd, &m, MSG_DONTWAIT);
      if (n < 0) break;
      for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
          std::memcpy(&kernel_dropped, CMSG_DATA(c), sizeof kernel_dropped);
      batch.emplace_back(buf.data(), buf.data() + n);
      if (batch.size() >= 256) break;
    }
    std::lock_guard<std::mutex> g(sh->lock);
    sh->socket_dropped = kernel_dropped;
    for (auto &b : batch) {
      if (sh->packets.size() >= sh->limit || sh->bytes + b.size() > osc_queue_bytes) {
        ++sh->queue_dropped;
      } else {
        sh->bytes += b.size();
        sh->packets.push_back(std::move(b));
      }
    }
    batch.clear();
  }
}

} // namespace

osc_input::osc_input() = default;

osc_input::~osc_input() {
  if (receiver_.joinable()) {
    uint64_t one = 1;
    if (write(shared_->wake, &one, sizeof one) < 0) {
    } // the thread ends at its next wake-up
    receiver_.join();
    report_dropped(true);
  }
  if (shared_ && shared_->wake >= 0) close(shared_->wake);
  if (fd_ >= 0) close(fd_);
}

bool osc_input::open(int port, std::string *why, size_t queue_limit) {
#ifndef TAVO_HAVE_LIBLO
  (void)port;
  (void)queue_limit;
  *why = "this tavo-run was built without liblo: --osc is not available";
  return false;
#endif
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *why = std::string("--osc: no socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    *why = "--osc: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  int size = osc_receive_buffer, on = 1;
  // Beyond the cap only with the privilege to force it; else as much as the cap allows.
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  shared_ = std::make_unique<shared>();
  shared_->limit = queue_limit ? queue_limit : osc_queue_default;
  shared_->wake = eventfd(0, EFD_CLOEXEC);
  if (shared_->wake < 0) {
    *why = std::string("--osc: no eventfd: ") + std::strerror(errno);
    return false;
  }
  receiver_ = std::thread([fd = fd_, sh = shared_.get()] {
    try {
      receive_osc(fd, sh);
    } catch (...) { // out of memory: said by the frame
      std::lock_guard<std::mutex> g(sh->lock);
      sh->failed = true;
    }
  });
  return true;
}

void osc_input::poll(std::vector<std::vector<atom>> *out) {
  if (fd_ < 0) return;
  std::deque<std::vector<uint8_t>> packets;
  {
    std::lock_guard<std::mutex> g(shared_->lock);
    packets.swap(shared_->packets);
    shared_->bytes = 0;
  }
  for (const auto &p : packets) decode(p.data(), p.size(), 0, out);
  report_dropped();
}

void osc_input::report_dropped(bool final) {
  if (!shared_) return;
  uint64_t dropped;
  bool failed;
  {
    std::lock_guard<std::mutex> g(shared_->lock);
    dropped = shared_->queue_dropped + shared_->socket_dropped;
    failed = shared_->failed;
    shared_->failed = false;
  }
  if (failed) report("tavo-run: OSC: out of memory: no more messages are received\n", "");
  int64_t now = monotonic_ms();
  if (dropped == reported_ || (!final && reported_at_ms_ >= 0 && now - reported_at_ms_ < 1000)) return;
  std::fprintf(stderr, "tavo-run: OSC: %llu messages dropped\n", (unsigned long long)(dropped - reported_));
  std::fflush(stderr);
  reported_ = dropped;
  reported_at_ms_ = now;
}

#ifndef TAVO_HAVE_LIBLO
void osc_input::decode(const uint8_t *, size_t, int, std::vector<std::vector<atom>> *) {}
#else
void osc_input::decode(const uint8_t *data, size_t size, int depth, std::vector<std::vector<atom>> *out) {
  static const char bundle[] = "#bundle";
  if (size >= 16 && std::memcmp(data, bundle, 8) == 0) {
    // "#bundle", a time tag, then elements each with a 32-bit big-endian size.
    if (depth > 8) {
      report("tavo-run: OSC: bundles nested too deeply (dropped)\n", "");
      return;
    }
    for (size_t at = 16; at < size;) {
      if (size - at < 4) {
        report("tavo-run: OSC: bad bundle (dropped)\n", "");
        return;
      }
      uint32_t len = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
      at += 4;
      if (len > size - at || len % 4 != 0) {
        report("tavo-run: OSC: bad bundle (dropped)\n", "");
        return;
      }
      decode(data + at, len, depth + 1, out);
      at += len;
    }
    return;
  }
  int result = 0;
  // liblo's reader checks the packet whole (padding, type tags, sizes) before anything is read from it.
  std::vector<uint8_t> copy(data, data + size);
  lo_message m = size ? lo_message_deserialise(copy.data(), size, &result) : nullptr;
  if (!m) {
    report("tavo-run: OSC: not an OSC message, %s bytes (dropped)\n", std::to_string(size));
    return;
  }
  std::string path = lo_get_path(copy.data(), ssize_t(size));
  std::vector<atom> atoms;
  // The path's first word: "box", or in a patch the name of a box.
  const size_t end = path.find('/', 1);
  const std::string first = path.empty() ? "" : path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  bool ok = !path.empty() && path[0] == '/' && (known_ ? !first.empty() && known_(first) : first == "box");
  if (!ok) report("tavo-run: OSC: no box at %s (dropped)\n", path);
  if (ok && known_) {
    atom a;
    tavo_atom_setsym(&a, gensym(first.c_str()));
    atoms.push_back(a);
  }
  // The words of the path after the first lead the message.
  for (size_t at = end == std::string::npos ? path.size() : end + 1; ok && at < path.size();) {
    size_t next = path.find('/', at);
    std::string word = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (!word.empty()) {
      atom a;
      tavo_atom_setsym(&a, gensym(word.c_str()));
      atoms.push_back(a);
    }
    at = next == std::string::npos ? path.size() : next + 1;
  }
  const char *types = lo_message_get_types(m);
  lo_arg **argv = lo_message_get_argv(m);
  int argc = lo_message_get_argc(m);
  // liblo's arguments sit in the packet at 4-byte steps: read by copying, never through the union.
  auto value = [&](int i, auto *out) { std::memcpy(out, argv[i], sizeof *out); };
  for (int i = 0; ok && i < argc; ++i) {
    atom a;
    switch (types[i]) {
    case LO_INT32: {
      int32_t v;
      value(i, &v);
      tavo_atom_setlong(&a, v);
      break;
    }
    case LO_INT64: {
      int64_t v;
      value(i, &v);
      if (v < INT32_MIN || v > INT32_MAX) {
        report("tavo-run: OSC: %s: a 64-bit integer out of range (dropped)\n", path);
        ok = false;
        continue;
      }
      tavo_atom_setlong(&a, t_tavo_long(v));
      break;
    }
    case LO_FLOAT: {
      float v;
      value(i, &v);
      tavo_atom_setfloat(&a, v);
      break;
    }
    case LO_DOUBLE: {
      double v;
      value(i, &v);
      tavo_atom_setfloat(&a, t_tavo_float(v));
      break;
    }
    case LO_STRING:
    case LO_SYMBOL: tavo_atom_setsym(&a, gensym(reinterpret_cast<const char *>(argv[i]))); break;
    case LO_CHAR: {
      int32_t v;
      value(i, &v);
      char c[2] = {char(v), 0};
      tavo_atom_setsym(&a, gensym(c));
      break;
    }
    case LO_TRUE: tavo_atom_setlong(&a, 1); break;
    case LO_FALSE: tavo_atom_setlong(&a, 0); break;
    default:
      report("tavo-run: OSC: %s: argument type '%s' is not a box message's (dropped)\n", path,
             std::string(1, types[i]));
      ok = false;
      continue;
    }
    atoms.push_back(a);
  }
  lo_message_free(m);
  if (ok) out->push_back(std::move(atoms));
}
#endif

// ---- files -----------------------------------------------------------------------

file_tracker::~file_tracker() {
  if (fd_ < 0) return;
  remove_loop_fd(fd_);
  close(fd_);
}

namespace {

constexpr uint32_t complete_events = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr uint32_t save_events = complete_events | IN_MODIFY | IN_ONLYDIR;

// "/a/b/c.lua" -> {"/a/b", "c.lua"}.
std::pair<std::string, std::string> split_name(const std::string &file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {".", file};
  return {slash == 0 ? "/" : file.substr(0, slash), file.substr(slash + 1)};
}

} // namespace

bool file_tracker::open(const std::vector<std::string> &folders) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  // Saves are heard from the start, so one made while a load reads its files is not
  // lost before the files are known; watch() only says which names count.
  for (const std::string &f : folders) {
    int wd = inotify_add_watch(fd_, f.c_str(), save_events);
    if (wd < 0) continue;
    search_wds_.insert(wd);
    wds_.insert(wd);
    folders_[wd] = f;
  }
  // Events are read as they come, while the frame loop waits, so each is judged when it happened.
  add_loop_fd(fd_, [this] { read_events(); });
  return true;
}

void file_tracker::read_events() {
  drain(fd_, [&](int wd, uint32_t mask, const std::string &name) {
    if (name.empty() || !names_.count({wd, name})) return;
    // The process's own write (a script saving a file it read) is no one's save.
    auto folder = folders_.find(wd);
    struct stat now {};
    if (folder != folders_.end() && stat((folder->second + "/" + name).c_str(), &now) == 0 && written_here(now))
      return;
    int64_t due = monotonic_ms() + (mask & complete_events ? 0 : open_write_ms);
    if (due_ms_ < 0 || due < due_ms_) due_ms_ = due;
  });
}

void file_tracker::begin_load() { begin_reads(); }

std::set<std::string> file_tracker::end_load() {
  last_reads_ = end_reads();
  std::set<std::string> read;
  for (const file_read &f : last_reads_) read.insert(f.name);
  return read;
}

void file_tracker::watch(const std::set<std::string> &files) {
  watched_ = files;
  if (fd_ < 0) return;
  std::set<int> keep = search_wds_;
  names_.clear();
  auto add = [&](const std::string &file) {
    auto [folder, name] = split_name(file);
    // The same folder again gives the watch it has (its events as they were).
    int wd = inotify_add_watch(fd_, folder.c_str(), save_events);
    if (wd < 0) {
      if (errno != ENOENT && errno != ENOTDIR)
        report("tavo-run: cannot watch %s for saves: %s\n", folder, std::strerror(errno));
      return;
    }
    wds_.insert(wd);
    keep.insert(wd);
    names_.insert({wd, name});
    folders_[wd] = folder;
  };
  for (const std::string &file : files) {
    add(file);
    // A file reached through a symbolic link is saved where it really lies.
    if (char *real = realpath(file.c_str(), nullptr)) {
      if (file != real) add(real);
      std::free(real);
    }
  }
  for (auto it = wds_.begin(); it != wds_.end();) {
    if (keep.count(*it)) {
      ++it;
      continue;
    }
    inotify_rm_watch(fd_, *it);
    folders_.erase(*it);
    it = wds_.erase(it);
  }
  // A file the latest load read may have been saved before its folder was watched.
  for (const file_read &f : last_reads_) {
    struct stat now {};
    if (!files.count(f.name) || stat(f.name.c_str(), &now) != 0) continue; // gone: nothing to load yet
    if (!f.same_as(now) && !written_here(now)) due_ms_ = monotonic_ms();
  }
  last_reads_.clear();
}

bool file_tracker::changed() {
  if (fd_ < 0) return false;
  read_events();
  if (due_ms_ < 0 || monotonic_ms() < due_ms_) return false;
  due_ms_ = -1;
  return true;
}

// ---- the driver --------------------------------------------------------------------

input_driver::input_driver(session_state &s) : s_(s) {}

input_driver::~input_driver() {
  set_script_load_hook({});
  if (taken_) take_file_changes(taken_, false);
}

bool input_driver::open(const std::vector<std::string> &search_folders, std::string *why) {
  if (s_.opts.read_stdin) stdin_ = std::make_unique<stdin_lines>(0);
  if (s_.opts.osc_port) {
    osc_ = std::make_unique<osc_input>();
    // A test makes the queue tiny to see a drop reported.
    const char *limit = std::getenv("TAVO_OSC_QUEUE");
    if (!osc_->open(s_.opts.osc_port, why, limit ? size_t(std::strtoul(limit, nullptr, 10)) : 0)) return false;
  }
  tracking_ = files_.open(search_folders);
  note_own_writes();
  set_script_load_hook([this](void *object, bool begin, bool ran) { on_load(object, begin, ran); });
  return true;
}

void input_driver::on_load(void *object, bool begin, bool ran) {
  if (!reports_loads_) return;
  if (!begin) {
    if (!loading_ || object != loading_) return;
    loading_ = nullptr;
    end_load(ran);
    return;
  }
  // The box's own loads only: while it is being made the outermost load is its own; a
  // script may make objects that load scripts of their own, inside its load or later.
  if (loading_) return;
  if (s_.box && (!tavo_object_is_live(s_.box) || object != tavo_zek_obex_zekob_get(s_.box))) return;
  loading_ = object;
  cause_ = asking_ ? asking_ : "script";
  loading_message_ = asking_ && std::strcmp(asking_, "message") == 0 ? asked_message_ : nullptr;
  asking_ = nullptr;
  begin_load();
  // The replay's script gives itself the file it gave itself in the run: what that load
  // read is put in place now.
  if (s_.replay && std::strcmp(cause_, "script") == 0) s_.replay->script_load_begins();
}

void input_driver::making_box(bool reports_loads) {
  reports_loads_ = reports_loads;
  if (reports_loads_) {
    asking_ = "start";
  } else {
    cause_ = "start";
    begin_load();
  }
}

void input_driver::made_box() {
  if (!reports_loads_) {
    end_load(s_.failures == failures_at_load_);
  } else if (asking_) {
    // No load was heard: the recording starts with the box's making all the same.
    asking_ = nullptr;
    if (s_.rec) s_.rec->loaded("start", {}, nullptr);
  }
}

void input_driver::begin_load() {
  failures_at_load_ = s_.failures;
  if (tracking_) files_.begin_load();
}

void input_driver::end_load(bool ran) {
  if (std::strcmp(cause_, "start") == 0 && reports_loads_ && !first_done_) {
    first_done_ = true;
    first_ran_ = ran;
  }
  std::string before = load_error_;
  if (!ran) {
    symbol *file = box_file(s_.box);
    std::string name = file ? file->name : name_of(s_.opts.script);
    load_error_ = s_.failures > failures_at_load_
                      ? failure_text(s_.last_failure, name, s_.console, s_.last_failure_place)
                      : name + ": the script did not load";
  } else {
    load_error_.clear();
  }
  if (load_error_ != before) ++error_serial_;
  const std::vector<atom> *message = loading_message_;
  loading_message_ = nullptr;
  if (!tracking_) {
    if (s_.rec) s_.rec->loaded(cause_, {}, message);
    return;
  }
  std::set<std::string> read = files_.end_load();
  if (s_.rec) s_.rec->loaded(cause_, files_.last_reads(), message);
  // A failed load may have stopped before reading everything: keep what was read before.
  if (load_failed())
    for (const std::string &f : last_read_) read.insert(f);
  last_read_ = read;
  if (watching_) files_.watch(read);
}

void input_driver::attach() {
  if (!tracking_ || !s_.box || !tavo_object_is_live(s_.box)) return;
  // Every reload comes through here, where its success, the files it reads and what the
  // process wrote itself are seen: the box's own watcher is told nothing, and its autowatch
  // stays what the patch or its script made it.
  void *ob = tavo_zek_obex_zekob_get(s_.box);
  taken_ = ob ? ob : s_.box;
  take_file_changes(taken_, true);
  // A replay's saves are in its recording, not on disk.
  if (s_.replay) return;
  watching_ = true;
  files_.watch(last_read_);
}

bool input_driver::saved() {
  if (!watching_ || !files_.changed()) return false;
  // The box's autowatch says whether a save reloads it (its script may turn it off and on).
  atom aw;
  return s_.box && tavo_object_is_live(s_.box) && box_attr(s_.box, "autowatch", &aw) && tavo_atom_getlong(&aw) != 0;
}

void input_driver::deliver(const std::vector<atom> &atoms) {
  if (!s_.box || !tavo_object_is_live(s_.box)) return;
  bool load = !atoms.empty() && atoms[0].type == TAVO_SYM && std::strcmp(tavo_atom_getsym(&atoms[0])->name, "file") == 0;
  if (!load && s_.rec) s_.rec->message(atoms);
  note_ignored_message(s_, atoms);
  if (load && reports_loads_) {
    asking_ = "message";
    asked_message_ = &atoms;
  } else if (load) {
    cause_ = "message";
    loading_message_ = &atoms;
    begin_load();
  }
  send_atoms(s_.box, atoms);
  // Each message is finished (what it deferred to the loop done: a file loaded, an attribute
  // set) before the next arrives, whichever way it came, so a replay meets the same order.
  for (int round = 0; round < 100 && run_pending(0) > 0; round++) {
  }
  if (!load) return;
  if (!reports_loads_) {
    end_load(s_.failures == failures_at_load_);
  } else if (asking_) {
    // The message loaded nothing (a file the box refused): it is recorded as it came.
    asking_ = nullptr;
    if (s_.rec) s_.rec->message(atoms);
  }
  asked_message_ = nullptr;
}

void input_driver::reload() {
  if (!s_.box || !tavo_object_is_live(s_.box)) return;
  symbol *file = box_file(s_.box);
  if (!file) return;
  atom a;
  tavo_atom_setsym(&a, file);
  if (reports_loads_) {
    asking_ = "save";
  } else {
    cause_ = "save";
    begin_load();
  }
  send_anything(s_.box, gensym("file"), {a});
  run_pending(0); // setting the file may be deferred to the loop
  if (!reports_loads_) end_load(s_.failures == failures_at_load_);
  asking_ = nullptr;
  // A good save after a bad one clears the overlay; the console says so too.
  if (!load_failed()) {
    std::printf("reloaded %s\n", file->name);
    std::fflush(stdout);
  }
}

void input_driver::deliver_pending() {
  const int64_t until = monotonic_ms() + deliver_ms;
  while (!pending_.empty()) {
    std::vector<atom> m = std::move(pending_.front());
    pending_.pop_front();
    deliver(m);
    if (monotonic_ms() >= until) break;
  }
}

void input_driver::poll() {
  if (stdin_) {
    std::vector<std::string> lines;
    stdin_->poll(&lines);
    for (const std::string &l : lines) {
      if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
      pending_.push_back(parse_atoms(l));
    }
  }
  if (osc_) {
    std::vector<std::vector<atom>> messages;
    osc_->poll(&messages);
    for (auto &m : messages) pending_.push_back(std::move(m));
  }
  deliver_pending();
  if (saved()) reload();
}

void input_driver::wait_until(std::chrono::steady_clock::time_point next) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    run_pending(int(left.count()));
    // A save completed meanwhile is loaded now, and the frame that shows it starts at once
    // instead of at its turn (the pace resumes after it).
    if (saved()) {
      reload();
      return;
    }
  }
  std::this_thread::sleep_until(next);
}

bool input_driver::stop_requested() const {
  if (stop_signalled()) return true;
  return !s_.opts.window && s_.opts.until_closed && !osc_ && stdin_ && stdin_->ended() && pending_.empty();
}

// ---- helpers -------------------------------------------------------------------------

void put_folders_on_lua_path(const std::vector<std::string> &folders) {
  std::string path;
  for (const std::string &f : folders) path += f + "/?.lua;" + f + "/?/init.lua;";
  const char *old = std::getenv("LUA_PATH");
  // ";;" stands for Lua's default path.
  path += old && *old ? std::string(old) : std::string(";");
  setenv("LUA_PATH", path.c_str(), 1);
}

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool stop_signalled() { return g_stop.load(); }

std::string failure_text(const std::string &line, const std::string &file, console_presenter *console,
                         const std::string &place) {
  std::string msg = line;
  for (const char *prefix : {"load file error ", "lua pcall error ", "lua luaL_dostring error "})
    if (msg.rfind(prefix, 0) == 0) msg.erase(0, std::strlen(prefix));
  // A message without a position takes the place recorded beside it.
  if (!place.empty() && !has_position(msg)) msg = place + ": " + msg;
  if (console) {
    std::string named = console->with_file_names(msg);
    if (named != msg) return named;
  }
  // The script's own chunk is named by its text: [string "first line..."]:LINE: message
  if (msg.rfind("[string \"", 0) == 0) {
    size_t close = msg.find("\"]:");
    if (close != std::string::npos) return file + ":" + msg.substr(close + 3);
  }
  return file + ": " + msg;
}

symbol *message_selector(const std::vector<atom> &atoms) {
  if (atoms.empty()) return gensym("bang");
  if (atoms[0].type == TAVO_SYM) return tavo_atom_getsym(&atoms[0]);
  if (atoms.size() > 1) return gensym("list");
  return gensym(atoms[0].type == TAVO_LONG ? "int" : "float");
}

void note_ignored_message(session_state &s, const std::vector<atom> &atoms) {
  symbol *selector = message_selector(atoms);
  if (!s.box || !s.console || !tavo_object_is_live(s.box) || takes_message(s.box, selector)) return;
  s.console->note(std::string("zek.gl.lua has no message ") + selector->name + " (ignored)");
}

bool send_atoms(void *box, const std::vector<atom> &in) {
  std::vector<atom> atoms = in;
  if (atoms.empty()) return send_bang(box);
  if (atoms[0].type == TAVO_SYM) {
    symbol *sel = tavo_atom_getsym(&atoms[0]);
    atoms.erase(atoms.begin());
    return send_anything(box, sel, atoms);
  }
  if (atoms.size() == 1)
    return atoms[0].type == TAVO_LONG ? send_int(box, tavo_atom_getlong(&atoms[0]))
                                      : send_float(box, tavo_atom_getfloat(&atoms[0]));
  return send_list(box, atoms);
}

int run_headless(session_state &s) {
  const options &o = s.opts;
  // On the offline clock only a run fed live (until closed) waits for the wall clock.
  const bool paced = o.fps > 0 && (o.until_closed || (o.realtime && o.fps_given));
  const int64_t period_us = paced ? int64_t(1e6 / o.fps) : 0;
  auto next = std::chrono::steady_clock::now();
  const bool counted = o.frames_given || !o.until_closed;
  for (int n = 1;; ++n) {
    if (counted && n > o.frames) break;
    if (o.range_last && n > o.range_last) break;
    s.inputs_for(n);
    if (s.replay) {
      s.replay->deliver(s, n);
    } else if (s.inputs) {
      s.inputs->poll();
      if (s.inputs->stop_requested()) break;
    }
    if (!s.frame(n)) return 2;
    s.frames_done = n;
    // After the last frame nothing is waited for (a slow rate would hold the run's end).
    if (paced && !(counted && n == o.frames)) {
      next += std::chrono::microseconds(period_us);
      auto now = std::chrono::steady_clock::now();
      if (next < now) next = now; // fell behind: no burst to catch up
      int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
      // The loop runs meanwhile (deferred work, the box's timers, saves); the rest is slept.
      if (s.inputs) {
        s.inputs->wait_until(next);
      } else {
        if (ms > 0) run_pending(ms);
        std::this_thread::sleep_until(next);
      }
    }
  }
  return 0;
}

} // namespace tavo::run
