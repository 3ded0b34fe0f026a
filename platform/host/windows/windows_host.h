// The system host on Windows: the monotonic clock (steady_clock, which the
// posix-thread mingw-w64 run time builds on QueryPerformanceCounter), Ctrl+C,
// Ctrl-Break and the closing of the console that started the program, messages
// on standard error and the end of the process. It shows no screen; the window
// and console hosts build on it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace platform {

class WindowsHost : public Host {
 public:
  // Takes the console's control events (Ctrl+C, Ctrl-Break, closing) for the run,
  // which acts on them at its next wait; an exception that nothing catches, or a
  // fault of the program's own, gives back first what a screen host took.
  void Arm() override;
  bool Open(const Screen&, const Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const Rect&) override {}
  FileContents ReadFile(const std::string& path, std::size_t limit) override;
  // The executable's folder, from the module's own file name.
  std::vector<std::string> ProgramFolders() override;
  TimePoint Now() override { return Clock::now(); }
  void Wait(TimePoint deadline, EventSink& sink) override;
  // Messages end their lines with "\r\n", as Windows programs do.
  [[noreturn]] void EndProcess(int status, std::string_view message) override;
  // Windows has no end by a signal: status 3, as the C run time gives for a
  // raised signal that nothing handles.
  [[noreturn]] void EndProcessBySignal(int signal) override;

  // Gives back what a screen host took from the machine (the console's mode):
  // run once at any end of the process, also from the control handler's thread
  // when the program's own thread does not end the run in time. nullptr: nothing.
  using EmergencyRestore = void (*)();
  static void SetEmergencyRestore(EmergencyRestore restore);

 protected:
  // Sleeps until `deadline`, until one of `watch` is signalled, or until a control
  // event arrives, which is handed to `sink`. The index in `watch` of the handle
  // that ended the sleep; -1 for the deadline or an event handed to `sink`.
  // At most MAXIMUM_WAIT_OBJECTS - 2 handles.
  static int Sleep(TimePoint deadline, std::span<const HANDLE> watch, EventSink& sink);

  // Writes `text` to standard error in the console's line ends, giving up on a
  // reader that takes nothing for a moment (a pipe nobody reads), so that the end
  // of a run is never held up by it.
  static void WriteToStandardError(std::string_view text);
};

}  // namespace platform
