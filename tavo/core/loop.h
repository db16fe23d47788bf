// loop.h: the host's main loop: deferred work and file-descriptor sources.
#ifndef TAVO_CORE_LOOP_H
#define TAVO_CORE_LOOP_H

#include <cstdint>
#include <functional>

namespace tavo::detail {

void defer_call(void *o, std::function<void()> fn); // runs later if o is still live
int loop_run_deferred();
struct fd_source {
  int fd;
  std::function<void()> on_ready;       // fd readable
  std::function<int64_t()> next_due_ms; // monotonic ms of next due work, or -1
  std::function<int()> run_due;         // runs what is due, returns count
};
void loop_add_source(fd_source *src);
void loop_remove_source(fd_source *src);
int64_t now_ms();

} // namespace tavo::detail

#endif
