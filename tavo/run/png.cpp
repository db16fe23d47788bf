// png.cpp: writing RGBA8 frames as PNG files with libpng.
#include "run/png.h"

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavo::run {

namespace {

// libpng reports with longjmp; nothing with a destructor may live in the
// frame that calls setjmp, so the writing happens in this plain function.
bool write_rows(FILE *f, int width, int height, const uint8_t *rgba, char *why, size_t why_size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(why, why_size, "libpng has no memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::snprintf(why, why_size, "libpng failed to write");
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Where the frame finally lands: path itself, or, when path is a symbolic link, the file it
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

bool png_target_ok(const std::string &path, std::string *why) {
  std::string target;
  struct stat existing {};
  bool exists = false;
  return final_target(path, &target, &existing, &exists, why);
}

bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
               std::string *why) {
  if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4) {
    *why = "no frame to write";
    return false;
  }
  std::string target;
  struct stat existing {};
  bool exists = false;
  if (!final_target(path, &target, &existing, &exists, why)) return false;
  // The frame goes to a new file beside the target, renamed over it once whole: a failed
  // write leaves the old file as it was, and the only path ever removed is this one.
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  temp = name.data();
  // The mode a file made by fopen would have, or the one the replaced file had.
  mode_t mode = exists ? (existing.st_mode & 07777) : mode_t(0666);
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    *why = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  char reason[128] = "";
  bool ok = write_rows(f, width, height, rgba.data(), reason, sizeof reason);
  if (ok && std::fflush(f) != 0) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    *why = reason;
    ::unlink(temp.c_str());
  }
  return ok;
}

} // namespace tavo::run
