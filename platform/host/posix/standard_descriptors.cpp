// Closed standard descriptors filled with /dev/null. fcntl's F_GETFD tells
// whether a descriptor is open without touching it: EBADF means it is closed.
#include "platform/host/posix/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

bool IsClosed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Returns the first closed descriptor that could not be filled, or -1 when all
// three are open.
int FillClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    // Kept across exec, as a standard descriptor is; input only read, the others
    // only written.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) return fd;
    // The lowest free number, which is `fd` while the lower ones are filled in
    // order; should anything else have taken a lower one meanwhile, moved there.
    if (null != fd) {
      const bool moved = dup2(null, fd) == fd;
      close(null);
      if (!moved) return fd;
    }
  }
  return -1;
}

}  // namespace

void HoldStandardDescriptors() {
  const int unfilled = FillClosedStandardDescriptors();
  if (unfilled < 0) return;
  // Standard error may be the one that is closed: then nothing can be said.
  if (!IsClosed(STDERR_FILENO)) {
    const std::string_view line =
        unfilled == STDIN_FILENO
            ? "traffic-signal: standard input is closed and /dev/null cannot be opened\n"
            : "traffic-signal: standard output is closed and /dev/null cannot be opened\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
  }
  std::_Exit(1);
}

}  // namespace platform
