// loader.cpp: externals: "<box name>.so" from the externals folders, opened with dlopen, entered at main.
#include "core/host.h"
#include "core/console.h"
#include "core/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tavo::detail {

namespace {
// Finds the code that registers a box class and runs it, either a setup function held in memory or
// the main of a shared library found in the folder list. One process-wide state holds folders,
// opened libraries, builtins and a stack of names being loaded. load_external tries builtins
// first, then folders, and returns true once the code has run, so its caller must look the class
// up again. The name is pushed before that code runs and popped after, because loading_box_name
// reads the top of the stack.
struct loader_state {
  std::vector<std::string> folders;
  std::map<std::string, void *> loaded; // path -> dlopen handle; never closed
  std::vector<const char *> loading;    // box names whose main runs now
  std::map<std::string, std::function<void()>> builtins;
};

// Allocated on first use and never destroyed, so calls made during static construction or at
// process exit still find it.
loader_state &loader() {
  static auto *l = new loader_state;
  return *l;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder named like a
// library does not.
bool is_file(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "ext" and "ext/" both become "ext/", so adding and removing a folder match whichever way it was
// written.
std::string with_slash(std::string f) {
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}
} // namespace

// Loads can nest when a main asks for another box; the last name pushed is the innermost one.
const char *loading_box_name() { return loader().loading.empty() ? nullptr : loader().loading.back(); }

bool load_external(const char *boxname) {
  loader_state &l = loader();
  std::string name = boxname ? boxname : "";
  // A slash would let the name lead out of the externals folders. A null name has become empty by
  // now and is refused here too.
  if (name.empty() || name.find('/') != std::string::npos || name.size() > 255) {
    console_error(format("newinstance: bad box name \"%s\"", name.c_str()));
    return false;
  }
  // Compares the text, not the pointers. Without this stop, a main that makes its own box before
  // registering it would load itself again without end.
  if (std::find_if(l.loading.begin(), l.loading.end(), [&](const char *n) { return name == n; }) != l.loading.end())
    return false; // asked for itself while loading
  auto builtin = l.builtins.find(name);
  if (builtin != l.builtins.end()) {
    l.loading.push_back(builtin->first.c_str());
    builtin->second();
    l.loading.pop_back();
    return true;
  }
  // Folders are tried in the order they were added, and the first that has the file decides. If
  // a/osc.so exists but fails to open, b/osc.so is not tried.
  for (const std::string &folder : l.folders) {
    std::string path = folder + name + ".so";
    if (!is_file(path)) continue;
    // The library is already open, yet the caller found no class, so its main is not run a second
    // time.
    if (l.loaded.count(path)) {
      console_error(format("newinstance: %s is loaded but registered no box %s", path.c_str(), name.c_str()));
      return false;
    }
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      console_error(format("newinstance: cannot load %s: %s", path.c_str(), dlerror()));
      return false;
    }
    // Recorded before main is looked up, so a library without one is not opened again; the next
    // request stops at the check above.
    l.loaded[path] = h;
    using entry_fn = int (*)(void);
    auto entry = reinterpret_cast<entry_fn>(dlsym(h, "main"));
    if (!entry) {
      console_error(format("newinstance: %s has no entry main", path.c_str()));
      return false;
    }
    // The name stays valid while main runs: setup() names the box class after it.
    l.loading.push_back(name.c_str());
    int rc = entry();
    l.loading.pop_back();
    // A nonzero result is only reported. The class may be registered all the same, and the caller
    // finds out by looking it up.
    if (rc != 0) console_error(format("newinstance: main of %s returned %d", path.c_str(), rc));
    return true;
  }
  console_error(format("newinstance: no external %s.so on the externals path", name.c_str()));
  return false;
}

void offer_builtin(const std::string &boxname, std::function<void()> setup_fn) {
  detail::loader().builtins.insert_or_assign(boxname, std::move(setup_fn));
}

} // namespace tavo::detail

namespace tavo {

void add_externals_folder(const std::string &folder) {
  std::string f = detail::with_slash(folder);
  auto &v = detail::loader().folders;
  if (std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
}

void remove_externals_folder(const std::string &folder) {
  std::string f = detail::with_slash(folder);
  auto &v = detail::loader().folders;
  v.erase(std::remove(v.begin(), v.end(), f), v.end());
}

// Unlike offer_builtin, this runs the setup at once. Registering a name again replaces the stored
// function and runs the new one.
void register_builtin(const std::string &boxname, std::function<void()> setup_fn) {
  auto &l = detail::loader();
  auto it = l.builtins.insert_or_assign(boxname, std::move(setup_fn)).first;
  // Set up now, under the box's name; a later newinstance finds the class registered.
  l.loading.push_back(it->first.c_str());
  it->second();
  l.loading.pop_back();
}

// Only stores the function; load_external runs it when a box of this name is first needed and its
// class is not found.
void offer_builtin(const std::string &boxname, std::function<void()> setup_fn) {
  detail::loader().builtins.insert_or_assign(boxname, std::move(setup_fn));
}

} // namespace tavo
