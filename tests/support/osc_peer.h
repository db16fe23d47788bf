// osc_peer.h: for tests that send OSC to tavo-run: packets built by hand, and a run that
// listens on a free port while a socket sends to it.
#ifndef ZEK_TESTS_OSC_PEER_H
#define ZEK_TESTS_OSC_PEER_H

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

// OSC's pieces: a string padded to 4 bytes, a big-endian int32, a float32.
std::string osc_string(const std::string &s);
std::string osc_int(int32_t v);
std::string osc_float(float f);
// A UDP port on 127.0.0.1 that nothing listens on now.
int free_udp_port();
// Waits up to ms for file to hold what.
bool wait_for_text(const std::string &file, const std::string &what, int ms);

// tavo-run on DIR/FILE receiving OSC on a free port (env: NAME=VALUE words put before
// it), its output in out.txt and err.txt, and a socket that sends to it. It counts as
// running once out.txt says "running".
struct osc_peer {
  pid_t pid = -1;
  int fd = -1;
  sockaddr_in to{};
  bool running = false;

  osc_peer(const std::string &dir, const std::string &env, const std::string &file = "main.lua");
  void send(const std::string &packet) const;
  // Stops the run with SIGTERM: true when it then ends cleanly.
  bool stop();
  ~osc_peer() { stop(); }
};

#endif
