// xvfb.h: running a command on a virtual X display of its own, for the window tests.
#ifndef ZEK_TESTS_XVFB_H
#define ZEK_TESTS_XVFB_H

#include <string>

// True when xvfb-run is installed (tests that need a display skip otherwise).
bool have_xvfb();
// A shell command that runs command (shell text) on a new display, 320x240 at 24 bits.
std::string under_xvfb(const std::string &command);

#endif
