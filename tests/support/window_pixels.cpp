// window_pixels.cpp: prints what an X window shows at given points, for the window tests.
//   window_pixels WINDOW X Y [X Y ...]   one "R G B" line per point (x from the left, y from the top)
// It reads the window's contents from the server, so it sees what was really shown.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 4 || argc % 2) {
    std::fprintf(stderr, "usage: window_pixels WINDOW X Y [X Y ...]\n");
    return 2;
  }
  Display *x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "window_pixels: no display\n");
    return 1;
  }
  Window w = Window(std::strtoul(argv[1], nullptr, 0));
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, w, &a)) return 1;
  XImage *img = XGetImage(x, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "window_pixels: cannot read the window\n");
    return 1;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    int px = std::atoi(argv[i]), py = std::atoi(argv[i + 1]);
    if (px < 0 || py < 0 || px >= a.width || py >= a.height) {
      std::printf("outside\n");
      continue;
    }
    unsigned long p = XGetPixel(img, px, py);
    auto channel = [p](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++shift;
      return mask ? unsigned((p >> shift) & mask) * 255 / unsigned(mask) : 0u;
    };
    std::printf("%u %u %u\n", channel(a.visual->red_mask), channel(a.visual->green_mask), channel(a.visual->blue_mask));
  }
  XDestroyImage(img);
  XCloseDisplay(x);
  return 0;
}
