// patch.h: boxes' inlets and outlets, connections and message delivery.
#ifndef TAVO_CORE_PATCH_H
#define TAVO_CORE_PATCH_H

#include "host/tavo.h"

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
box_host *host_of(void *o);      // made on first use
box_host *find_host_of(void *o); // NULL when none
void release_host_of(void *o);   // frees outlets and proxies and connections
// Delivers a message into inlet k of box: the box's method for the selector.
bool deliver(void *box, int inlet, symbol *s, long ac, const atom *av);
int outlet_index(void *box, void *outlet);
// Runs the C++ callback connected under id.
void run_callback(int id, symbol *s, long ac, const atom *av);

} // namespace tavo::detail

#endif
