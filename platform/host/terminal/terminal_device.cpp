#include "platform/host/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/posix/posix_host.h"

namespace platform {

TerminalOutput OpenTerminalOutput() {
  TerminalOutput output;
  if (isatty(STDOUT_FILENO) == 0) return output;
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  const char* name = ttyname(STDOUT_FILENO);
  output.fd = name != nullptr ? open(name, kFlags) : -1;
  if (output.fd == -1) output.fd = open("/proc/self/fd/1", kFlags);
  if (output.fd != -1) return output;
  // Refused (another user's terminal) or not to be found by name: the
  // descriptor as inherited is the same terminal.
  output.flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (output.flags == -1) return output;
  output.fd = STDOUT_FILENO;
  output.inherited = true;
  return output;
}

void CloseTerminalOutput(TerminalOutput& output) {
  if (output.fd != -1 && !output.inherited) close(output.fd);
  output = {};
}

ssize_t WriteNow(const TerminalOutput& output, const char* bytes, std::size_t size) {
  const bool toggle = output.inherited && (output.flags & O_NONBLOCK) == 0;
  if (toggle && fcntl(output.fd, F_SETFL, output.flags | O_NONBLOCK) == -1) return -1;
  const ssize_t n = write(output.fd, bytes, size);
  const int error = errno;
  if (toggle) fcntl(output.fd, F_SETFL, output.flags);
  errno = error;
  return n;
}

Sent WriteUntil(const TerminalOutput& output, std::string_view bytes, std::size_t& sent,
                TimePoint give_up) {
  while (sent < bytes.size()) {
    const ssize_t n = WriteNow(output, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EAGAIN;
    if (!FailureMayPass(output.fd, error)) return Sent::kGone;
    if (error == EINTR) continue;
    const bool full = error == EAGAIN || error == EWOULDBLOCK;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (left <= 0) return full ? Sent::kOwed : Sent::kFailing;
    // No room: until the terminal takes some. Any other failure of the moment:
    // a moment, rather than spinning on it.
    if (full) {
      pollfd out{output.fd, POLLOUT, 0};
      poll(&out, 1, static_cast<int>(left));
    } else {
      const timespec moment{0, 1'000'000};
      nanosleep(&moment, nullptr);
    }
  }
  return Sent::kAll;
}

bool SetTerminalSettings(int fd, const termios& settings) {
  constexpr int kAttempts = 10;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (tcsetattr(fd, TCSANOW, &settings) == 0) return true;
    // No terminal, or settings it will never take: trying again changes nothing.
    if (errno == EBADF || errno == ENOTTY || errno == EINVAL) return false;
    if (errno != EINTR) {
      const timespec moment{0, 1'000'000};
      nanosleep(&moment, nullptr);
    }
  }
  return false;
}

}  // namespace platform
