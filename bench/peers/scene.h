/* scene.h: what every peer measures and prints, so that the runner reads them alike.
 * One frame: clear, 10,000 triangles on a 100 x 100 grid with a colour before each corner
 * (30,000 colour + vertex pairs), wait for the drawing. Triangles of side 0 are points; of
 * side 0.015 they are about 4 pixels a side. */
#ifndef ZEK_PEERS_SCENE_H
#define ZEK_PEERS_SCENE_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define SCENE_PAIRS 30000.0

static inline double peer_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int peer_compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* Prints "<name> side <side>: min <us> median <us> us per pair" from the frame times. */
static inline void peer_report(const char *name, double side, double *frame_seconds, int frames) {
  qsort(frame_seconds, (size_t)frames, sizeof(double), peer_compare);
  double median = frames % 2 ? frame_seconds[frames / 2]
                             : (frame_seconds[frames / 2 - 1] + frame_seconds[frames / 2]) / 2;
  printf("%s side %g: min %.4f median %.4f us per pair\n", name, side, frame_seconds[0] * 1e6 / SCENE_PAIRS,
         median * 1e6 / SCENE_PAIRS);
}

#endif
