// start.h: core's own tables, made before anything asks for them.
#ifndef TAVO_CORE_START_H
#define TAVO_CORE_START_H

namespace tavo::detail {

// Runs when the library loads, and again harmlessly from anyone that needs core ready first.
void init_core();

} // namespace tavo::detail

#endif
