/* scene.c: the scene in C, the floor every binding is measured against.
 * Usage: peer_scene_c [side] [frames] */
#include <GL/gl.h>

#include "egl_context.h"
#include "scene.h"

static void frame(double s) {
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  for (int row = 0; row < 100; row++) {
    double y = row * 0.02 - 1;
    for (int col = 0; col < 100; col++) {
      double x = col * 0.02 - 1;
      glColor3d(1, 0, 0);
      glVertex3d(x, y, 0);
      glColor3d(0, 1, 0);
      glVertex3d(x + s, y, 0);
      glColor3d(0, 0, 1);
      glVertex3d(x, y + s, 0);
    }
  }
  glEnd();
  glFinish();
}

int main(int argc, char **argv) {
  double side = argc > 1 ? atof(argv[1]) : 0.015;
  int frames = argc > 2 ? atoi(argv[2]) : 40;
  if (frames < 1 || peer_make_context() != 0) return 1;
  double *t = malloc(sizeof(double) * (size_t)frames);
  if (!t) return 1;
  for (int i = 0; i < 5; i++) frame(side); /* warm up */
  for (int i = 0; i < frames; i++) {
    double start = peer_seconds();
    frame(side);
    t[i] = peer_seconds() - start;
  }
  peer_report("C", side, t, frames);
  free(t);
  return 0;
}
