// The system host: runs on any POSIX system; needs nothing but the C library.
// Signals are turned into bytes on a pipe so that every wait wakes for them at
// once and the program acts on them in its own thread, never in a handler.
#include "platform/host/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "platform/host/host_makers.h"

namespace platform {
namespace {

constinit int signal_pipe[2] = {-1, -1};

// Every signal whose default action ends the process and that can arrive from
// outside at any moment. The faults of the program's own instructions (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) cannot wait for the next wait.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2,
                                  SIGALRM, SIGPIPE,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                  SIGPOLL, SIGSTKFLT, SIGPWR,  SIGSYS};

// Set by Sleep on the program's own thread, never in the handler.
constinit bool resized = false;
constinit bool stop_requested = false;
constinit bool continued = false;
constinit bool continue_expected = false;

// How long standard error may take nothing before a message is given up.
constexpr auto kStandardErrorPatience = std::chrono::milliseconds{20};

extern "C" void NoteSignal(int signal, siginfo_t* info, void*) {
  // A write to a pipe or socket that nobody reads raises SIGPIPE in the writer
  // itself; the write also fails with EPIPE, which is where it is dealt with.
  if (signal == SIGPIPE && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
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
  // A signal the program was started with ignored (nohup, a background job of
  // a shell without job control) stays ignored, as whoever started it wanted.
  struct sigaction was {};
  if (sigaction(signal, nullptr, &was) == 0 && (was.sa_flags & SA_SIGINFO) == 0 &&
      was.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(signal, &action, nullptr);
}

// An exception that nothing caught ends the run through the serving host, so that
// a terminal is given back before the message.
[[noreturn]] void EndOnUncaughtException() {
  static bool ending = false;
  if (ending) std::_Exit(1);
  ending = true;
  // Nothing here allocates: memory may be what ran out.
  std::array<char, 256> line{};
  auto say = [&](const char* reason) {
    const int n = std::snprintf(line.data(), line.size(), "traffic-signal: %s\n", reason);
    return std::string_view(
        line.data(), std::clamp<std::size_t>(static_cast<std::size_t>(n), 0, line.size() - 1));
  };
  std::string_view message = say("an unexpected failure");
  try {
    if (const std::exception_ptr failure = std::current_exception()) {
      std::rethrow_exception(failure);
    }
  } catch (const std::bad_alloc&) {
    message = say("out of memory");
  } catch (const std::exception& e) {
    message = say(e.what());
  } catch (...) {
  }
  ActiveHost().EndProcess(1, message);
  std::abort();  // a host's end of process never returns
}

}  // namespace

void PosixHost::Arm() {
  for (int s : kEndingSignals) WatchSignal(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) WatchSignal(s);
  std::set_terminate(EndOnUncaughtException);
}

void PosixHost::WatchResizes() {
  WatchSignal(SIGWINCH);
}

bool PosixHost::TakeResized() {
  const bool was = resized;
  resized = false;
  return was;
}

void PosixHost::WatchJobControl() {
  WatchSignal(SIGTSTP);
  WatchSignal(SIGCONT);
}

PosixHost::JobControl PosixHost::TakeJobControl() {
  if (stop_requested) {
    stop_requested = continued = false;
    return JobControl::kStop;
  }
  if (continued) {
    continued = false;
    return JobControl::kContinued;
  }
  return JobControl::kNone;
}

void PosixHost::StopProcess() {
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  continue_expected = true;
  std::raise(SIGTSTP);  // returns once the shell continues the process
  WatchSignal(SIGTSTP);
}

std::chrono::nanoseconds PollTimeout(std::chrono::nanoseconds left) {
  constexpr std::chrono::nanoseconds kShort = std::chrono::milliseconds{8};
  if (left <= kShort) return std::max(left, std::chrono::nanoseconds{0});
  return left - left / 128;
}

PosixHost::Woken PosixHost::Sleep(TimePoint deadline, Watch watch, EventSink& sink) {
  Woken woken;
  pollfd fds[3] = {
      {signal_pipe[0], POLLIN, 0}, {watch.input, POLLIN, 0}, {watch.output, POLLOUT, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    const auto wait = PollTimeout(left);
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                           static_cast<long>(wait.count() % 1'000'000'000)};
    const bool forever = deadline == TimePoint::max();
    // poll passes over the entries whose descriptor is -1.
    const int ready = ppoll(fds, 3, forever ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return woken;
    unsigned char byte;
    bool noted = false;
    while (signal_pipe[0] != -1 && read(signal_pipe[0], &byte, 1) == 1) {
      if (byte == SIGWINCH) {
        resized = noted = true;
      } else if (byte == SIGTSTP) {
        stop_requested = noted = true;
      } else if (byte == SIGCONT) {
        // The continue after the host's own stop is expected; any other means
        // someone stopped the process without asking.
        if (continue_expected) {
          continue_expected = false;
        } else {
          continued = noted = true;
        }
      } else {
        sink.Deliver(SignalEvent{byte});
        woken.signalled = true;
      }
    }
    if (ready > 0) {
      woken.input = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      woken.output = (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    }
    if (woken.signalled || noted || woken.input || woken.output) return woken;
    // A timeout may come a little early on purpose: then the short rest is slept.
    if (Clock::now() >= deadline) return woken;
  }
}

bool PosixHost::SleepUntil(TimePoint deadline, int fd, EventSink& sink, bool& signalled) {
  const Woken woken = Sleep(deadline, {fd, -1}, sink);
  signalled = woken.signalled;
  return woken.input && !woken.signalled;
}

void PosixHost::Wait(TimePoint deadline, EventSink& sink) {
  Sleep(deadline, {}, sink);
}

void PosixHost::WriteToStandardError(std::string_view text) {
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  const TimePoint give_up = Clock::now() + kStandardErrorPatience;
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (n == 0 || errno != EAGAIN || left <= 0) break;
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left));
  }
  if (blocking) fcntl(STDERR_FILENO, F_SETFL, flags);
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
