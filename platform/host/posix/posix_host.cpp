// The system host: runs on any POSIX system; needs nothing but the C library.
// Signals are turned into bytes on a pipe so that every wait wakes for them at
// once and the program acts on them in its own thread, never in a handler.
#include "platform/host/posix/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host/host_makers.h"
#include "platform/host/posix/emergency_end.h"
#include "platform/host/posix/fault_watch.h"
#include "platform/host/posix/read_file.h"
#include "platform/host/posix/standard_descriptors.h"
#include "platform/host/uncaught_failure.h"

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

// The program's own thread acts on a signal that ends the run at its next wait.
// Should it not get there in this time (held in a library call by a display that
// froze, or by a start-up that waits on one), the handler ends the run itself.
constexpr long kWatchdogNanoseconds = 60'000'000;
constexpr int kWatchdogTag = 0x7157;
constinit timer_t watchdog{};
constinit bool watchdog_made = false;
// The first ending signal not yet handed to the console, 0 for none; and whether
// one was handed, after which the run is on its way out.
constinit volatile std::sig_atomic_t untaken = 0;
constinit volatile std::sig_atomic_t taken = 0;

// Whether Arm has run: the hosts are made and one serves.
constinit bool armed = false;

// In a signal handler: gives back what the serving host took, then ends the run
// by `signal` as the program's thread would have, with async-signal-safe calls.
[[noreturn]] void EndInHandler(int signal) {
  GiveBack();
  if (signal == SIGINT) {
    // The console's end for the interrupt signal: "^C" and 255.
    SayInHandler("^C\n");
    _exit(255);
  }
  RaiseAsByDefault(signal);
  _exit(128 + signal);
}

bool EndsTheRun(int signal) {
  return signal != SIGWINCH && signal != SIGTSTP && signal != SIGCONT;
}

extern "C" void NoteSignal(int signal, siginfo_t* info, void*) {
  if (signal == SIGALRM && info != nullptr && info->si_code == SI_TIMER &&
      info->si_value.sival_int == kWatchdogTag) {
    if (untaken != 0 && taken == 0) EndInHandler(untaken);
    return;
  }
  // A write to a pipe or socket that nobody reads raises SIGPIPE in the writer
  // itself; the write also fails with EPIPE, which is where it is dealt with.
  if (signal == SIGPIPE && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = write(signal_pipe[1], &byte, 1);
  if (EndsTheRun(signal) && untaken == 0 && taken == 0 && watchdog_made) {
    untaken = signal;
    const itimerspec once{{0, 0}, {0, kWatchdogNanoseconds}};
    timer_settime(watchdog, 0, &once, nullptr);
  }
  errno = saved;
}

void MakeWatchdog() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  event.sigev_value.sival_int = kWatchdogTag;
  watchdog_made = timer_create(CLOCK_MONOTONIC, &event, &watchdog) == 0;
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
  action.sa_flags = SA_RESTART | SA_SIGINFO | SA_ONSTACK;
  sigaction(signal, &action, nullptr);
}

// An exception that nothing caught ends the run through the serving host, so that
// a terminal is given back before the message.
[[noreturn]] void EndOnUncaughtException() {
  static bool ending = false;
  if (ending) std::_Exit(1);
  ending = true;
  UncaughtLine line{};
  const std::string_view message = DescribeUncaughtFailure(line);
  // Before the run was armed, the hosts may not be made yet (memory ran out
  // making the first): the system host's own end, from one made here.
  if (armed) ActiveHost().EndProcess(1, message);
  static PosixHost last_resort;
  last_resort.EndProcess(1, message);
}

// From the start of the process on: memory may run out before the run begins.
[[maybe_unused]] const std::terminate_handler kEndsUncaught =
    std::set_terminate(EndOnUncaughtException);

}  // namespace

void PosixHost::Arm() {
  // Before anything of the program's own is opened, so that none of it takes the
  // number of a closed standard descriptor.
  HoldStandardDescriptors();
  WatchFaults();
  if (!watchdog_made) MakeWatchdog();
  for (int s : kEndingSignals) WatchSignal(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) WatchSignal(s);
  std::set_terminate(EndOnUncaughtException);
  armed = true;
}

FileContents PosixHost::ReadFile(const std::string& path, std::size_t limit) {
  return ReadRegularFile(path, limit);
}

std::vector<std::string> PosixHost::ProgramFolders() {
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  // Where /proc is missing or the link cannot be read, only the install prefix.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.has_parent_path()) {
    const std::filesystem::path folder = program.parent_path();
    candidates.push_back(folder);
    candidates.push_back((folder / TRAFFIC_SIGNAL_DATA_FROM_PROGRAM).lexically_normal());
  }
  candidates.push_back(std::filesystem::path(TRAFFIC_SIGNAL_DATA_FOLDER).lexically_normal());
  // A program run from its installed place names the data folder twice.
  std::vector<std::string> folders;
  for (const std::filesystem::path& candidate : candidates) {
    std::string folder = candidate.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

void PosixHost::SetEmergencyRestore(EmergencyRestore words) {
  KeepEmergencyRestore(words);
}

void PosixHost::NoteUncheckedAllocations(const void* function) {
  NoteUncheckedCode(function);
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
  continue_expected = true;
  RaiseAsByDefault(SIGTSTP);  // returns once the shell continues the process
  WatchSignal(SIGTSTP);
}

std::chrono::nanoseconds PollTimeout(std::chrono::nanoseconds left) {
  constexpr std::chrono::nanoseconds kShort = std::chrono::milliseconds{8};
  if (left <= kShort) return std::max(left, std::chrono::nanoseconds{0});
  return left - left / 128;
}

PosixHost::WakeReasons PosixHost::Sleep(TimePoint deadline, Watch watch, EventSink& sink) {
  WakeReasons wake;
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
    if (ready < 0 && errno != EINTR) return wake;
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
        taken = 1;
        sink.Deliver(SignalEvent{byte});
        wake.signalled = true;
      }
    }
    if (ready > 0) {
      wake.input = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      wake.output = (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    }
    if (wake.signalled || noted || wake.input || wake.output) return wake;
    // A timeout may come a little early on purpose: then the short rest is slept.
    if (Clock::now() >= deadline) return wake;
  }
}

bool PosixHost::SleepUntil(TimePoint deadline, int fd, EventSink& sink, bool& signalled) {
  const WakeReasons wake = Sleep(deadline, {fd, -1}, sink);
  signalled = wake.signalled;
  return wake.input && !wake.signalled;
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
    const int error = n < 0 ? errno : EAGAIN;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
    if (left <= 0 || !FailureMayPass(STDERR_FILENO, error)) break;
    if (error == EINTR) continue;
    // No room: until the reader takes some. Any other failure of the moment: a
    // moment, rather than spinning on it.
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    if (error == EAGAIN) {
      poll(&out, 1, static_cast<int>(left));
    } else {
      poll(nullptr, 0, 1);
    }
  }
  if (blocking) fcntl(STDERR_FILENO, F_SETFL, flags);
}

void PosixHost::EndProcess(int status, std::string_view message) {
  GiveBack();
  std::fflush(nullptr);
  WriteToStandardError(message);
  std::_Exit(status);
}

void PosixHost::EndProcessBySignal(int signal) {
  GiveBack();
  std::fflush(nullptr);
  RaiseAsByDefault(signal);
  std::_Exit(128 + signal);
}

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<PosixHost>();
}

}  // namespace platform
