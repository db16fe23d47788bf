// xvfb.cpp: see xvfb.h.
#include "support/xvfb.h"

#include <cstdlib>

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// -a picks a free display number, so parallel tests do not meet.
std::string under_xvfb(const std::string &command) { return "xvfb-run -a -s '-screen 0 320x240x24' " + command; }
