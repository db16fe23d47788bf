// out_file.cpp: outputs written to a new file beside the target, renamed over it once whole.
#include "core/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavo {

namespace {

// Where the output finally lands: path itself, or, when path is a symbolic link, the file it
// leads to (the link stays a link). False, with a reason, for anything that is not a regular
// file or a name still to be made: a device, a FIFO, a folder.
bool final_target(const std::string &path, std::string *target, struct stat *existing, bool *exists,
                  std::string *why) {
  *target = path;
  *exists = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) { // a dangling link: its target is a name to be made
      if (errno != ENOENT) {
        *why = std::strerror(errno);
        return false;
      }
      char link[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0) {
        *why = "a link that leads nowhere";
        return false;
      }
      std::string to(link, size_t(n));
      size_t slash = path.rfind('/');
      *target = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
      return true;
    }
    *target = real;
    if (::stat(real, &st) != 0) return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    return false;
  }
  *existing = st;
  *exists = true;
  return true;
}

} // namespace

bool out_target_ok(const std::string &path, std::string *why) {
  std::string target;
  struct stat existing {};
  bool exists = false;
  return final_target(path, &target, &existing, &exists, why);
}

out_file::~out_file() { abandon(); }

bool out_file::open(const std::string &path, const std::string &suffix, std::string *why) {
  abandon();
  struct stat existing {};
  bool exists = false;
  if (!final_target(path, &target_, &existing, &exists, why)) return false;
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX" + suffix;
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemps(name.data(), int(suffix.size()));
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  fd_ = fd;
  temp_ = name.data();
  // The mode a file made by fopen would have, or the one the replaced file had.
  mode_t mode = exists ? (existing.st_mode & 07777) : mode_t(0666);
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  return true;
}

int out_file::release_fd() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void out_file::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool out_file::commit(std::string *why) {
  close_fd();
  if (temp_.empty()) {
    *why = "nothing was written";
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    *why = std::strerror(errno);
    abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void out_file::abandon() {
  close_fd();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

} // namespace tavo
