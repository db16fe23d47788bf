// patch.h: boxes' inlets and outlets, connections and message delivery.
#ifndef TAVO_CORE_PATCH_H
#define TAVO_CORE_PATCH_H

#include "core/live.h"
#include "host/tavo.h"

#include <cstdint>
#include <vector>

namespace tavo::detail {

struct outlet_rec;
struct proxy_rec;
struct connection {
  void *box = nullptr; // a target box, or
  int inlet = 0;
  int callback_id = 0; // a C++ callback (tavo::connect_callback)
};
struct box_host {
  std::vector<outlet_rec *> outlets; // left to right
  std::vector<proxy_rec *> proxies;  // left to right; the box itself is inlet 0
  long current_inlet = 0;
};
box_host *host_of(void *o); // made on first use
// The box of the latest delivery, its serial and host, while no object has been freed since:
// the next message to it, and what its method asks of its host, need no lookup.
struct delivered_box {
  void *box = nullptr;
  uint64_t serial = 0;
  box_host *host = nullptr;
  uint64_t removals = 0;
};
inline delivered_box last_delivered;
box_host *find_host_of_any(void *o);
inline box_host *find_host_of(void *o) { // NULL when none
  if (o && o == last_delivered.box && last_delivered.removals == live_removals()) return last_delivered.host;
  return find_host_of_any(o);
}
void release_host_of(void *o); // frees outlets and proxies and connections
// Delivers a message into inlet k of box: the box's method for the selector.
bool deliver(void *box, int inlet, symbol *s, long ac, const atom *av);
int outlet_index(void *box, void *outlet);
// Runs the C++ callback connected under id.
void run_callback(int id, symbol *s, long ac, const atom *av);

} // namespace tavo::detail

#endif
