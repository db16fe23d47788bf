// host.cpp: start-up, atoms from text, boxes made from text.
#include "core/host.h"
#include "core/attributes.h"
#include "core/classes.h"
#include "core/console.h"
#include "core/live.h"
#include "core/start.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavo::detail {
// Sets up the attribute classes once per process. The flag is set before the work, so a call that
// comes back here during set-up returns at once instead of starting over.
void init_core() {
  static bool done = false;
  if (done) return;
  done = true;
  init_attribute_classes();
}
} // namespace tavo::detail

namespace {
using tavo::detail::init_core;

// The library's tables are ready as soon as it is loaded, before any plug-in asks.
struct init_at_load {
  init_at_load() { init_core(); }
} init_at_load_instance;

bool parse_long(const std::string &w, t_tavo_long *out) {
  if (w.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(w.c_str(), &end, 10);
  // strtoll reports overflow through errno, and a leftover character such as the "." in "2.5"
  // refuses the word. Whole numbers outside 32 bits are refused too, so "3000000000" goes on to
  // parse_float and becomes a float.
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (t_tavo_long)v;
  return true;
}

bool parse_float(const std::string &w, double *out) {
  if (w.empty()) return false;
  char c = w[0];
  // strtod alone would also take words like "inf" and "nan"; checking the first character keeps
  // them symbols. "-inf" gets past this and is refused by the isfinite test below.
  if (!(std::isdigit((unsigned char)c) || c == '-' || c == '+' || c == '.')) return false;
  char *end = nullptr;
  double v = std::strtod(w.c_str(), &end);
  if (*end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}
} // namespace

namespace tavo {

void start(const host_options &options) {
  init_core();
  // An empty sink leaves the current one in place, so a later start() without one does not undo an
  // earlier choice.
  if (options.sink) set_console_sink(options.sink);
  for (const std::string &f : options.search_path) add_search_folder(f);
  for (const std::string &f : options.externals) add_externals_folder(f);
}

size_t live_object_count() { return detail::live_count(); }
size_t class_record_count() { return detail::class_count(); }

std::vector<atom> parse_atoms(std::string_view text) {
  std::vector<atom> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace((unsigned char)text[i])) i++;
    if (i >= text.size()) break;
    size_t j = i;
    while (j < text.size() && !std::isspace((unsigned char)text[j])) j++;
    std::string w(text.substr(i, j - i));
    atom a;
    t_tavo_long l;
    double d;
    // Longs are tried first because parse_float would accept "5" as well. "set 5 2.5" gives a
    // symbol, a long and a float.
    if (parse_long(w, &l)) tavo_atom_setlong(&a, l);
    else if (parse_float(w, &d)) tavo_atom_setfloat(&a, d);
    else tavo_atom_setsym(&a, gensym(w.c_str()));
    out.push_back(a);
    i = j;
  }
  return out;
}

std::string atom_to_text(const atom &a) {
  switch (a.type) {
  case TAVO_LONG: return std::to_string(a.value.as_long);
  // %g drops a zero fraction: 2.0 becomes "2", which parse_atoms would read back as a long.
  case TAVO_FLOAT: return detail::format("%g", (double)a.value.as_float);
  case TAVO_SYM: return a.value.as_sym ? a.value.as_sym->name : "";
  case TAVO_OBJ: return detail::format("<object %p>", (void *)a.value.as_obj);
  default: return "<nothing>";
  }
}

std::string atoms_to_text(const std::vector<atom> &atoms) {
  std::string out;
  for (const atom &a : atoms) {
    if (!out.empty()) out += ' ';
    out += atom_to_text(a);
  }
  return out;
}

void *make_box(symbol *name, const std::vector<atom> &args) {
  // Static initialisers in other files may run before this file's, so a box made from one still
  // finds the core ready.
  init_core();
  if (!name || !*name->name) return nullptr;
  // newinstance takes the count as a short, and 32767 is the largest it holds.
  if (args.size() > 32767) {
    detail::console_error("make_box: too many arguments");
    return nullptr;
  }
  std::vector<atom> copy = args; // a constructor may write into its arguments
  void *box = newinstance(name, (short)copy.size(), copy.empty() ? nullptr : copy.data());
  if (box && !tavo_object_is_live(box)) {
    detail::console_error(detail::format("make_box: %s returned something that is not a host object", name->name));
    return nullptr;
  }
  return box;
}

void *make_box(std::string_view text) {
  std::vector<atom> atoms = parse_atoms(text);
  if (atoms.empty() || atoms[0].type != TAVO_SYM) {
    detail::console_error(detail::format("make_box: \"%.*s\" does not start with a box name", (int)text.size(),
                                         text.data()));
    return nullptr;
  }
  symbol *name = atoms[0].value.as_sym;
  // The name goes, so the constructor sees only the arguments.
  atoms.erase(atoms.begin());
  return make_box(name, atoms);
}

bool free_box(void *box) { return detail::free_instance(box, "free_box") == TAVO_ERR_NONE; }

} // namespace tavo
