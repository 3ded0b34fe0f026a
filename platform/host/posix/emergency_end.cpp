// The emergency restore and the handlers' own ends; see emergency_end.h.
#include "platform/host/posix/emergency_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace platform {
namespace {

// Null from before any code runs, so a signal that comes early finds nothing to call.
constinit volatile EmergencyRestoreFunction emergency_restore = nullptr;

}  // namespace

void KeepEmergencyRestore(EmergencyRestoreFunction words) {
  emergency_restore = words;
}

void GiveBack() {
  if (const EmergencyRestoreFunction words = emergency_restore) {
    // Cleared before the call, so that a second signal during the restore does not start it again.
    emergency_restore = nullptr;
    words();
  }
}

void SayInHandler(std::string_view text) {
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
  // The flags belong to the open file, which other processes may share, so they are put back.
  if (flags >= 0) fcntl(STDERR_FILENO, F_SETFL, flags);
}

void RaiseAsByDefault(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A signal is normally blocked inside its own handler; unblocked, it acts at once.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

}  // namespace platform
