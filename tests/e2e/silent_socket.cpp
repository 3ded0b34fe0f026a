// The silent socket: bound and listening, never accepting, never read.
#include "tests/e2e/silent_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace e2e {

SilentSocket::SilentSocket(const std::filesystem::path& path, bool full) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the array is refused too, because strcpy also writes the closing null byte.
  if (path.native().size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::strcpy(address.sun_path, path.c_str());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A backlog of 0 lets one connection wait in the queue; the filler takes it.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, full ? 0 : 16) != 0) {
    throw std::runtime_error("cannot listen on " + path.string() + ": " + std::strerror(errno));
  }
  if (!full) return;
  filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This returns although nobody accepts, since the kernel completes the connection into the
  // queue. The filler stays open as long as the object lives, so its place stays taken.
  if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("cannot fill the queue: ") + std::strerror(errno));
  }
}

SilentSocket::SilentSocket() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  // Display numbers well above those that servers pick for themselves.
  for (int n = 100; n < 1000; ++n) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding is itself the test for a free port: n = 100 tries 6100, and if that is taken the
    // same unbound socket tries 6101.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // A bound socket cannot be bound to another port, so a failure here ends the search and
      // leads to the throw below.
      if (listen(listener_, 16) != 0) break;
      x_display_ = n;
      return;
    }
  }
  throw std::runtime_error("no free port for an X display over TCP");
}

SilentSocket::~SilentSocket() {
  // A descriptor of -1 was never opened, as the filler is when the queue was not to be filled.
  if (filler_ >= 0) close(filler_);
  if (listener_ >= 0) close(listener_);
}

}  // namespace e2e
