// gl_test_context.cpp: the tests' surfaceless EGL context and its framebuffer object.
#include "support/gl_test_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// Builds one OpenGL context without a window and lets tests draw into a framebuffer object
// instead. The first request runs the whole set-up and keeps its outcome in a shared static
// record; later requests reuse that outcome and make the context current again only when another
// has taken its place. Set-up follows a fixed order of display, context, make-current, entry
// points, framebuffer, because the GL calls need a current context. The reset between tests works
// from the same record and does nothing unless set-up succeeded.
struct framebuffer_procs {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
};

// tried with ready still false means set-up failed: error then holds the reason, which later
// requests report again without a second attempt.
struct test_context {
  bool tried = false;
  bool ready = false;
  std::string error;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0;
  framebuffer_procs fb{};
};

test_context &the_context() {
  static test_context ctx;
  return ctx;
}

template <class F> bool load(F &slot, const char *name) {
  slot = reinterpret_cast<F>(eglGetProcAddress(name));
  return slot != nullptr;
}

// Returns false so that create can record the reason and leave in one statement.
bool fail(test_context &ctx, const std::string &why) {
  ctx.error = why;
  return false;
}

bool create(test_context &ctx) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return fail(ctx, "eglGetPlatformDisplayEXT is missing");
  ctx.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (ctx.display == EGL_NO_DISPLAY) return fail(ctx, "no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(ctx.display, &major, &minor)) return fail(ctx, "eglInitialize failed");
  // EGL's current API starts as OpenGL ES, so without this call eglCreateContext would not make a
  // desktop context.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(ctx, "desktop OpenGL is not available through EGL");

  // Surfaceless configs have no window bit, the default surface type.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so the count has to be checked as well as the
  // result.
  if (!eglChooseConfig(ctx.display, config_attribs, &config, 1, &count) || count < 1)
    return fail(ctx, "no EGL config for desktop OpenGL");
  const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  ctx.context = eglCreateContext(ctx.display, config, EGL_NO_CONTEXT, context_attribs);
  if (ctx.context == EGL_NO_CONTEXT) return fail(ctx, "no compatibility-profile context");
  if (!eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx.context))
    return fail(ctx, "eglMakeCurrent without a surface failed");

  framebuffer_procs &fb = ctx.fb;
  if (!load(fb.gen_framebuffers, "glGenFramebuffers") || !load(fb.bind_framebuffer, "glBindFramebuffer") ||
      !load(fb.gen_renderbuffers, "glGenRenderbuffers") || !load(fb.bind_renderbuffer, "glBindRenderbuffer") ||
      !load(fb.renderbuffer_storage, "glRenderbufferStorage") ||
      !load(fb.framebuffer_renderbuffer, "glFramebufferRenderbuffer") ||
      !load(fb.check_framebuffer_status, "glCheckFramebufferStatus"))
    return fail(ctx, "framebuffer object entry points are missing");

  GLuint renderbuffers[2];
  fb.gen_renderbuffers(2, renderbuffers);
  fb.bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  fb.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  fb.bind_renderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  // Depth and stencil share this one packed renderbuffer, which is why it is attached below at the
  // combined depth-stencil point.
  fb.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  fb.gen_framebuffers(1, &ctx.framebuffer);
  fb.bind_framebuffer(GL_FRAMEBUFFER, ctx.framebuffer);
  fb.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
  fb.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
  if (fb.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail(ctx, "the test framebuffer is incomplete");
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // The initial viewport takes its size from the surface; with no surface it would be empty and
  // nothing would be drawn.
  glViewport(0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  return true;
}

} // namespace

bool make_gl_test_context_current(std::string *why) {
  test_context &ctx = the_context();
  if (!ctx.tried) {
    ctx.tried = true;
    ctx.ready = create(ctx);
  }
  // After a successful set-up this switches back only if some other context is current. After a
  // failed one it is skipped, and the stored error is handed out below.
  if (ctx.ready && eglGetCurrentContext() != ctx.context &&
      !eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx.context)) {
    if (why) *why = "eglMakeCurrent failed";
    return false;
  }
  if (!ctx.ready && why) *why = ctx.error;
  return ctx.ready;
}

// Acts on whatever context is current on the calling thread, so make_gl_test_context_current has
// to come first.
void reset_gl_test_state() {
  test_context &ctx = the_context();
  if (!ctx.ready) return;
  ctx.fb.bind_framebuffer(GL_FRAMEBUFFER, ctx.framebuffer);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, GL_TEST_WIDTH, GL_TEST_HEIGHT);
  // GL_MODELVIEW comes last so that the matrix mode is also left at OpenGL's default.
  const GLenum modes[] = {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW};
  for (GLenum mode : modes) {
    glMatrixMode(mode);
    glLoadIdentity();
  }
  // Each glGetError call clears one recorded error, so several may have to be read. The limit of
  // 32 ends the loop if an error is reported on every call.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
  }
}
