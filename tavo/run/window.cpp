// window.cpp: live mode of tavo-run: the context shown in a GLFW window, rendered continuously.
#include "run/session.h"

#include "core/host.h"
#include "video/render_context.h"

#ifdef TAVO_HAVE_GLFW
#include <GLFW/glfw3.h>
#endif

namespace tavo::run {

#ifndef TAVO_HAVE_GLFW
bool run_window(session_state &, std::string *why) {
  *why = "this tavo-run was built without GLFW: no --window";
  return false;
}
#else
bool run_window(session_state &, std::string *why) {
  *why = "--window is not ready yet";
  return false;
}
#endif

} // namespace tavo::run
