/* scene_frame.h: the scene's frame in C, the floor every binding is measured against
 * (peer_scene_c and bench_gl's C side). The script side is scene.lua. */
#ifndef ZEK_PEERS_SCENE_FRAME_H
#define ZEK_PEERS_SCENE_FRAME_H

#include <GL/gl.h>

static inline void scene_frame(double s) {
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

#endif
