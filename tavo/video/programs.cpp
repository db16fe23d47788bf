// programs.cpp: the names of the programs drawables are drawn through.
#include "video/programs.h"

#include <map>

namespace tavo {

namespace {
// Made on first use and never deleted, so objects can offer or withdraw names during static
// initialisation and at exit without depending on the order in which other files' statics are
// built or destroyed.
std::map<symbol *, program_provider *> &providers() {
  static auto *m = new std::map<symbol *, program_provider *>;
  return *m;
}
} // namespace

void offer_program(symbol *name, program_provider *p) {
  if (name && p) providers()[name] = p;
}

void withdraw_program(symbol *name, program_provider *p) {
  auto it = providers().find(name);
  if (it != providers().end() && it->second == p) providers().erase(it);
}

program_provider *find_program(symbol *name) {
  auto it = name ? providers().find(name) : providers().end();
  return it == providers().end() ? nullptr : it->second;
}

} // namespace tavo
