// The system host on a POSIX machine: the monotonic clock, the interrupt,
// terminate and hang-up signals, messages on standard error and the end of the
// process. It shows no screen; the window and terminal hosts build on it.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/host/host.h"

namespace platform {

// How long to ask poll to sleep when `left` remains before a deadline. Linux lets
// a poll sleep past its timeout by a slack of up to half a percent of it (0.1% at
// the default priority), which is most of a millisecond for a long pause; a long
// wait therefore asks for a little less and finishes with a short one, whose
// slack is the usual 50 microseconds.
std::chrono::nanoseconds PollTimeout(std::chrono::nanoseconds left);

class PosixHost : public Host {
 public:
  void Arm() override;
  bool Open(const Screen&, const Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const Rect&) override {}
  TimePoint Now() override { return Clock::now(); }
  void Wait(TimePoint deadline, EventSink& sink) override;
  [[noreturn]] void EndProcess(int status, std::string_view message) override;
  [[noreturn]] void EndProcessBySignal(int signal) override;

 protected:
  // Sleeps until `deadline`, until `fd` (when not -1) can be read, or until a
  // signal arrives; hands arrived signals to `sink`. True when `fd` can be read.
  // A resize of the terminal, once watched, also ends the sleep but is not handed
  // to `sink`: TakeResized tells of it.
  static bool SleepUntil(TimePoint deadline, int fd, EventSink& sink, bool& signalled);
  // Starts watching for the terminal's window-size signal.
  static void WatchResizes();
  // Whether the terminal was resized since the last call.
  static bool TakeResized();
  static void WriteToStandardError(std::string_view text);
};

}  // namespace platform
