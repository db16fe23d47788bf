// start.h: the video layer's set-up, run when the library loads.
#ifndef TAVO_VIDEO_START_H
#define TAVO_VIDEO_START_H

namespace tavo::detail {

// Video's symbols, the zektor classes of attribute objects, the registry and the listener class.
void init_video();
// Its parts.
void init_registry();
void init_listener_class();
void init_notifier_class();

} // namespace tavo::detail

#endif
