// main.cpp: tavo-run, the command line front of the host: one script box, one render context.
#include "core/host.h"
#include "run/options.h"
#include "run/png.h"
#include "run/session.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  tavo::run::options opts;
  std::string why;
  if (!tavo::run::parse_options(argc, argv, &opts, &why)) {
    std::fprintf(stderr, "tavo-run: %s\nTry 'tavo-run --help'.\n", why.c_str());
    return 2;
  }
  if (opts.help) {
    std::fputs(tavo::run::usage_text(), stdout);
    return 0;
  }
  return tavo::run::run_session(opts);
}
