/* egl_context.h: the peers' drawing target, the same for each: Mesa's surfaceless EGL
 * platform, a 512 x 512 RGBA8 pbuffer, a desktop OpenGL compatibility context current. */
#ifndef ZEK_PEERS_EGL_CONTEXT_H
#define ZEK_PEERS_EGL_CONTEXT_H

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>

/* Opens a display, picks a configuration, then creates a surface and a context and makes them
   current on the calling thread, so a peer calls this before its first GL call; the handles are
   locals that nothing here releases. */
enum { PEER_SIZE = 512 };

/* 0 when the context is current; else prints why and returns 1. */
static inline int peer_make_context(void) {
  /* An extension entry point, so it is looked up at run time; a null result becomes EGL_NO_DISPLAY
     and takes the same error path as a failed eglInitialize. */
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_display =
      (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
  EGLDisplay dpy = get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL)
                               : EGL_NO_DISPLAY;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, NULL, NULL)) {
    fprintf(stderr, "no surfaceless EGL display\n");
    return 1;
  }
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                   EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                   EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  /* eglChooseConfig can succeed with zero matches, hence the test of n. The API must be bound
     before eglCreateContext, since EGL otherwise defaults to OpenGL ES. */
  if (!eglChooseConfig(dpy, config_attribs, &config, 1, &n) || n < 1 || !eglBindAPI(EGL_OPENGL_API)) {
    fprintf(stderr, "no pbuffer configuration for desktop OpenGL\n");
    return 1;
  }
  const EGLint surface_attribs[] = {EGL_WIDTH, PEER_SIZE, EGL_HEIGHT, PEER_SIZE, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(dpy, config, surface_attribs);
  const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
  EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attribs);
  /* Either creation may have failed above; both are tested before eglMakeCurrent uses them. */
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, surface, surface, context)) {
    fprintf(stderr, "no OpenGL context\n");
    return 1;
  }
  return 0;
}

#endif
