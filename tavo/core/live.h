// live.h: the set of live host objects, each with a serial number.
#ifndef TAVO_CORE_LIVE_H
#define TAVO_CORE_LIVE_H

#include "core/pointer_map.h"

#include <cstddef>
#include <cstdint>

namespace tavo::detail {

// Each live object has a serial number, so deferred work can tell a freed
// object from a new one allocated at the same address.
void live_add(const void *o);
void live_remove(const void *o);
// Object -> serial. Inline, with live_serial: every message asks a few times.
inline pointer_map<uint64_t> &live_objects() {
  static auto *m = new pointer_map<uint64_t>; // lives as long as the process
  return *m;
}
inline uint64_t live_serial(const void *o) { // 0 when not live
  const uint64_t *serial = live_objects().find(o);
  return serial ? *serial : 0;
}
size_t live_count();
// How many objects have left the live set so far. While it has not moved, every object that
// was live is live still, with the same serial (an address comes back only after a free):
// a caller that checked an object may keep what it found until the count moves.
inline uint64_t &live_removals() {
  static uint64_t n = 0;
  return n;
}
// Reports "<what>: <ptr> is not a live object" and returns false when o is not live.
void report_not_live(const void *o, const char *what);
inline bool check_live(const void *o, const char *what) {
  if (o && live_serial(o)) return true;
  report_not_live(o, what);
  return false;
}

} // namespace tavo::detail

#endif
