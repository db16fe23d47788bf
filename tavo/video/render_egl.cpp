// render_egl.cpp: opening the surfaceless EGL display and making contexts on it.
#include "video/render_egl.h"

#include <EGL/eglext.h>

#include <vector>

namespace tavo {

namespace {

// Opens the process's EGL display on first use, chooses one config, and creates, switches and
// destroys the OpenGL contexts that use it. GlDisplay::get runs open, which picks the X11 or the
// surfaceless platform and then makes the root context; contexts made later share objects with
// that root. The X11 settings kept here are read while opening, so they have to be stored before
// the first get. A failure leaves its reason in the string here, and a later success does not
// clear it.
std::string g_error;
void *g_x11_display = nullptr;
int g_x11_visual = 0;

const char *egl_error_name(EGLint code) {
  switch (code) {
  case EGL_SUCCESS: return "EGL_SUCCESS";
  case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
  case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
  case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
  case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
  case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
  case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
  case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
  case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
  case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
  default: return "EGL error";
  }
}

// eglGetError reports on this thread's latest EGL call, so this must run directly after the call
// that failed. The text comes out as, say, "eglInitialize failed (EGL_BAD_ALLOC)".
void set_error(const char *what) {
  g_error = std::string(what) + " (" + egl_error_name(eglGetError()) + ")";
}

} // namespace

const std::string &GlDisplay::last_error() { return g_error; }

void GlDisplay::use_x11_display(void *x11_display, int visual_id) {
  g_x11_display = x11_display;
  g_x11_visual = visual_id;
}

// Window surfaces need a config of the window's visual; the contexts' own
// buffers are framebuffer objects, so colour depth here does not matter.
bool GlDisplay::choose_x11_config() {
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                            EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLint count = 0;
  // With a null array the call only counts the matches. It can succeed with none, so the count is
  // tested as well.
  if (!eglChooseConfig(display_, attribs, nullptr, 0, &count) || count < 1) {
    set_error("no EGL config for desktop OpenGL in a window");
    return false;
  }
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglChooseConfig(display_, attribs, configs.data(), count, &count);
  // The first match stands in when no config has the wanted visual, so opening still succeeds.
  config_ = configs[0];
  for (EGLConfig c : configs) {
    EGLint visual = 0;
    if (eglGetConfigAttrib(display_, c, EGL_NATIVE_VISUAL_ID, &visual) && visual == g_x11_visual) {
      config_ = c;
      break;
    }
  }
  return true;
}

GlDisplay *GlDisplay::get() {
  // Opened once; a failed attempt is not retried, so callers see one reason.
  static GlDisplay *display = [] {
    auto *d = new GlDisplay();
    if (d->open()) return d;
    delete d;
    return static_cast<GlDisplay *>(nullptr);
  }();
  return display;
}

bool GlDisplay::open() {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) {
    // Set directly, without set_error: no EGL error code belongs to a missing entry point.
    g_error = "EGL has no eglGetPlatformDisplayEXT";
    return false;
  }
  if (g_x11_display)
    display_ = get_platform_display(EGL_PLATFORM_X11_EXT, g_x11_display, nullptr);
  else
    display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY) {
    set_error(g_x11_display ? "no EGL display on X11" : "no surfaceless EGL display");
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display_, &major, &minor)) {
    set_error("eglInitialize failed");
    display_ = EGL_NO_DISPLAY;
    return false;
  }
  // The bound API is per thread and starts as OpenGL ES, so desktop OpenGL has to be bound before
  // the first eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    set_error("EGL cannot bind desktop OpenGL");
    return false;
  }
  // The colour, depth and stencil of the framebuffer objects are chosen there;
  // the config only has to admit a desktop GL context.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                                   EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE,
                                   8, EGL_ALPHA_SIZE, 8,
                                   EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE,
                                   8, EGL_NONE};
  EGLint count = 0;
  if (g_x11_display) {
    if (!choose_x11_config()) return false;
  } else if (!eglChooseConfig(display_, config_attribs, &config_, 1, &count) || count < 1) {
    set_error("no EGL config for desktop OpenGL");
    return false;
  }
  // root_ is still EGL_NO_CONTEXT inside this call, so the root shares with nothing; later calls
  // pass it as the context to share with.
  root_ = create_context();
  if (root_ == EGL_NO_CONTEXT) return false;
  return true;
}

EGLContext GlDisplay::create_context() {
  const EGLint attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(display_, config_, root_, attribs);
  if (ctx == EGL_NO_CONTEXT) set_error("cannot make an OpenGL compatibility context");
  return ctx;
}

void GlDisplay::destroy_context(EGLContext ctx) {
  if (ctx == EGL_NO_CONTEXT) return;
  // EGL puts off destroying a context while it is current, so another one, or none, is made
  // current first.
  if (eglGetCurrentContext() == ctx) {
    // Leave GL calls somewhere harmless rather than nowhere.
    if (root_ != EGL_NO_CONTEXT && ctx != root_)
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, root_);
    else
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tracked_ = eglGetCurrentContext();
  }
  // tracked_ can still name ctx when other code has made its own context current; left alone,
  // tracked_current would hand out a destroyed handle.
  if (tracked_ == ctx) tracked_ = EGL_NO_CONTEXT;
  eglDestroyContext(display_, ctx);
}

void GlDisplay::release_current() {
  if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  tracked_ = EGL_NO_CONTEXT;
}

bool GlDisplay::make_current(EGLContext ctx) {
  // EGL is asked rather than tracked_, because other code may have switched contexts since;
  // trusting tracked_ could send GL calls to the wrong context.
  if (eglGetCurrentContext() == ctx && eglGetCurrentDisplay() == display_) {
    tracked_ = ctx;
    return true;
  }
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    set_error("eglMakeCurrent failed");
    tracked_ = eglGetCurrentContext();
    return false;
  }
  tracked_ = ctx;
  return true;
}

} // namespace tavo
