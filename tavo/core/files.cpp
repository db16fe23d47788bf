// files.cpp: folders with path ids, the search path, finding, opening and reading text files.
#include "core/host.h"
#include "core/console.h"
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

// Gives folders numeric ids, searches them for a file, and reads its text into a handle. Callers
// pass the id and name that locatefile_extended finds to path_opensysfile, read the returned file
// with sysfile_readtextfile, and end with sysfile_close. Ids come from positions in a list of
// folders that grows but does not shrink, so an id stays valid once given, and 0 means no folder.
// The folder list, the search order and the cached program folder are shared state, while hooks
// are told of script loads and of files opened for reading.
struct sysfile {
  int fd;
};

namespace tavo::detail {

namespace {
struct path_state {
  std::vector<std::string> folders; // id - 1 -> folder, ending with "/"
  std::vector<t_tavo_path> search;  // in search order
  t_tavo_path app = 0;
};

path_state &paths() {
  static auto *p = new path_state;
  return *p;
}

std::atomic<tavo::file_read_hook> g_read_hook{nullptr};

tavo::script_load_hook &load_hook() {
  static auto *h = new tavo::script_load_hook;
  return *h;
}

// Called from a plug-in: nothing thrown goes back to it.
void tell_load(void *o, bool begin, bool ran) {
  try {
    // A copy: the hook may replace itself while it runs.
    if (tavo::script_load_hook hook = load_hook()) hook(o, begin, ran);
  } catch (const std::exception &e) {
    console_error(format("script load hook: %s", e.what()));
  } catch (...) {
    console_error("script load hook failed");
  }
}

std::string normal_folder(const char *folder) {
  std::string f = folder ? folder : "";
  // An empty name stays empty instead of becoming the root folder. The slash added below makes
  // "/a" and "/a/" one folder with one id; nothing else is normalised.
  if (f.empty()) return f;
  if (f.back() != '/') f += '/';
  return f;
}

bool is_regular(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

t_tavo_path id_of(const std::string &folder, bool make) {
  auto &v = paths().folders;
  auto it = std::find(v.begin(), v.end(), folder);
  // Position 0 becomes id 1, leaving 0 free to mean not found.
  if (it != v.end()) return (t_tavo_path)(it - v.begin() + 1);
  if (!make || folder.empty() || v.size() >= 32000) return 0;
  v.push_back(folder);
  return (t_tavo_path)v.size();
}
} // namespace

std::string folder_of_path(t_tavo_path id) {
  auto &v = paths().folders;
  // Stored folders are not empty, so callers take an empty result as an unknown id.
  if (id < 1 || (size_t)id > v.size()) return {};
  return v[(size_t)id - 1];
}

} // namespace tavo::detail

using namespace tavo::detail;

extern "C" {

t_tavo_path tavo_path_folder_id(const char *folder) {
  std::string f = normal_folder(folder);
  if (f.size() >= TAVO_PATHNAME_CHARS) {
    console_error(format("tavo_path_folder_id: folder name longer than %d characters", TAVO_PATHNAME_CHARS - 1));
    return 0;
  }
  return id_of(f, true);
}

t_tavo_path tavo_path_add_search_folder(const char *folder) {
  t_tavo_path id = tavo_path_folder_id(folder);
  if (!id) return 0;
  auto &s = paths().search;
  if (std::find(s.begin(), s.end(), id) == s.end()) s.push_back(id);
  return id;
}

t_tavo_path path_getapppath(void) {
  path_state &p = paths();
  if (p.app) return p.app;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // A failure is not cached, so the next call tries again. readlink writes no terminator, hence
  // the byte kept free above and the zero set below.
  if (n <= 0) return 0;
  buf[n] = 0;
  std::string exe(buf);
  size_t slash = exe.rfind('/');
  std::string folder = slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
  p.app = tavo_path_folder_id(folder.c_str());
  return p.app;
}

short tavo_path_topathname_size(t_tavo_path path, const char *name, char *pathname, size_t size) {
  if (!pathname || size == 0) return -1;
  std::string folder = folder_of_path(path);
  if (folder.empty()) {
    console_error(format("path_topathname: no folder with id %d", (int)path));
    return -1;
  }
  std::string full = folder + (name ? name : "");
  // The terminator counts too: "/a/" with "b.txt" is 8 characters and needs a size of 9. On
  // failure pathname is left as it was.
  if (full.size() + 1 > size) {
    console_error(format("path_topathname: path name longer than %zu characters", size - 1));
    return -1;
  }
  std::memcpy(pathname, full.c_str(), full.size() + 1);
  return 0;
}

short path_topathname(t_tavo_path path, const char *name, char *pathname) {
  return tavo_path_topathname_size(path, name, pathname, TAVO_PATHNAME_CHARS);
}

short locatefile_extended(char *name, t_tavo_path *outvol, uint32_t *outtype, const uint32_t *typelist,
                          short numtypes) {
  (void)typelist;
  (void)numtypes;
  if (!name) return -1;
  size_t len = strnlen(name, TAVO_PATH_CHARS);
  if (len >= TAVO_PATH_CHARS) {
    console_error(format("locatefile_extended: file name longer than %d characters", TAVO_PATH_CHARS - 1));
    return -1;
  }
  if (len == 0) return -1;
  std::string n(name, len);
  std::string folder;
  std::string base;
  if (n[0] == '/') {
    // An absolute name: its folder gets an id and the name becomes the file's own name.
    if (!is_regular(n)) return -1;
    // "/a/b.txt" splits at position 2 into "/a/" and "b.txt". The file's own name is shorter than
    // the full one, so writing it back over name fits the caller's buffer.
    size_t slash = n.rfind('/');
    folder = n.substr(0, slash + 1);
    base = n.substr(slash + 1);
    t_tavo_path id = tavo_path_folder_id(folder.c_str());
    if (!id) return -1;
    std::memcpy(name, base.c_str(), base.size() + 1);
    if (outvol) *outvol = id;
    if (outtype) *outtype = 0x54455854; // 'TEXT'
    return 0;
  }
  // The first match wins and name is left as given, so a relative name with a subfolder keeps it.
  for (t_tavo_path id : paths().search) {
    std::string full = folder_of_path(id) + n;
    if (full.size() >= TAVO_PATHNAME_CHARS) continue;
    if (!is_regular(full)) continue;
    if (outvol) *outvol = id;
    if (outtype) *outtype = 0x54455854; // 'TEXT'
    return 0;
  }
  return -1;
}

short path_opensysfile(const char *name, t_tavo_path path, t_tavo_file *ref, short perm) {
  if (!ref) return -1;
  *ref = nullptr;
  if (!name) return -1;
  if (strnlen(name, TAVO_PATH_CHARS) >= TAVO_PATH_CHARS) {
    console_error(format("path_opensysfile: file name longer than %d characters", TAVO_PATH_CHARS - 1));
    return -1;
  }
  char full[TAVO_PATHNAME_CHARS];
  if (path_topathname(path, name, full) != 0) return -1;
  int flags = perm == TAVO_READ_PERM ? O_RDONLY : O_RDWR;
  // Without blocking: a FIFO put where the search found a file would hold the
  // open (and the host) until some writer came. Only regular files are opened.
  int fd = ::open(full, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return (short)(errno > 0 && errno < SHRT_MAX ? errno : -1);
  struct stat st {};
  // Tests the open descriptor rather than the path, so the answer holds for the very file that was
  // opened, even if the name has come to mean another one since the search.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    console_error(format("path_opensysfile: %s is not a regular file", full));
    return (short)(dir ? EISDIR : EINVAL);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The hook shares the descriptor, so reading through it would move the position from which the
  // text is read later.
  if (perm == TAVO_READ_PERM)
    if (tavo::file_read_hook hook = g_read_hook.load()) hook(full, fd);
  auto *f = new sysfile{fd};
  *ref = f;
  return 0;
}

t_tavo_err sysfile_readtextfile(t_tavo_file f, t_tavo_handle h, long maxlen, long flags) {
  (void)flags; // the text stays as written: newlines are already native
  if (!f || !h) return TAVO_ERR_GENERIC;
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f->fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TAVO_ERR_GENERIC;
    }
    if (n == 0) break;
    text.append(buf, (size_t)n);
    // A maxlen of 100 still reads up to 65536 bytes at once, then cuts the text to 100. Zero or
    // less means no limit.
    if (maxlen > 0 && (long)text.size() >= maxlen) {
      text.resize((size_t)maxlen);
      break;
    }
  }
  if (text.size() > (size_t)LONG_MAX / 2) return TAVO_ERR_NO_MEMORY;
  // Resizing may move the block, so *h is read after it. Exactly the text's bytes are asked for,
  // with no terminator.
  t_tavo_err err = sysmem_resizehandle(h, (long)text.size());
  if (err) return err;
  if (!text.empty()) std::memcpy(*h, text.data(), text.size());
  return TAVO_ERR_NONE;
}

t_tavo_err sysfile_close(t_tavo_file f) {
  if (!f) return TAVO_ERR_GENERIC;
  ::close(f->fd);
  delete f;
  return TAVO_ERR_NONE;
}

void tavo_script_load_begin(void *o) { tell_load(o, true, false); }
void tavo_script_load_end(void *o, long ran) { tell_load(o, false, ran != 0); }

} // extern "C"

namespace tavo {

file_read_hook set_file_read_hook(file_read_hook hook) { return g_read_hook.exchange(hook); }

script_load_hook set_script_load_hook(script_load_hook hook) {
  // hook is a by-value parameter, so the swap leaves the previous hook in it for the return.
  std::swap(hook, load_hook());
  return hook;
}

t_tavo_path add_search_folder(const std::string &folder) { return tavo_path_add_search_folder(folder.c_str()); }

void remove_search_folder(const std::string &folder) {
  // Looks up without making an id. An unknown folder gives 0, which tavo_path_add_search_folder
  // keeps out of the list, so nothing is removed; a known one keeps its id.
  t_tavo_path id = id_of(normal_folder(folder.c_str()), false);
  auto &s = paths().search;
  s.erase(std::remove(s.begin(), s.end(), id), s.end());
}

} // namespace tavo
