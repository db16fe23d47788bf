// osc_peer.cpp: see osc_peer.h.
#include "support/osc_peer.h"

#include "support/drive.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

// Encodes OSC values by hand, starts tavo-run as a child process on a free loopback port and sends
// it UDP packets. The constructor waits for the child's output to show it is running before it
// opens the sending socket; stop closes that socket, ends the child and collects its exit status.
std::string osc_string(const std::string &s) {
  std::string b = s;
  // The terminator goes in before the padding, so "abc" takes 4 bytes but "abcd" takes 8.
  b.push_back('\0');
  while (b.size() % 4) b.push_back('\0');
  return b;
}

std::string osc_int(int32_t v) {
  uint32_t n = htonl(uint32_t(v));
  return std::string(reinterpret_cast<const char *>(&n), 4);
}

std::string osc_float(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return osc_int(int32_t(bits));
}

int free_udp_port() {
  // The address keeps port 0, which lets the system pick a free port; getsockname then reads the
  // choice. Closing the socket releases it for the run to bind.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool wait_for_text(const std::string &file, const std::string &what, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    // The file is read afresh on each round, and one that does not exist yet reads as empty.
    if (read_file(file).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

osc_peer::osc_peer(const std::string &dir, const std::string &env, const std::string &file) {
  int port = free_udp_port();
  auto in = [&](const std::string &name) { return quote(dir + "/" + name); };
  // No frame count: OSC alone keeps a headless run going until it is stopped.
  std::string cmd = env + " exec " + quote(tavo_run_path()) + " --no-stdin --osc " + std::to_string(port) + " " +
                    in(file) + " >" + in("out.txt") + " 2>" + in("err.txt");
  // The exec in the command replaces the shell with tavo-run, so this pid is the run itself and
  // stop's signal reaches it directly.
  pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
    // Reached only if execl fails; _exit leaves without running the test program's exit handlers
    // in the child.
    _exit(127);
  }
  if (pid < 0) return;
  running = wait_for_text(dir + "/out.txt", "running", 30000);
  fd = socket(AF_INET, SOCK_DGRAM, 0);
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

void osc_peer::send(const std::string &packet) const {
  sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

bool osc_peer::stop() {
  if (fd >= 0) close(fd);
  fd = -1;
  // Makes a second call harmless, as when the destructor follows an explicit stop; that call
  // returns false.
  if (pid <= 0) return false;
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  pid = -1;
  // Dying from the signal itself gives false: the run has to handle SIGTERM and exit with 0.
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}
