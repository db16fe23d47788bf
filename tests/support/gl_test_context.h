// gl_test_context.h: a headless OpenGL context for tests that call OpenGL directly.
//
// One per process, made on first use and kept current on the calling thread: Mesa's
// surfaceless EGL platform, desktop OpenGL compatibility profile (fixed function included),
// drawing into a framebuffer object of GL_TEST_WIDTH x GL_TEST_HEIGHT RGBA8 colour with
// 24-bit depth and 8-bit stencil. The display is never terminated: Mesa unloads its driver
// on eglTerminate, leaving allocations a leak checker cannot name.
#ifndef ZEK_TESTS_GL_TEST_CONTEXT_H
#define ZEK_TESTS_GL_TEST_CONTEXT_H

#include <string>

constexpr int GL_TEST_WIDTH = 64;
constexpr int GL_TEST_HEIGHT = 64;

// Makes the context current (making it the first time) with its framebuffer bound for
// drawing and reading. Returns false, and the reason in *why, when no context can be had.
bool make_gl_test_context_current(std::string *why = nullptr);

// Puts the state tests lean on back to OpenGL's defaults: identity matrices, a full
// viewport, framebuffer bound, no pending OpenGL error.
void reset_gl_test_state();

#endif
