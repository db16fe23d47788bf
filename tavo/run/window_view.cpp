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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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

// Shows frames through shared memory from a thread of its own: its own X
// connection, GC and shared-memory images (two in turn, so one can be filled
// while the server still reads the other), and its own GL context, from which
// it reads the frame's colour texture (shared by every context of the display).
class shm_shower {
public:
  struct frame_job {
    unsigned texture = 0;
    int w = 0, h = 0;
    text_image text;   // drawn over the top-left corner when it has a width
    bool keep = false; // the pixels shown come back in shown
  };

  // Starts the thread; false (nothing left running) when something cannot be had.
  bool start(Display *main_x, unsigned long window, GlDisplay *d) {
    x_ = XOpenDisplay(DisplayString(main_x));
    if (!x_ || !XShmQueryExtension(x_)) return false;
    window_ = window;
    gc_ = XCreateGC(x_, window_, 0, nullptr);
    egl_ = d->display();
    gl_ = d->create_context();
    if (!gc_ || gl_ == EGL_NO_CONTEXT) return false;
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return started_; });
    return !failed_;
  }

  void stop(GlDisplay *d) {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    if (gl_ != EGL_NO_CONTEXT) d->destroy_context(gl_);
    gl_ = EGL_NO_CONTEXT;
    if (x_) {
      if (gc_) XFreeGC(x_, gc_);
      XCloseDisplay(x_);
    }
    x_ = nullptr;
    gc_ = nullptr;
  }

  // Hands a frame over without waiting: the thread shows it once the one it is showing is
  // done, unless a newer frame comes first and takes its place. A frame whose pixels are
  // kept is shown for certain, and waited for. False when the thread has given up (then
  // nothing is shown: the caller shows it another way).
  bool show(frame_job job) {
    std::unique_lock<std::mutex> g(lock_);
    const bool keep = job.keep;
    if (keep) changed_.wait(g, [&] { return !queued_ && !busy_; });
    if (failed_) return false;
    job_ = std::move(job);
    queued_ = true;
    changed_.notify_all();
    if (!keep) return true;
    changed_.wait(g, [&] { return !queued_ && !busy_; });
    return !failed_;
  }

  // Returns once no frame of texture (0: of any) is being read; a frame of it not begun yet
  // is not shown (a newer frame is on its way, or the texture goes).
  void wait_for(unsigned texture) {
    std::unique_lock<std::mutex> g(lock_);
    if (queued_ && (!texture || job_.texture == texture)) queued_ = false;
    changed_.wait(g, [&] { return !busy_ || (texture && current_.texture != texture); });
  }

  // Frames put on the screen so far.
  uint64_t frames_shown() {
    std::lock_guard<std::mutex> g(lock_);
    return frames_shown_;
  }

  std::vector<uint8_t> shown; // with keep: RGBA, top row first
  int shown_w = 0, shown_h = 0;

private:
  struct image {
    XImage *x = nullptr;
    XShmSegmentInfo info{};
    unsigned long serial = 0; // the request that last sent it: free once the server is past it
    bool attached = false;
  };

  void run() {
    bool ok = eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, gl_) == EGL_TRUE;
    if (ok) glGenFramebuffers(1, &fbo_);
    {
      std::lock_guard<std::mutex> g(lock_);
      started_ = true;
      failed_ = !ok;
    }
    changed_.notify_all();
    for (;;) {
      std::unique_lock<std::mutex> g(lock_);
      changed_.wait(g, [&] { return queued_ || quit_; });
      if (quit_) break;
      current_ = std::move(job_);
      queued_ = false;
      busy_ = true;
      g.unlock();
      bool done = !failed_ && put(current_);
      g.lock();
      busy_ = false;
      if (!done) failed_ = true;
      else ++frames_shown_;
      changed_.notify_all();
    }
    free_images();
    if (ok) {
      glDeleteFramebuffers(1, &fbo_);
      eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglReleaseThread();
  }

  bool put(const frame_job &job) {
    if ((job.w != w_ || job.h != h_) && !make_images(job.w, job.h)) return false;
    image &f = images_[next_];
    next_ ^= 1;
    // The server says it is done with an image by an event (read here, so that none pile
    // up on this connection); only when it has not come yet is it asked.
    while (XPending(x_) > 0) {
      XEvent done;
      XNextEvent(x_, &done);
    }
    if (XLastKnownRequestProcessed(x_) < f.serial) XSync(x_, False);
    auto *px = reinterpret_cast<uint8_t *>(f.x->data);
    size_t stride = size_t(f.x->bytes_per_line);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, job.texture, 0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    RenderContext::read_bound_bgra(job.w, job.h, px, stride);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (job.text.width > 0) {
      // The panel over the top-left corner, as the GL path blends it.
      int tw = std::min(job.text.width, job.w), th = std::min(job.text.height, job.h);
      for (int y = 0; y < th; ++y) {
        const uint8_t *s = job.text.rgba.data() + size_t(y) * size_t(job.text.width) * 4;
        uint8_t *d = px + size_t(y) * stride;
        for (int i = 0; i < tw; ++i, s += 4, d += 4) {
          unsigned a = s[3], b = 255 - a;
          d[0] = uint8_t((s[2] * a + d[0] * b + 127) / 255);
          d[1] = uint8_t((s[1] * a + d[1] * b + 127) / 255);
          d[2] = uint8_t((s[0] * a + d[2] * b + 127) / 255);
        }
      }
    }
    if (job.keep) {
      shown.resize(size_t(job.w) * size_t(job.h) * 4);
      for (int y = 0; y < job.h; ++y) {
        const uint8_t *s = px + size_t(y) * stride;
        uint8_t *d = shown.data() + size_t(y) * size_t(job.w) * 4;
        for (int i = 0; i < job.w; ++i, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      }
      shown_w = job.w;
      shown_h = job.h;
    }
    f.serial = NextRequest(x_);
    XShmPutImage(x_, window_, gc_, f.x, 0, 0, 0, 0, unsigned(job.w), unsigned(job.h), True);
    XFlush(x_);
    return true;
  }

  void free_images() {
    bool sent = false;
    for (image &f : images_) sent = sent || f.attached;
    if (sent) XSync(x_, False); // the server may still be reading them
    for (image &f : images_) {
      if (f.attached) XShmDetach(x_, &f.info);
      if (f.x) {
        f.x->data = nullptr; // not XDestroyImage's to free
        XDestroyImage(f.x);
      }
      if (f.info.shmaddr && f.info.shmaddr != reinterpret_cast<char *>(-1)) shmdt(f.info.shmaddr);
      f = image{};
    }
    if (sent) XSync(x_, False);
    w_ = h_ = 0;
  }

  bool make_images(int w, int h) {
    free_images();
    int screen = DefaultScreen(x_);
    for (image &f : images_) {
      f.info.shmid = -1;
      f.x = XShmCreateImage(x_, DefaultVisual(x_, screen), unsigned(DefaultDepth(x_, screen)), ZPixmap, nullptr,
                            &f.info, unsigned(w), unsigned(h));
      if (!f.x || f.x->bits_per_pixel != 32 || f.x->byte_order != LSBFirst) break;
      f.info.shmid = shmget(IPC_PRIVATE, size_t(f.x->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
      if (f.info.shmid < 0) break;
      f.info.shmaddr = f.x->data = static_cast<char *>(shmat(f.info.shmid, nullptr, 0));
      // Removed now, so it goes with the process however that ends; the
      // attachments keep it alive until then.
      shmctl(f.info.shmid, IPC_RMID, nullptr);
      if (f.info.shmaddr == reinterpret_cast<char *>(-1)) {
        f.info.shmaddr = f.x->data = nullptr;
        break;
      }
      f.info.readOnly = True;
      // A server elsewhere (a forwarded display) cannot attach it: asked once, here.
      g_x_failed = false;
      XErrorHandler previous = XSetErrorHandler(note_x_error);
      Status ok = XShmAttach(x_, &f.info);
      XSync(x_, False);
      XSetErrorHandler(previous);
      if (!ok || g_x_failed) break;
      f.attached = true;
    }
    if (!images_[0].attached || !images_[1].attached) {
      free_images();
      return false;
    }
    w_ = w;
    h_ = h;
    next_ = 0;
    return true;
  }

  Display *x_ = nullptr;
  unsigned long window_ = 0;
  GC gc_ = nullptr;
  EGLDisplay egl_ = EGL_NO_DISPLAY;
  EGLContext gl_ = EGL_NO_CONTEXT;
  unsigned fbo_ = 0;
  image images_[2];
  int next_ = 0, w_ = 0, h_ = 0;

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  frame_job job_;     // the next frame to show, while queued_
  frame_job current_; // the frame being shown, while busy_
  uint64_t frames_shown_ = 0;
  bool started_ = false, queued_ = false, busy_ = false, failed_ = false, quit_ = false;
};

window_view::window_view() = default;
window_view::~window_view() { destroy(); }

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
  shm = std::make_unique<shm_shower>();
  if (shm->start(x, glfwGetX11Window(win), display)) return true;
  shm->stop(display);
  shm.reset();
  return false;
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
  if (reader_of != ctx) {
    if (reader_of) reader_of->set_frame_reader(nullptr);
    // The next pass draws into the other buffer while this one is shown.
    shm_shower *shower = shm.get();
    ctx->set_frame_reader([shower](unsigned texture) { shower->wait_for(texture); });
    reader_of = ctx;
    display->make_root_current(); // GL calls between frames go there, never into the context
  }
  shm_shower::frame_job job;
  job.texture = ctx->color_texture();
  job.w = ctx->width();
  job.h = ctx->height();
  if (text_for(font, message, job.w)) job.text = text;
  job.keep = keep_pixels;
  if (!job.texture || !shm->show(std::move(job))) {
    // Given up (the images could not be made at this size): the GL path from now on.
    reader_of->set_frame_reader(nullptr);
    reader_of = nullptr;
    shm->stop(display);
    shm.reset();
    use_shm = false;
    return false;
  }
  if (keep_pixels) {
    shown = shm->shown;
    shown_w = shm->shown_w;
    shown_h = shm->shown_h;
  }
  return true;
}

uint64_t window_view::frames_shown() const { return swapped_frames + (shm ? shm->frames_shown() : 0); }

bool window_view::present(RenderContext *ctx, int fw, int fh, text_renderer *font, const std::string &message,
                          bool keep_pixels) {
  if (fw < 1 || fh < 1) return true; // minimised
  // A picture of the window's size, unscaled, goes through shared memory.
  if (use_shm && shm && ctx->width() == fw && ctx->height() == fh &&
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
  if (swapped) ++swapped_frames;
  // Scripts run between frames too (messages, listeners): their GL calls go
  // to the display's root context, never into the window's.
  display->make_root_current();
  return swapped;
}

void window_view::let_go() {
  if (!reader_of) return;
  reader_of->set_frame_reader(nullptr);
  reader_of = nullptr;
  if (display) display->make_root_current();
}

void window_view::destroy() {
  let_go();
  if (shm) shm->stop(display);
  shm.reset();
  use_shm = false;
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
  display = nullptr; // destroyed: a second call does nothing
}

} // namespace tavo::run
#endif
