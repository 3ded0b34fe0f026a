// The system host on a POSIX machine: the monotonic clock, the signals that end a
// run, messages on standard error and the end of the process. It shows no screen;
// the window and terminal hosts build on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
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
  // Watches every signal whose default would end the process, so that each
  // ends the run through the host and whatever a screen host took is given back
  // first; an exception that nothing catches does the same.
  void Arm() override;
  bool Open(const Screen&, const Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const Rect&) override {}
  FileContents ReadFile(const std::string& path, std::size_t limit) override;
  TimePoint Now() override { return Clock::now(); }
  void Wait(TimePoint deadline, EventSink& sink) override;
  [[noreturn]] void EndProcess(int status, std::string_view message) override;
  [[noreturn]] void EndProcessBySignal(int signal) override;

  // Gives back what a host took from the machine, with async-signal-safe calls
  // alone: called in a signal handler where the program's own thread cannot act
  // (a fault of its own, or a signal that ends the run while that thread is held
  // in a library call). nullptr: nothing to give back.
  using EmergencyRestore = void (*)();
  static void SetEmergencyRestore(EmergencyRestore words);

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
  // a moment, so that a stalled terminal or a pipe never holds up the end.
  static void WriteToStandardError(std::string_view text);
};

}  // namespace platform
