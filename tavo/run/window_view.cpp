// window_view.cpp: the window's side of showing a context: a GPU blit and the text over it.
#include "run/window_view.h"

#ifdef TAVO_HAVE_GLFW

#include "video/render_context.h"
#include "video/render_egl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// GLFW's X11 accessors, declared here: glfw3native.h also wants the XRandR headers.
extern "C" Window glfwGetX11Window(GLFWwindow *window);
extern "C" Display *glfwGetX11Display(void);

namespace tavo::run {

namespace {

bool g_x_failed = false;
int note_x_error(Display *, XErrorEvent *) {
  g_x_failed = true;
  return 0;
}

// Mesa's software rasterizers keep every picture in main memory.
bool software_renderer() {
  const char *r = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return r && (std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe") || std::strstr(r, "Software Rasterizer"));
}

} // namespace

bool window_view::make_current() { return eglMakeCurrent(display->display(), surface, surface, gl) == EGL_TRUE; }

bool window_view::open(GLFWwindow *window, GlDisplay *d, int swap_interval, std::string *why) {
  win = window;
  display = d;
  surface = eglCreateWindowSurface(d->display(), d->config(), EGLNativeWindowType(glfwGetX11Window(win)), nullptr);
  gl = d->create_context();
  if (surface == EGL_NO_SURFACE || gl == EGL_NO_CONTEXT || !make_current()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", unsigned(eglGetError()));
    *why = std::string("no GL surface for the window (EGL error ") + code + ")";
    destroy();
    return false;
  }
  eglSwapInterval(d->display(), swap_interval);
  use_shm = open_shm();
  display->make_root_current();
  return true;
}

bool window_view::open_shm() {
  const char *gl_only = std::getenv("TAVO_WINDOW_GL");
  if ((gl_only && *gl_only && std::strcmp(gl_only, "0") != 0) || !software_renderer()) return false;
  Display *x = glfwGetX11Display();
  if (!x || !XShmQueryExtension(x)) return false;
  // The image is filled with B, G, R, A bytes: the window must take them so.
  Visual *visual = DefaultVisual(x, DefaultScreen(x));
  if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff) return false;
  gc = XCreateGC(x, glfwGetX11Window(win), 0, nullptr);
  return gc != nullptr;
}

void window_view::free_shm_frames() {
  Display *x = glfwGetX11Display();
  bool sent = false;
  for (shm_frame &f : frames) sent = sent || f.attached;
  if (sent) XSync(x, False); // the server may still be reading them
  for (shm_frame &f : frames) {
    auto *info = static_cast<XShmSegmentInfo *>(f.info);
    if (f.attached) XShmDetach(x, info);
    if (f.image) {
      static_cast<XImage *>(f.image)->data = nullptr; // not XDestroyImage's to free
      XDestroyImage(static_cast<XImage *>(f.image));
    }
    if (info && info->shmaddr && info->shmaddr != reinterpret_cast<char *>(-1)) shmdt(info->shmaddr);
    delete info;
    f = shm_frame{};
  }
  if (sent) XSync(x, False);
  frame_w = frame_h = 0;
}

bool window_view::make_shm_frames(int w, int h) {
  free_shm_frames();
  Display *x = glfwGetX11Display();
  int screen = DefaultScreen(x);
  for (shm_frame &f : frames) {
    auto *info = new XShmSegmentInfo{};
    info->shmid = -1;
    f.info = info;
    XImage *img = XShmCreateImage(x, DefaultVisual(x, screen), unsigned(DefaultDepth(x, screen)), ZPixmap, nullptr,
                                  info, unsigned(w), unsigned(h));
    f.image = img;
    if (!img || img->bits_per_pixel != 32 || img->byte_order != LSBFirst) break;
    info->shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (info->shmid < 0) break;
    info->shmaddr = img->data = static_cast<char *>(shmat(info->shmid, nullptr, 0));
    // Removed now, so it goes with the process however that ends; the
    // attachments keep it alive until then.
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (info->shmaddr == reinterpret_cast<char *>(-1)) {
      info->shmaddr = img->data = nullptr;
      break;
    }
    info->readOnly = True;
    // A server elsewhere (a forwarded display) cannot attach it: asked once, here.
    g_x_failed = false;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    Status ok = XShmAttach(x, info);
    XSync(x, False);
    XSetErrorHandler(previous);
    if (!ok || g_x_failed) break;
    f.attached = true;
  }
  if (!frames[0].attached || !frames[1].attached) {
    free_shm_frames();
    use_shm = false;
    return false;
  }
  frame_w = w;
  frame_h = h;
  next_frame = 0;
  return true;
}

void window_view::place(int w, int h, int fw, int fh, int r[4]) const {
  if (!fixed_size || (w == fw && h == fh)) {
    r[0] = 0, r[1] = 0, r[2] = fw, r[3] = fh;
    return;
  }
  double scale = std::min(double(fw) / w, double(fh) / h);
  int dw = std::max(1, int(w * scale + 0.5)), dh = std::max(1, int(h * scale + 0.5));
  r[0] = (fw - dw) / 2, r[1] = (fh - dh) / 2, r[2] = r[0] + dw, r[3] = r[1] + dh;
}

bool window_view::text_for(text_renderer *font, const std::string &message, int fw) {
  if (message.empty() || !font) return false;
  if (message != text_shown || fw != text_for_width) {
    text = font->render(message, fw);
    text_shown = message;
    text_for_width = fw;
    text_uploaded = false;
  }
  return text.width > 0;
}

void window_view::draw_text(text_renderer *font, const std::string &message, int fw, int fh) {
  if (!text_for(font, message, fw)) return;
  if (!text_uploaded || !text_texture) {
    text_uploaded = true;
    if (!text_texture) glGenTextures(1, &text_texture);
    glBindTexture(GL_TEXTURE_2D, text_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, text.width, text.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 text.rgba.data());
  }
  glViewport(0, 0, fw, fh);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, fw, fh, 0, -1, 1); // y down from the top-left corner, as the text image runs
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, text_texture);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, 1);
  float w = float(text.width), h = float(text.height);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(w, 0);
  glTexCoord2f(1, 1), glVertex2f(w, h);
  glTexCoord2f(0, 1), glVertex2f(0, h);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

bool window_view::present_shm(RenderContext *ctx, text_renderer *font, const std::string &message,
                              bool keep_pixels) {
  int w = ctx->width(), h = ctx->height();
  if ((w != frame_w || h != frame_h) && !make_shm_frames(w, h)) return false;
  Display *x = glfwGetX11Display();
  shm_frame &f = frames[next_frame];
  next_frame ^= 1;
  // The server says it is done with an image by an event, read with the
  // window's other events; only when it has not come yet is it asked.
  if (XLastKnownRequestProcessed(x) < f.serial) XSync(x, False);
  auto *img = static_cast<XImage *>(f.image);
  auto *px = reinterpret_cast<uint8_t *>(img->data);
  size_t stride = size_t(img->bytes_per_line);
  if (!ctx->read_bgra(px, stride)) return false;
  if (text_for(font, message, w)) {
    // The panel over the top-left corner, as the GL path blends it.
    int tw = std::min(text.width, w), th = std::min(text.height, h);
    for (int y = 0; y < th; ++y) {
      const uint8_t *s = text.rgba.data() + size_t(y) * size_t(text.width) * 4;
      uint8_t *d = px + size_t(y) * stride;
      for (int i = 0; i < tw; ++i, s += 4, d += 4) {
        unsigned a = s[3], b = 255 - a;
        d[0] = uint8_t((s[2] * a + d[0] * b + 127) / 255);
        d[1] = uint8_t((s[1] * a + d[1] * b + 127) / 255);
        d[2] = uint8_t((s[0] * a + d[2] * b + 127) / 255);
      }
    }
  }
  if (keep_pixels) {
    shown.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
      const uint8_t *s = px + size_t(y) * stride;
      uint8_t *d = shown.data() + size_t(y) * size_t(w) * 4;
      for (int i = 0; i < w; ++i, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
    shown_w = w;
    shown_h = h;
  }
  f.serial = NextRequest(x);
  XShmPutImage(x, glfwGetX11Window(win), static_cast<GC>(gc), img, 0, 0, 0, 0, unsigned(w), unsigned(h), True);
  XFlush(x);
  display->make_root_current();
  return true;
}

bool window_view::present(RenderContext *ctx, int fw, int fh, text_renderer *font, const std::string &message,
                          bool keep_pixels) {
  if (fw < 1 || fh < 1) return true; // minimised
  // A picture of the window's size, unscaled, goes through shared memory.
  if (use_shm && ctx->width() == fw && ctx->height() == fh &&
      present_shm(ctx, font, message, keep_pixels))
    return true;
  if (!make_current()) return false;
  if (!read_fbo) glGenFramebuffers(1, &read_fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
  // Attached every frame: a resize gives the context a new texture,
  // which may even come back under the old name.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ctx->color_texture(), 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, fw, fh);
  int r[4];
  int w = ctx->width(), h = ctx->height();
  place(w, h, fw, fh, r);
  bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Black bars where the picture leaves some of the window; a picture that
  // covers it all is not cleared first (a clear costs as much as the blit).
  if (!complete || r[0] > 0 || r[1] > 0 || r[2] < fw || r[3] < fh) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (complete)
    glBlitFramebuffer(0, 0, w, h, r[0], r[1], r[2], r[3], GL_COLOR_BUFFER_BIT,
                      r[2] - r[0] == w && r[3] - r[1] == h ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  draw_text(font, message, fw, fh);
  if (keep_pixels) {
    std::vector<uint8_t> raw(size_t(fw) * size_t(fh) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    shown.resize(raw.size());
    size_t row = size_t(fw) * 4;
    for (int y = 0; y < fh; ++y)
      std::memcpy(shown.data() + size_t(y) * row, raw.data() + size_t(fh - 1 - y) * row, row);
    shown_w = fw;
    shown_h = fh;
  }
  bool swapped = eglSwapBuffers(display->display(), surface) == EGL_TRUE;
  // Scripts run between frames too (messages, listeners): their GL calls go
  // to the display's root context, never into the window's.
  display->make_root_current();
  return swapped;
}

void window_view::destroy() {
  if (win) {
    free_shm_frames();
    if (gc) XFreeGC(glfwGetX11Display(), static_cast<GC>(gc));
    gc = nullptr;
    use_shm = false;
  }
  if (gl != EGL_NO_CONTEXT && make_current()) {
    if (read_fbo) glDeleteFramebuffers(1, &read_fbo);
    if (text_texture) glDeleteTextures(1, &text_texture);
  }
  if (display) {
    display->release_current();
    if (gl != EGL_NO_CONTEXT) display->destroy_context(gl);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display->display(), surface);
  }
  gl = EGL_NO_CONTEXT;
  surface = EGL_NO_SURFACE;
}

} // namespace tavo::run
#endif
