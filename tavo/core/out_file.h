// out_file.h: an output file written whole or not at all.
//
// What the host and the runner write (a picture, a PNG frame, a video) goes to a new file beside its target and is renamed
// over it only once complete: a failed write leaves the old file as it was, and the only path
// ever removed is the new one.
#ifndef TAVO_CORE_OUT_FILE_H
#define TAVO_CORE_OUT_FILE_H

#include "host/tavo.h"

#include <string>

namespace tavo {

// False, with the reason, when path names something an output must not replace: a device, a
// FIFO or a folder (also behind a symbolic link). A name still to be made is fine.
TAVO_API bool out_target_ok(const std::string &path, std::string *why);

class out_file {
public:
  out_file() = default;
  TAVO_API ~out_file(); // an output never committed is removed
  out_file(const out_file &) = delete;
  out_file &operator=(const out_file &) = delete;

  // Makes the new file for path (a symbolic link's target is replaced, the link stays), with
  // the mode the replaced file had, or a new file's; its name ends in suffix (".mp4": a
  // library that goes by the name's extension still sees it). False with a reason.
  TAVO_API bool open(const std::string &path, const std::string &suffix, std::string *why);
  int fd() const { return fd_; }                    // open until released or closed
  const std::string &name() const { return temp_; } // the new file's path
  // The descriptor now belongs to the caller (fdopen), or is closed here.
  TAVO_API int release_fd();
  TAVO_API void close_fd();
  // Renames the new file over the target; false with a reason (and the new file removed).
  TAVO_API bool commit(std::string *why);
  // Removes the new file.
  TAVO_API void abandon();

private:
  int fd_ = -1;
  std::string temp_, target_;
};

} // namespace tavo

#endif
