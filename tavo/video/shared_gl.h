// shared_gl.h: GL calls outside a render pass, in the group of contexts that share objects.
#ifndef TAVO_VIDEO_SHARED_GL_H
#define TAVO_VIDEO_SHARED_GL_H

#include "video/render_context.h"
#include "video/render_egl.h"

namespace tavo {

// Makes some context of the shared group current for a moment and puts back what was.
// (The GL objects of every context are shared with the root context, so a texture,
// buffer or program made this way serves them all.)
class shared_gl {
public:
  shared_gl() : previous_(eglGetCurrentContext()) {
    GlDisplay *d = GlDisplay::get();
    if (!d) return;
    // A render context that is current already shares with the others: use it as it is.
    ok_ = (previous_ != EGL_NO_CONTEXT && RenderContext::with_gl(previous_)) || d->make_root_current();
  }
  ~shared_gl() {
    GlDisplay *d = GlDisplay::get();
    if (!d || eglGetCurrentContext() == previous_) return;
    if (previous_ == EGL_NO_CONTEXT) d->release_current();
    else d->make_current(previous_);
  }
  shared_gl(const shared_gl &) = delete;
  shared_gl &operator=(const shared_gl &) = delete;
  bool ok() const { return ok_; }

private:
  EGLContext previous_;
  bool ok_ = false;
};

} // namespace tavo

#endif
