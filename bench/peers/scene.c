/* scene.c: the scene in C, the floor every binding is measured against.
 * Usage: peer_scene_c [side] [frames] */
#include "egl_context.h"
#include "scene.h"
#include "scene_frame.h"

int main(int argc, char **argv) {
  double side = argc > 1 ? atof(argv[1]) : 0.015;
  int frames = argc > 2 ? atoi(argv[2]) : 40;
  if (frames < 1 || peer_make_context() != 0) return 1;
  double *t = malloc(sizeof(double) * (size_t)frames);
  if (!t) return 1;
  for (int i = 0; i < 5; i++) scene_frame(side); /* warm up */
  for (int i = 0; i < frames; i++) {
    double start = peer_seconds();
    scene_frame(side);
    t[i] = peer_seconds() - start;
  }
  peer_report("C", side, t, frames);
  free(t);
  return 0;
}
