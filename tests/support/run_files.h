// run_files.h: for tests that run tavo-run: a scratch folder, whole files read back,
// shell-quoted arguments.
#ifndef ZEK_TESTS_RUN_FILES_H
#define ZEK_TESTS_RUN_FILES_H

#include <gtest/gtest.h>

#include <string>

std::string read_file(const std::string &path);
// The text in single quotes for sh.
std::string quote(const std::string &s);
// Occurrences of what in text.
int count_of(const std::string &text, const std::string &what);

// A test with a folder of its own under /tmp, named after tag, removed after the test.
class ScratchDirTest : public ::testing::Test {
protected:
  explicit ScratchDirTest(const char *tag) : tag_(tag) {}
  void SetUp() override;
  void TearDown() override;
  // Writes text to the named file in the folder; its path.
  std::string write(const std::string &name, const std::string &text);
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::string dir_;

private:
  const char *tag_;
};

#endif
