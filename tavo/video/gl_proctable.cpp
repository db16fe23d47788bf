// gl_proctable.cpp: the GL entry points past OpenGL 1.1 that the plug-in reaches through the host.
#include "host/zek_gl.h"

#include <EGL/egl.h>

namespace {

template <class F> void lookup(F &slot, const char *name) {
  slot = reinterpret_cast<F>(eglGetProcAddress(name));
}

} // namespace

extern "C" TAVO_API t_zek_gl_proctable *_zek_gl_get_proctable(void) {
  // eglGetProcAddress answers for every GL function without a current
  // context (EGL 1.5), so the table is filled on the first request.
  static t_zek_gl_proctable table = [] {
    t_zek_gl_proctable t{};
    lookup(t.glActiveTexture, "glActiveTexture");
    lookup(t.glBlendEquation, "glBlendEquation");
    lookup(t.glBlendColor, "glBlendColor");
    lookup(t.glClientActiveTexture, "glClientActiveTexture");
    lookup(t.glMultiTexCoord4f, "glMultiTexCoord4f");
    return t;
  }();
  return &table;
}
