// Whether the far end of a display connection has gone: the server or the
// compositor closed it (it ended, or cut this client off), as the socket tells.
// When the library gives a connection up while the far end still holds it, the
// fault is this side's (memory that ran out, a read or write that failed), and
// the display has not gone away.
#pragma once

#include <poll.h>

#include <cerrno>

namespace platform {

inline bool PeerGone(int fd) {
  pollfd end{fd, POLLRDHUP, 0};
  int ready = 0;
  do {
    ready = poll(&end, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready < 0 || (end.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace platform
