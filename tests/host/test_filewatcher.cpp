// test_filewatcher.cpp: the file watcher: one notification per save, whichever way the file is saved.
#include "support/session.h"
#include "host/zeklib.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// An owner that records every "filechanged" it gets, with the file's text at that moment.
struct owner {
  t_tavo_object ob;
  // The four pointers lead into the fixture. object_alloc hands back raw object memory and runs no
  // C++ constructor, so vectors and strings could not be members here. Owners of one test
  // therefore share the same lists.
  std::vector<std::string> *names;
  std::vector<long> *paths;
  std::vector<std::string> *texts;
  std::string *folder;
};

void *owner_filechanged(owner *x, const char *name, void *path) {
  x->names->push_back(name);
  x->paths->push_back((long)(intptr_t)path);
  // The folder is joined to a relative name without a separator, so it has to end in a slash. A
  // file that can't be opened is recorded as "<gone>", which the delete case expects.
  std::ifstream in(name[0] == '/' ? std::string(name) : *x->folder + name, std::ios::binary);
  x->texts->push_back(in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<gone>");
  return nullptr;
}

t_tavo_class *owner_class() {
  // The class is made on the first call and kept for the whole process, so the tests share one
  // registration.
  static t_tavo_class *c = [] {
    t_tavo_class *k = class_new("watch_owner", nullptr, nullptr, sizeof(owner), nullptr, 0);
    class_addmethod(k, TAVO_METHOD(owner_filechanged), "filechanged", TAVO_PRIVATE, 0);
    return k;
  }();
  return c;
}

class Watcher : public SessionTest {
protected:
  owner *make_owner() {
    auto *x = (owner *)object_alloc(owner_class());
    x->names = &names;
    x->paths = &paths;
    x->texts = &texts;
    x->folder = &folder;
    owners.push_back(x);
    return x;
  }
  void SetUp() override { folder = s.folder(); }
  void TearDown() override {
    // Tests free some of these themselves, hence the live check. Watchers go before the owners
    // they report to.
    for (void *w : watchers)
      if (tavo_object_is_live(w)) freeobject(w);
    for (owner *x : owners)
      if (tavo_object_is_live(x)) freeobject(x);
  }
  void *watch(owner *x, const char *name) {
    void *w = filewatcher_new(&x->ob, s.folder_id(), name);
    if (w) watchers.push_back(w);
    filewatcher_start(w);
    return w;
  }
  // Waits for a first notification, then makes sure no second one follows.
  size_t settle() {
    // The result of the wait is not needed, as the count tells it: 0 when nothing came in time, 2
    // or more when the save was reported again during the extra run.
    s.run_until([&] { return !names.empty(); }, 1000);
    s.run_for(150);
    return names.size();
  }
  // Runs the loop long enough for a wrongly sent notification to arrive.
  size_t quiet() {
    s.run_for(250);
    return names.size();
  }

  std::string folder;
  std::vector<std::string> names;
  std::vector<long> paths;
  std::vector<std::string> texts;
  std::vector<owner *> owners;
  std::vector<void *> watchers;
};

void write_in_place(const std::string &path, const std::string &text) {
  // Opened without O_TRUNC, so the write at offset 0 replaces just the first bytes: NEW over
  // old_text leaves NEW_text.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), (ssize_t)text.size());
  ::close(fd);
}

void truncate_and_write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_and_rename(const std::string &path, const std::string &text) {
  std::string tmp = path + ".tmp~";
  {
    // The inner block closes the stream before the rename, so the text is complete on disk when
    // the file takes its final name.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(std::rename(tmp.c_str(), path.c_str()), 0);
}

// The unused second parameter keeps the signature that the save column of the table calls through.
void remove_file(const std::string &path, const std::string &) { ASSERT_EQ(::unlink(path.c_str()), 0); }

TEST_F(Watcher, EachWayOfSavingGivesOneNotificationAfterTheFileIsComplete) {
  struct row {
    const char *how;
    void (*save)(const std::string &, const std::string &);
    const char *expect_text;
  } rows[] = {
      {"write in place", write_in_place, "NEW_text"},
      {"truncate and write", truncate_and_write, "NEW"},
      {"write a new file and rename it over", write_and_rename, "NEW"},
      {"delete", remove_file, "<gone>"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.how);
    names.clear();
    texts.clear();
    std::string path = s.write_file("w.lua", "old_text");
    owner *x = make_owner();
    void *w = watch(x, "w.lua");
    ASSERT_NE(w, nullptr);
    s.run_pending(0);
    r.save(path, "NEW");
    ASSERT_EQ(settle(), 1u);
    EXPECT_EQ(names[0], "w.lua");
    EXPECT_EQ(paths[0], s.folder_id());
    EXPECT_EQ(texts[0], r.expect_text);
    // Both are freed here so that the next row has one watcher on w.lua; with this one left over,
    // settle would count two notifications.
    freeobject(w);
    freeobject(x);
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Watcher, ABurstOfWritesGivesOneNotificationWithTheLastText) {
  std::string path = s.write_file("burst.lua", "0");
  owner *x = make_owner();
  watch(x, "burst.lua");
  for (int i = 1; i <= 5; i++) {
    // Every write has its own digit and length, from 1000 times 1 to 5000 times 5, so a
    // notification sent too early would show in the recorded text.
    truncate_and_write(path, std::string((size_t)i * 1000, (char)('0' + i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(settle(), 1u);
  EXPECT_EQ(texts[0], std::string(5000, '5'));
}

TEST_F(Watcher, AWriterThatKeepsTheFileOpenIsWaitedFor) {
  std::string path = s.write_file("slow.lua", "");
  owner *x = make_owner();
  watch(x, "slow.lua");
  // Opening with "wb" and the flush below both change the file while it is still held open, which
  // gives the watcher something to report too soon.
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("first half ", f);
  std::fflush(f);
  s.run_for(100); // the writer pauses longer than the settle time, file still open
  EXPECT_TRUE(names.empty());
  std::fputs("second half", f);
  // fclose writes out the second half and ends the writing, so the text read in the callback has
  // to hold both parts.
  std::fclose(f);
  ASSERT_EQ(settle(), 1u);
  EXPECT_EQ(texts[0], "first half second half");
}

TEST_F(Watcher, OnlyTheWatchedFileOfARunningWatcherOfALiveOwnerCounts) {
  s.write_file("a.lua", "a");
  std::string other = s.write_file("b.lua", "b");
  owner *x = make_owner();
  void *w = watch(x, "a.lua");
  truncate_and_write(other, "changed"); // another file in the same folder
  EXPECT_EQ(quiet(), 0u);

  tavo_filewatcher_stop(w);
  truncate_and_write(folder + "a.lua", "while stopped");
  EXPECT_EQ(quiet(), 0u);

  filewatcher_start(w);
  // Expecting exactly one here also proves that the change made while stopped is not delivered
  // late.
  truncate_and_write(folder + "a.lua", "restarted");
  EXPECT_EQ(settle(), 1u);

  // The owner goes first; the watcher must not call into it.
  names.clear();
  // The save comes before the owner is freed and the loop does not run in between, so the change
  // is still undelivered when its receiver goes. The watcher itself stays alive until TearDown.
  truncate_and_write(folder + "a.lua", "owner gone");
  freeobject(x);
  EXPECT_EQ(quiet(), 0u);
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

// A tool that reloads an owner itself takes its changes: the owner's watchers tell it
// nothing while they are taken (other owners still hear theirs), and again once given back.
TEST_F(Watcher, ChangesOfATakenOwnerAreNotReported) {
  std::string path = s.write_file("taken.lua", "0");
  owner *x = make_owner();
  owner *y = make_owner();
  watch(x, "taken.lua");
  watch(y, "taken.lua");
  tavo::take_file_changes(x, true);
  truncate_and_write(path, "1");
  ASSERT_EQ(settle(), 1u) << "y's, not x's";
  EXPECT_EQ(texts[0], "1");
  // With both owners taken the next save has to reach nobody, while the one above still reached y.
  tavo::take_file_changes(y, true);
  names.clear();
  truncate_and_write(path, "2");
  EXPECT_EQ(quiet(), 0u);
  tavo::take_file_changes(x, false);
  truncate_and_write(path, "3");
  ASSERT_EQ(settle(), 1u);
  // texts was not cleared along with names, so "1" is still at the front and the new text is at
  // the back. y is still taken, so this notification is x's.
  EXPECT_EQ(texts.back(), "3");
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Watcher, TwoWatchersOfOneFolderAreIndependent) {
  s.write_file("one.lua", "1");
  s.write_file("sub/two.lua", "2");
  owner *x = make_owner();
  owner *y = make_owner();
  void *wx = watch(x, "one.lua");
  watch(y, "sub/two.lua"); // a name with a folder in it watches that folder
  freeobject(wx);          // x's watcher goes; y's keeps working
  // This change has to go unheard, since the watcher for one.lua is gone. The single notification
  // expected below must therefore be the one for sub/two.lua.
  truncate_and_write(folder + "one.lua", "changed");
  truncate_and_write(folder + "sub/two.lua", "changed");
  ASSERT_EQ(settle(), 1u);
  EXPECT_EQ(names[0], "sub/two.lua");
  EXPECT_EQ(texts[0], "changed");
}

TEST_F(Watcher, AnAbsoluteNameIsWatchedAsItStands) {
  struct row {
    const char *where;
    const char *name; // below the session folder
    bool with_folder_id;
  } rows[] = {
      {"in the folder of the id", "abs.lua", true},
      {"in a folder of its own, without an id", "elsewhere/abs.lua", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.where);
    names.clear();
    texts.clear();
    paths.clear();
    std::string path = s.write_file(r.name, "old");
    owner *x = make_owner();
    // watch() passes the session's folder id whatever the name, so this test makes its watcher
    // directly. An id of 0 is accepted with an absolute path, while BadArgumentsAreRefused expects
    // it to be refused with a relative one.
    void *w = filewatcher_new(&x->ob, r.with_folder_id ? s.folder_id() : 0, path.c_str());
    ASSERT_NE(w, nullptr) << s.console_text();
    // Added by hand because watch() was bypassed; TearDown frees what is in this list.
    watchers.push_back(w);
    filewatcher_start(w);
    truncate_and_write(path, "new");
    ASSERT_EQ(settle(), 1u) << s.console_text();
    EXPECT_EQ(names[0], path) << "reported as given";
    EXPECT_EQ(paths[0], r.with_folder_id ? s.folder_id() : 0);
    EXPECT_EQ(texts[0], "new");
  }
  EXPECT_TRUE(s.errors().empty()) << s.console_text();
}

TEST_F(Watcher, BadArgumentsAreRefused) {
  owner *x = make_owner();
  EXPECT_EQ(filewatcher_new(&x->ob, 0, "a.lua"), nullptr); // no such folder id
  EXPECT_EQ(filewatcher_new(&x->ob, s.folder_id(), ""), nullptr);
  filewatcher_start(x); // not a watcher
  // Three bad calls but two errors: one of them is turned down without a message.
  EXPECT_EQ(s.errors().size(), 2u) << s.console_text();
}

} // namespace
