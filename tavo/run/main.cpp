// main.cpp: tavo-run, the command line front of the host: one script box, one render context.
#include "core/host.h"
#include "run/options.h"
#include "run/patch_file.h"
#include "run/patch_run.h"
#include "run/png.h"
#include "run/replay.h"
#include "run/session.h"

#include <malloc.h>

#include <cstdio>
#include <string>

// The software rasterizer's threads take and free large blocks every frame; with glibc's
// defaults those go back to the system after each frame and come back as fresh pages, each
// a fault (a third of a busy frame's time). Kept in the process instead, they are reused.
static void keep_freed_memory(void) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc takes; above it, mapped anyway
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

int main(int argc, char **argv) {
  keep_freed_memory();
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
  if (tavo::run::is_patch_name(opts.script)) return tavo::run::run_patch(opts);
  if (opts.replay.empty()) return tavo::run::run_session(opts);
  tavo::run::recording rec;
  if (!tavo::run::read_recording(opts.replay, &rec, &why) || !tavo::run::check_range(opts, rec.frames, &why)) {
    std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
    return 2;
  }
  tavo::run::replay_player player(std::move(rec));
  if (!player.prepare(&opts, &why)) {
    std::fprintf(stderr, "tavo-run: %s\n", why.c_str());
    return 2;
  }
  return tavo::run::run_session(opts, &player);
}

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds: the leak checker's record of dynamic TLS blocks goes
// wrong in this process (its many libraries, LuaJIT's unwinding) and it then
// crashes at exit; it is told not to track them. It still checks for leaks.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
