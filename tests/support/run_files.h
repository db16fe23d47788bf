// run_files.h: for tests that run tavo-run: whole files read back, shell-quoted arguments.
#ifndef ZEK_TESTS_RUN_FILES_H
#define ZEK_TESTS_RUN_FILES_H

#include <string>

std::string read_file(const std::string &path);
// The text in single quotes for sh.
std::string quote(const std::string &s);
// Occurrences of what in text.
int count_of(const std::string &text, const std::string &what);

#endif
