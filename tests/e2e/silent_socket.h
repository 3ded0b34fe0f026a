// A display server that takes connections and never answers, as one that is
// stopped or hung does: the kernel completes each connection into the socket's
// queue, and nothing ever reads or writes. Its queue can be left full, so that a
// further connect() waits for room that never comes.
#pragma once

#include <filesystem>

namespace e2e {

class SilentSocket {
 public:
  // A Unix socket at `path`; with `full`, its queue of connections is full.
  SilentSocket(const std::filesystem::path& path, bool full);
  // A TCP socket on the loopback address at the port of an X display (6000 + n)
  // that nothing else serves.
  SilentSocket();
  ~SilentSocket();
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  // The X display number of the TCP socket.
  int XDisplayNumber() const { return x_display_; }

 private:
  int listener_ = -1;
  int filler_ = -1;  // the connection that fills the queue
  int x_display_ = -1;
};

}  // namespace e2e
