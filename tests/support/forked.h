// forked.h: runs test jobs each in a forked child, so that a crash or a stall names its job.
#ifndef ZEK_TESTS_FORKED_H
#define ZEK_TESTS_FORKED_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// Runs job(i, fd) for i = 0 .. count-1, each in its own child process, a few
// at a time. The child exits with what job returns (through exit(), so the leak
// checker runs in the child too); what job writes to fd is its report. A child
// that crashes, runs past limit or exits non-zero is a test failure, shown as
// name(i) and the report.
void run_forked(size_t count, const std::function<int(size_t index, int fd)> &job,
                const std::function<std::string(size_t index)> &name, std::chrono::seconds limit);

#endif
