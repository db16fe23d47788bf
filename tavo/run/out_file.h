// out_file.h: an output file written whole or not at all.
//
// What the runner writes (a PNG, a video) goes to a new file beside its target and is renamed
// over it only once complete: a failed write leaves the old file as it was, and the only path
// ever removed is the new one.
#ifndef TAVO_RUN_OUT_FILE_H
#define TAVO_RUN_OUT_FILE_H

#include <string>

namespace tavo::run {

// False, with the reason, when path names something an output must not replace: a device, a
// FIFO or a folder (also behind a symbolic link). A name still to be made is fine.
bool out_target_ok(const std::string &path, std::string *why);

class out_file {
public:
  out_file() = default;
  ~out_file(); // an output never committed is removed
  out_file(const out_file &) = delete;
  out_file &operator=(const out_file &) = delete;

  // Makes the new file for path (a symbolic link's target is replaced, the link stays), with
  // the mode the replaced file had, or a new file's; its name ends in suffix (".mp4": a
  // library that goes by the name's extension still sees it). False with a reason.
  bool open(const std::string &path, const std::string &suffix, std::string *why);
  int fd() const { return fd_; }                   // open until released or closed
  const std::string &name() const { return temp_; } // the new file's path
  // The descriptor now belongs to the caller (fdopen), or is closed here.
  int release_fd();
  void close_fd();
  // Renames the new file over the target; false with a reason (and the new file removed).
  bool commit(std::string *why);
  // Removes the new file.
  void abandon();

private:
  int fd_ = -1;
  std::string temp_, target_;
};

} // namespace tavo::run

#endif
