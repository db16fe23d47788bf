// forked.cpp: test jobs in forked children, a few at a time, with a time limit each.
#include "support/forked.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Keeps a small pool of forked children, each tied to its parent by a pipe that carries its
// report. One loop in the parent fills free places, then polls the running children: it reads
// their pipes, reaps those that ended and stops those past the limit. A bad end becomes a test
// failure with the report collected so far. The loop ends when no job is waiting and no child is
// running.
struct running_child {
  pid_t pid;
  int fd;
  size_t index;
  std::chrono::steady_clock::time_point started;
  std::string report;
};

// Returns at end of file and also when the pipe is empty for now; the second needs the
// non-blocking read end set in run_forked.
void drain(running_child &c) {
  char buf[4096];
  ssize_t n;
  while ((n = read(c.fd, buf, sizeof buf)) > 0) c.report.append(buf, (size_t)n);
}

} // namespace

void run_forked(size_t count, const std::function<int(size_t, int)> &job,
                const std::function<std::string(size_t)> &name, std::chrono::seconds limit) {
  // hardware_concurrency() may give 0 when the count is unknown, which still yields 2 here; 16
  // cores yield 8.
  const unsigned parallel = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<running_child> running;
  size_t next = 0;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < parallel) {
      int pipe_fds[2];
      ASSERT_EQ(pipe(pipe_fds), 0);
      // Text still buffered at the fork would be copied into the child and printed again by its
      // exit().
      fflush(stdout);
      fflush(stderr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(pipe_fds[0]);
        int status = job(next, pipe_fds[1]);
        close(pipe_fds[1]);
        exit(status); // exit, not _exit: the leak checker runs in the child too
      }
      // The read end sees end of file only once the write ends are closed, the parent's copy
      // included.
      close(pipe_fds[1]);
      fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
      running.push_back({pid, pipe_fds[0], next, std::chrono::steady_clock::now(), ""});
      next++;
    }
    for (size_t i = 0; i < running.size();) {
      running_child &c = running[i];
      drain(c); // a long report must not block the child on a full pipe
      int status = 0;
      pid_t done = waitpid(c.pid, &status, WNOHANG);
      bool stalled = !done && std::chrono::steady_clock::now() - c.started > limit;
      if (stalled) { // abort first, so that the child can say where it is stuck
        // The child gets up to 100 waits of 10 ms, about 1 s, to end after the abort; the other
        // children are not polled meanwhile.
        kill(c.pid, SIGABRT);
        for (int tries = 0; tries < 100 && !waitpid(c.pid, &status, WNOHANG); tries++)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
      }
      if (done || stalled) {
        // The child may have written more between the first drain and its end, so the pipe is read
        // once more before it is closed.
        drain(c);
        close(c.fd);
        std::string what = name(c.index);
        if (stalled)
          ADD_FAILURE() << what << ": stalled for " << limit.count() << " s\n"
                        << c.report;
        else if (WIFSIGNALED(status))
          ADD_FAILURE() << what << ": crashed with signal " << WTERMSIG(status) << "\n"
                        << c.report;
        else if (WEXITSTATUS(status) != 0)
          ADD_FAILURE() << what << " (exit " << WEXITSTATUS(status) << "):\n"
                        << c.report;
        // Erasing moves the next child into place i, so i stays; c must not be used after this.
        running.erase(running.begin() + (long)i);
      } else {
        i++;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
