// reads.h: the files a load reads, as they were opened.
//
// Lua's loaders (require, dofile, io.open) open files with fopen, and the host's
// file functions (the script, importfile) with path_opensysfile. The runner stands
// in front of fopen and hears the host's opens, so while a thread records, every
// regular file it opens for reading is noted with what it was at that moment.
#ifndef TAVO_RUN_READS_H
#define TAVO_RUN_READS_H

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::run {

struct file_read {
  std::string name; // absolute, as it was opened (not through symbolic links)
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified_ns = 0;
  int64_t size = 0;
  // What it held when it was opened, while keep_read_texts is on (and it is not too large).
  bool has_text = false;
  std::string text;
  // Whether the file at that name is still the one that was read.
  bool same_as(const struct stat &now) const;
};

// Whether the reads recorded keep each file's text (a recording of the run needs them).
void keep_read_texts(bool on);

// Starts recording the reads of this thread (a recording in progress starts over).
void begin_reads();
// Stops, and gives the files read since begin_reads, each once, in the order first read.
std::vector<file_read> end_reads();

// From now on a file opened for reading with fopen whose full name (a relative name taken
// from cwd) is one of files is opened at root followed by that name instead: a replay's
// script finds its recorded texts wherever it names them. An empty root ends it.
void redirect_reads(const std::string &root, const std::string &cwd, const std::vector<std::string> &files);

// Files this process writes itself (a script's io.open(name, "w") ... close) once noting has
// begun: each one's state when it was closed is kept, the latest few hundred, so that a
// change that is the process's own write is told from a user's save. Off until begun.
void note_own_writes();
// Whether the file as it is now (its stat) is as this process last closed it after writing,
// or is open for writing here.
bool written_here(const struct stat &now);

// While one lives, this thread's reads go unrecorded: the runner reading files for itself.
class unrecorded_reads {
public:
  unrecorded_reads();
  ~unrecorded_reads();
  unrecorded_reads(const unrecorded_reads &) = delete;
  unrecorded_reads &operator=(const unrecorded_reads &) = delete;
};

} // namespace tavo::run

#endif
