#!/usr/bin/python3
"""scene.py: the scene in Python with PyOpenGL, on the same kind of EGL context as the other
peers (surfaceless Mesa, 512 x 512 pbuffer, compatibility profile).
Usage: /usr/bin/python3 scene.py [side] [frames]  (Debian's python3-opengl)"""
import ctypes
import os
import sys
import time

os.environ.setdefault("PYOPENGL_PLATFORM", "egl")

import OpenGL  # noqa: E402
from OpenGL import EGL  # noqa: E402

# PyOpenGL at its fastest: no glGetError after every call (this project's binding makes none
# either), no logging. Set after EGL is imported, whose module needs its error checker.
OpenGL.ERROR_CHECKING = False
OpenGL.ERROR_LOGGING = False

from OpenGL.GL import (GL_COLOR_BUFFER_BIT, GL_TRIANGLES, glBegin, glClear, glColor3d,  # noqa: E402
                       glEnd, glFinish, glVertex3d)

SIZE = 512
PAIRS = 30000
EGL_PLATFORM_SURFACELESS_MESA = 0x31DD


def make_context():
    get_display = EGL.eglGetProcAddress(b"eglGetPlatformDisplayEXT")
    if not get_display:
        sys.exit("no eglGetPlatformDisplayEXT")
    proto = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p)
    dpy = proto(ctypes.cast(get_display, ctypes.c_void_p).value)(EGL_PLATFORM_SURFACELESS_MESA, None, None)
    dpy = ctypes.cast(dpy, EGL.EGLDisplay)
    major, minor = EGL.EGLint(), EGL.EGLint()
    if not EGL.eglInitialize(dpy, ctypes.pointer(major), ctypes.pointer(minor)):
        sys.exit("no surfaceless EGL display")
    attribs = [EGL.EGL_SURFACE_TYPE, EGL.EGL_PBUFFER_BIT, EGL.EGL_RENDERABLE_TYPE, EGL.EGL_OPENGL_BIT,
               EGL.EGL_RED_SIZE, 8, EGL.EGL_GREEN_SIZE, 8, EGL.EGL_BLUE_SIZE, 8, EGL.EGL_ALPHA_SIZE, 8,
               EGL.EGL_NONE]
    config = EGL.EGLConfig()
    n = EGL.EGLint()
    if not EGL.eglChooseConfig(dpy, (EGL.EGLint * len(attribs))(*attribs), ctypes.pointer(config), 1,
                               ctypes.pointer(n)) or n.value < 1:
        sys.exit("no pbuffer configuration")
    EGL.eglBindAPI(EGL.EGL_OPENGL_API)
    surface_attribs = [EGL.EGL_WIDTH, SIZE, EGL.EGL_HEIGHT, SIZE, EGL.EGL_NONE]
    surface = EGL.eglCreatePbufferSurface(dpy, config, (EGL.EGLint * len(surface_attribs))(*surface_attribs))
    context_attribs = [EGL.EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL.EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                       EGL.EGL_NONE]
    context = EGL.eglCreateContext(dpy, config, EGL.EGL_NO_CONTEXT,
                                   (EGL.EGLint * len(context_attribs))(*context_attribs))
    if not EGL.eglMakeCurrent(dpy, surface, surface, context):
        sys.exit("no OpenGL context")


def frame(s):
    glClear(GL_COLOR_BUFFER_BIT)
    glBegin(GL_TRIANGLES)
    for row in range(100):
        y = row * 0.02 - 1
        for col in range(100):
            x = col * 0.02 - 1
            glColor3d(1, 0, 0)
            glVertex3d(x, y, 0)
            glColor3d(0, 1, 0)
            glVertex3d(x + s, y, 0)
            glColor3d(0, 0, 1)
            glVertex3d(x, y + s, 0)
    glEnd()
    glFinish()


def main():
    side = float(sys.argv[1]) if len(sys.argv) > 1 else 0.015
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    make_context()
    frame(side)  # warm up
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        frame(side)
        times.append(time.perf_counter() - start)
    times.sort()
    n = len(times)
    median = times[n // 2] if n % 2 else (times[n // 2 - 1] + times[n // 2]) / 2
    print("PyOpenGL side %g: min %.4f median %.4f us per pair" % (side, times[0] * 1e6 / PAIRS, median * 1e6 / PAIRS))


if __name__ == "__main__":
    main()
