// The system host: runs on any POSIX system; needs nothing but the C library.
// Signals are turned into bytes on a pipe so that every wait wakes for them at
// once and the program acts on them in its own thread, never in a handler.
#include "platform/host/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/host/host_makers.h"

namespace platform {
namespace {

constinit int signal_pipe[2] = {-1, -1};
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Set by SleepUntil on the program's own thread, never in the handler.
constinit bool resized = false;

extern "C" void NoteSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void WatchSignal(int signal) {
  if (signal_pipe[0] == -1 && pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    const char message[] = "traffic-signal: cannot watch for signals\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
    std::_Exit(1);
  }
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void PosixHost::Arm() {
  for (int s : kWatchedSignals) WatchSignal(s);
}

void PosixHost::WatchResizes() {
  WatchSignal(SIGWINCH);
}

bool PosixHost::TakeResized() {
  const bool was = resized;
  resized = false;
  return was;
}

std::chrono::nanoseconds PollTimeout(std::chrono::nanoseconds left) {
  constexpr std::chrono::nanoseconds kShort = std::chrono::milliseconds{8};
  if (left <= kShort) return std::max(left, std::chrono::nanoseconds{0});
  return left - left / 128;
}

bool PosixHost::SleepUntil(TimePoint deadline, int fd, EventSink& sink, bool& signalled) {
  signalled = false;
  pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t count = fd == -1 ? 1 : 2;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    const auto wait = PollTimeout(left);
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                           static_cast<long>(wait.count() % 1'000'000'000)};
    const bool forever = deadline == TimePoint::max();
    const int ready = ppoll(fds, count, forever ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return false;
    unsigned char byte;
    bool woken = false;
    while (signal_pipe[0] != -1 && read(signal_pipe[0], &byte, 1) == 1) {
      if (byte == SIGWINCH) {
        resized = woken = true;
        continue;
      }
      sink.Deliver(SignalEvent{byte});
      signalled = true;
    }
    if (signalled || woken) return false;
    if (ready > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    // A timeout may come a little early on purpose: then the short rest is slept.
    if (Clock::now() >= deadline) return false;
  }
}

void PosixHost::Wait(TimePoint deadline, EventSink& sink) {
  bool signalled;
  SleepUntil(deadline, -1, sink, signalled);
}

void PosixHost::WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PosixHost::EndProcess(int status, std::string_view message) {
  std::fflush(nullptr);
  WriteToStandardError(message);
  std::_Exit(status);
}

void PosixHost::EndProcessBySignal(int signal) {
  std::fflush(nullptr);
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<PosixHost>();
}

}  // namespace platform
