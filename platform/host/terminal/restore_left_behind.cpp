#include "platform/host/terminal/restore_left_behind.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/posix/posix_host.h"

namespace platform {
namespace {

// How long the process left behind waits for the terminal to take output.
constexpr auto kLongestWait = std::chrono::minutes{10};
// How often it looks whether another program has taken the terminal meanwhile.
constexpr int kLookEveryMs = 100;

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The process left behind: nothing of the run's but the terminal, no handler of
// the run's, and writing from the background allowed.
[[noreturn]] void WriteWhenTaken(const TerminalOutput& output, std::string_view bytes,
                                 const termios& restored, pid_t parent_group) {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    action.sa_handler = signal == SIGTTOU || signal == SIGPIPE ? SIG_IGN : SIG_DFL;
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (output.fd > 0) close_range(0, static_cast<unsigned>(output.fd) - 1, 0);
  close_range(static_cast<unsigned>(output.fd) + 1, ~0U, 0);

  TakeoverWatch watch(getpgrp(), parent_group, tcgetsid(output.fd), restored);
  auto ours = [&] {
    termios now{};
    if (tcgetattr(output.fd, &now) != 0) return false;
    return watch.StillOurs(tcgetpgrp(output.fd), now);
  };
  const TimePoint give_up = Clock::now() + kLongestWait;
  std::size_t sent = 0;
  while (sent < bytes.size() && Clock::now() < give_up && ours()) {
    pollfd out{output.fd, POLLOUT, 0};
    if (poll(&out, 1, kLookEveryMs) < 0 && errno != EINTR) break;
    if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    if ((out.revents & POLLOUT) == 0 || !ours()) continue;
    const ssize_t n = WriteNow(output, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && !FailureMayPass(output.fd, errno)) {
      break;
    }
  }
  _exit(0);
}

}  // namespace

bool TakeoverWatch::StillOurs(pid_t foreground, const termios& settings) {
  if (taken_) return false;
  if (foreground < 0 || foreground == run_group_) {
    taken_ = !SameSettings(settings, restored_);
  } else {
    taken_ = foreground != parent_group_ && foreground != session_;
  }
  return !taken_;
}

void LeaveRestoreBehind(const TerminalOutput& output, std::string_view bytes,
                        const termios& restored) {
  if (output.fd < 0 || bytes.empty()) return;
  // _Fork, unlike fork, runs no handlers of the libraries': safe in a signal
  // handler too.
  // The group of the shell that started the run, most likely, while it is
  // still the parent.
  const pid_t parent_group = getpgid(getppid());
  const pid_t child = _Fork();
  if (child == 0) WriteWhenTaken(output, bytes, restored, parent_group);
}

}  // namespace platform
