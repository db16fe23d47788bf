// run_files.cpp: reading back what tavo-run wrote.
#include "support/run_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

// Reads whole files back, quotes shell arguments, counts matches and gives each test a scratch
// folder; a file that cannot be opened reads as "".
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string quote(const std::string &s) {
  std::string q = "'";
  // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  // Moves on by one character, so overlaps count: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void ScratchDirTest::SetUp() {
  std::string tmpl = std::string("/tmp/") + tag_ + "-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
}

void ScratchDirTest::TearDown() { std::system(("rm -rf " + quote(dir_)).c_str()); }

std::string ScratchDirTest::write(const std::string &name, const std::string &text) {
  std::string p = path(name);
  std::ofstream(p) << text;
  return p;
}
