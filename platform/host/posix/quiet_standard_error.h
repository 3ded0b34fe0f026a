// Standard error sent to /dev/null while a window host's libraries connect to
// their display. A display that cannot be had there only makes the host say no
// and the next one is tried; the libraries' own complaints (an X server's
// refusal, a frame plug-in that will not load) would reach the user's terminal
// all the same. Restore puts standard error back at once, for a message of the
// program's own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/posix/posix_host.h"

namespace platform {

class QuietStandardError {
 public:
  QuietStandardError() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && dup2(null, STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
    close(null);
    // A signal that ends the run meanwhile may have to be told of in its handler.
    if (saved_ >= 0) PosixHost::SetEmergencyRestore(Restore);
  }
  ~QuietStandardError() { Restore(); }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

  // Async-signal-safe.
  static void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    PosixHost::SetEmergencyRestore(nullptr);
  }

 private:
  static inline int saved_ = -1;
};

}  // namespace platform
