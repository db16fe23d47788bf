// ob3d_registry.h: what a render context needs of the GL drawables: who they are, their standard
// attributes, and a way to send them methods. Internal to the host.
#ifndef TAVO_VIDEO_OB3D_REGISTRY_H
#define TAVO_VIDEO_OB3D_REGISTRY_H

#include "host/zeklib.h"

#include <functional>
#include <vector>

namespace tavo::ob3d {

// The standard attributes of one drawable, as its patch or script set them.
struct drawable_state {
  void *object = nullptr; // the zektor object (e.g. a zek_gl_lua)
  symbol *drawto = nullptr;
  bool enable = true;
  float position[3] = {0, 0, 0};
  float rotate[4] = {0, 0, 0, 1}; // angle in degrees, then the axis x y z
  float scale[3] = {1, 1, 1};
  float color[4] = {1, 1, 1, 1};
  bool blend_enable = false;
  bool depth_enable = true;
  t_tavo_long layer = 0;    // the render pass draws lower layers first
  symbol *shader = nullptr; // the named program it is drawn through (video/programs.h), if any
  void *box = nullptr;      // the box it is attached to (tavo_zek_ob3d_attach), if any
  void *outlet = nullptr;   // that box's GL outlet
};

// Applies a drawable's standard attributes to the present GL state: its
// position, rotation and scale on the modelview matrix, its colour, and its
// blend and depth enables. The caller saves and restores the state around it.
void apply_standard_state(const drawable_state &s);

// Live drawables, oldest first.
TAVO_API std::vector<void *> drawables();
// Live drawables whose drawto is dest (enabled or not: check state.enable).
TAVO_API std::vector<void *> drawables_for(symbol *dest);
// Reads the standard attributes; false when object is not a live drawable.
TAVO_API bool read_state(void *object, drawable_state *out);
TAVO_API bool is_drawable(void *object);

// Sends a private method (e.g. "ob3d_draw", "dest_changed", "dest_closing") to a live
// drawable; NULL when it is not live or has no such method.
template <class... A> inline void *send(void *object, const char *name, A... args) {
  if (!is_drawable(object)) return nullptr;
  return object_method(object, gensym(name), args...);
}

// Told when a drawable appears (old_dest NULL), changes its drawto, or goes away
// (new_dest NULL). Returns an id for remove_observer.
using observer = std::function<void(void *object, symbol *old_dest, symbol *new_dest)>;
TAVO_API int add_observer(observer fn);
TAVO_API void remove_observer(int id);

} // namespace tavo::ob3d

#endif
