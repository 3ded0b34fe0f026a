// The system host on a POSIX machine: the monotonic clock, the signals that end a
// run, messages on standard error and the end of the process. It shows no screen;
// the window and terminal hosts build on it.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace platform {

// How long to ask poll to sleep when `left` remains before a deadline. Linux lets
// a poll sleep past its timeout by a slack of up to half a percent of it (0.1% at
// the default priority), which is most of a millisecond for a long pause; a long
// wait therefore asks for a little less and finishes with a short one, whose
// slack is the usual 50 microseconds.
std::chrono::nanoseconds PollTimeout(std::chrono::nanoseconds left);

// Whether a read or write of `fd` that failed with `error` may go through when
// tried again (interrupted, no room or no memory for a moment), rather than `fd`
// being gone for good (closed, hung up, no reader). Where the error alone does
// not tell (EIO), poll says whether the other side has hung up.
// Async-signal-safe.
inline bool FailureMayPass(int fd, int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOMEM:
    case ENOBUFS:
      return true;
    case EBADF:
    case EPIPE:
    case ENXIO:
    case ENODEV:
    case EINVAL:
    case EFAULT:
    case ECONNRESET:
    case ENOTCONN:
      return false;
    default: {
      // Hung up, or an error the descriptor itself reports, is for good.
      pollfd state{fd, 0, 0};
      return poll(&state, 1, 0) < 0 || (state.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    }
  }
}

class PosixHost : public Host {
 public:
  // Watches every signal whose default would end the process, so that each
  // ends the run through the host and whatever a screen host took is given back
  // first; an exception that nothing catches does the same. The faults of the
  // program's own (SIGSEGV, SIGBUS, SIGABRT, ...) give it back too, on a stack
  // of their own, so a stack that overflowed does not stop them; an overflow
  // itself ends the run with a message and status 1.
  void Arm() override;
  bool Open(const Screen&, const Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const Rect&) override {}
  FileContents ReadFile(const std::string& path, std::size_t limit) override;
  // The executable's folder (from /proc/self/exe), the data folder as seen from
  // there, then the data folder of the configured install prefix.
  std::vector<std::string> ProgramFolders() override;
  TimePoint Now() override { return Clock::now(); }
  void Wait(TimePoint deadline, EventSink& sink) override;
  // Both give back first what the emergency restore holds: a screen host that
  // was ended before it could open (out of memory half-way) took something.
  [[noreturn]] void EndProcess(int status, std::string_view message) override;
  [[noreturn]] void EndProcessBySignal(int signal) override;

  // Gives back what a host took from the machine, with async-signal-safe calls
  // alone and without allocating: called in a signal handler where the
  // program's own thread cannot act (a fault of its own, or a signal that ends
  // the run while that thread is held in a library call), and at an end of the
  // process that comes before the host could serve. Set before the host first
  // changes anything; nullptr: nothing to give back.
  using EmergencyRestore = void (*)();
  static void SetEmergencyRestore(EmergencyRestore words);

  // A library that writes through allocations it does not check, named by the
  // address of one of its functions: a fault of its code at an address near 0
  // is memory that ran out, and ends the run as that (after the emergency
  // restore, with a message and status 1) rather than as a crash.
  static void NoteUncheckedAllocations(const void* function);

  // Runs `call` on a thread with a stack of `bytes` and waits for it: for the
  // calls that need more stack than the process's limit may give its own thread
  // (ulimit -s). The signals that end a run stay with the program's own thread;
  // an exception is passed on. Where no thread can be had, `call` runs here.
  // One such call at a time.
  template <class Call>
  static void RunWithStack(std::size_t bytes, Call&& call) {
    std::exception_ptr failure;
    auto run = [&] {
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
    };
    using Run = decltype(run);
    RunOnStack(
        bytes, [](void* data) { (*static_cast<Run*>(data))(); }, &run);
    if (failure) std::rethrow_exception(failure);
  }

 protected:
  // What a sleep watches besides the signals: a descriptor to read, one to write.
  struct Watch {
    int input = -1;
    int output = -1;
  };
  struct WakeReasons {
    bool signalled = false;  // signals were handed to the sink
    bool input = false;      // `input` can be read, or has hung up
    bool output = false;     // `output` takes more bytes, or has gone
  };
  // Sleeps until `deadline`, until a watched descriptor is ready, or until a
  // signal arrives; hands arrived signals to `sink`. The terminal's resize, stop
  // and continue signals, once watched, also end the sleep but are not handed to
  // `sink`: TakeResized and TakeJobControl tell of them.
  static WakeReasons Sleep(TimePoint deadline, Watch watch, EventSink& sink);
  // The same for one descriptor to read; true when it can be read.
  static bool SleepUntil(TimePoint deadline, int fd, EventSink& sink, bool& signalled);

  // Starts watching for the terminal's window-size signal.
  static void WatchResizes();
  // Whether the terminal was resized since the last call.
  static bool TakeResized();

  // Starts watching for the stop signal from the terminal and for continuing.
  static void WatchJobControl();
  enum class JobControl { kNone, kStop, kContinued };
  // What job control asked for since the last call: to stop (the host gives the
  // terminal back, then calls StopProcess), or the process was continued after
  // a stop it did not see coming (the host takes the terminal again).
  static JobControl TakeJobControl();
  // Stops the process as the stop signal would have; returns once continued.
  static void StopProcess();

  // Writes `text` to standard error, giving up on a reader that takes nothing for
  // a moment, so that a stalled terminal or a pipe never holds up the end; a
  // write that fails for a moment is tried again meanwhile.
  static void WriteToStandardError(std::string_view text);

 private:
  static void RunOnStack(std::size_t bytes, void (*call)(void*), void* data);
};

}  // namespace platform
