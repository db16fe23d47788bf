// start.cpp: the video layer sets itself up on core's records when the library loads.
#include "video/start.h"

#include "core/attributes.h"
#include "core/start.h"
#include "host/zeklib.h"

namespace tavo::detail {

void init_video() {
  static bool done = false;
  if (done) return;
  done = true;
  init_core();
  zek_symbols_init();
  // Scripts and plug-ins make attribute objects with zek_object_new.
  class_register(gensym(TAVO_NS_ZEKTOR), (t_tavo_class *)offset_attr_class());
  class_register(gensym(TAVO_NS_ZEKTOR), (t_tavo_class *)array_attr_class());
  init_registry();
  init_listener_class();
  init_notifier_class();
}

} // namespace tavo::detail

namespace {
// Ready before any plug-in asks, as core is.
struct init_at_load {
  init_at_load() { tavo::detail::init_video(); }
} init_at_load_instance;
} // namespace
