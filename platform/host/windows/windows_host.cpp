// The system host: runs on any Windows from 7 on; needs nothing but KERNEL32.
// The console's control handler runs on a thread of the system's: it notes the
// event and wakes the program's thread, which acts on it at its next wait. Should
// that thread not get there in time (held in a call that does not return), the
// handler ends the run itself, as the console library would have.
#include "platform/host/windows/windows_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>

#include "platform/host/host_makers.h"
#include "platform/host/uncaught_failure.h"
#include "platform/host/windows/console_control.h"
#include "platform/host/windows/read_file.h"
#include "platform/host/windows/wide_text.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {
namespace {

// The first control event's signal not yet handed to the console library; 0: none.
constinit std::atomic<int> pending{0};
// Set once a signal was handed on: the run is on its way out.
constinit std::atomic<bool> taken{false};
// Wakes the program's thread for a control event (auto-reset).
constinit HANDLE wake = nullptr;
// The program's thread's timer: high-resolution where the system has one.
constinit HANDLE timer = nullptr;
constinit std::atomic<WindowsHost::EmergencyRestore> restore{nullptr};
constinit bool armed = false;

// How long the program's thread has to take a control event before the handler
// ends the run itself, and how long it has to end the run once it took an event
// after which the system ends the process (the console closing).
constexpr DWORD kTakePatience = 60;
constexpr DWORD kEndPatience = 4000;
// How long standard error may take nothing before a message is given up.
constexpr DWORD kStandardErrorPatience = 20;

void GiveBack() {
  if (const WindowsHost::EmergencyRestore words = restore.exchange(nullptr)) words();
}

struct PendingWrite {
  HANDLE out;
  std::string_view text;
};

DWORD WINAPI WriteAll(void* data) {
  auto* write = static_cast<PendingWrite*>(data);
  while (!write->text.empty()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(write->text.size(), 1 << 20));
    if (!WriteFile(write->out, write->text.data(), ask, &n, nullptr) || n == 0) break;
    write->text.remove_prefix(n);
  }
  return 0;
}

// Writes on a thread of its own, so that a write that blocks (a full pipe) can
// be cancelled once the patience runs out. Allocates nothing but the thread.
void WriteBounded(std::string_view text) {
  const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || text.empty()) return;
  PendingWrite write{out, text};
  const HANDLE writer = CreateThread(nullptr, 64 * 1024, WriteAll, &write,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (writer == nullptr) {
    // No thread: a console or a file does not block.
    if (GetFileType(out) != FILE_TYPE_PIPE) WriteAll(&write);
    return;
  }
  if (WaitForSingleObject(writer, kStandardErrorPatience) == WAIT_TIMEOUT) {
    CancelSynchronousIo(writer);
    // The cancelled write returns at once; the thread ends after it.
    if (WaitForSingleObject(writer, kStandardErrorPatience) == WAIT_TIMEOUT) {
      TerminateThread(writer, 0);
    }
  }
  CloseHandle(writer);
}

// Ends the run from the control handler's thread: the console library's end for
// the interrupt, the unhandled signal's for the others.
[[noreturn]] void EndFromHandler(int signal) {
  GiveBack();
  if (signal == SIGINT) {
    WriteBounded("^C\r\n");
    TerminateProcess(GetCurrentProcess(), 255);
  }
  TerminateProcess(GetCurrentProcess(), kEndedBySignalStatus);
  ExitProcess(kEndedBySignalStatus);
}

BOOL WINAPI OnControl(DWORD event) {
  const int signal = SignalForControl(event);
  if (signal == 0) return FALSE;
  int none = 0;
  pending.compare_exchange_strong(none, signal);
  SetEvent(wake);
  const TimePoint give_up = Clock::now() + std::chrono::milliseconds{kTakePatience};
  while (!taken.load() && Clock::now() < give_up) ::Sleep(1);
  if (!taken.load()) EndFromHandler(pending.load());
  // Returning now would let the system end the process before the run ends.
  if (ControlEndsOnReturn(event)) {
    ::Sleep(kEndPatience);
    EndFromHandler(signal);
  }
  return TRUE;
}

// A fault of the program's own: what a screen host took is given back, then the
// system ends the process as it would have (its status the fault's code).
LONG WINAPI OnFault(EXCEPTION_POINTERS*) {
  GiveBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

// An exception that nothing caught ends the run through the serving host.
[[noreturn]] void EndOnUncaughtException() {
  static bool ending = false;
  if (ending) std::_Exit(1);
  ending = true;
  UncaughtLine line{};
  const std::string_view message = DescribeUncaughtFailure(line);
  if (armed) ActiveHost().EndProcess(1, message);
  static WindowsHost last_resort;
  last_resort.EndProcess(1, message);
}

[[maybe_unused]] const std::terminate_handler kEndsUncaught =
    std::set_terminate(EndOnUncaughtException);

HANDLE MakeTimer() {
  HANDLE made = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS);
  if (made == nullptr) made = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  return made;
}

}  // namespace

void WindowsHost::Arm() {
  if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake == nullptr || !SetConsoleCtrlHandler(OnControl, TRUE)) {
    // Without a console there is no control event to take; any other failure
    // leaves the run without its interrupt.
    if (wake == nullptr) {
      WriteToStandardError("traffic-signal: cannot watch for Ctrl+C\n");
      std::_Exit(1);
    }
  }
  SetUnhandledExceptionFilter(OnFault);
  std::set_terminate(EndOnUncaughtException);
  armed = true;
}

FileContents WindowsHost::ReadFile(const std::string& path, std::size_t limit) {
  return ReadRegularFile(path, limit);
}

std::vector<std::string> WindowsHost::ProgramFolders() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  const std::optional<std::string> folder = Utf8FromWide(std::wstring_view(name).substr(0, slash));
  if (!folder || folder->empty()) return {};
  return {*folder};
}

void WindowsHost::SetEmergencyRestore(EmergencyRestore words) {
  restore.store(words);
}

int WindowsHost::Sleep(TimePoint deadline, std::span<const HANDLE> watch, EventSink& sink) {
  if (timer == nullptr) timer = MakeTimer();
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
  const std::size_t count = std::min<std::size_t>(watch.size(), MAXIMUM_WAIT_OBJECTS - 2);
  std::copy_n(watch.begin(), count, handles.begin());
  const bool forever = deadline == TimePoint::max();
  for (;;) {
    if (const int signal = pending.exchange(0); signal != 0) {
      taken.store(true);
      sink.Deliver(SignalEvent{signal});
      return -1;
    }
    DWORD n = static_cast<DWORD>(count);
    const DWORD wake_index = n;
    if (wake != nullptr) handles[n++] = wake;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    DWORD timeout = INFINITE;
    if (!forever) {
      if (left <= std::chrono::nanoseconds::zero()) {
        timeout = 0;
      } else if (timer != nullptr) {
        // Relative, in units of 100 ns; a backstop in case the timer misses.
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<long long>(1, (left.count() + 99) / 100);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) handles[n++] = timer;
        timeout = static_cast<DWORD>(std::min<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(left).count() + 100, INFINITE - 1));
      } else {
        timeout = static_cast<DWORD>(std::min<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(left).count(), INFINITE - 1));
      }
    }
    const DWORD ready = n == 0 ? (::Sleep(timeout), WAIT_TIMEOUT)
                               : WaitForMultipleObjects(n, handles.data(), FALSE, timeout);
    if (ready >= WAIT_OBJECT_0 && ready < WAIT_OBJECT_0 + count) {
      return static_cast<int>(ready - WAIT_OBJECT_0);
    }
    if (ready == WAIT_OBJECT_0 + wake_index && wake != nullptr) continue;
    if (ready == WAIT_FAILED) return -1;
    if (timeout == 0) return -1;
    // The timer or the backstop: a deadline not reached yet (the timer's own
    // granularity) is slept out.
    if (Clock::now() >= deadline) return -1;
  }
}

void WindowsHost::Wait(TimePoint deadline, EventSink& sink) {
  Sleep(deadline, {}, sink);
}

void WindowsHost::WriteToStandardError(std::string_view text) {
  WriteBounded(WithWindowsLineEnds(text));
}

void WindowsHost::EndProcess(int status, std::string_view message) {
  GiveBack();
  std::fflush(nullptr);
  WriteToStandardError(message);
  ExitProcess(static_cast<UINT>(status));
}

void WindowsHost::EndProcessBySignal(int) {
  GiveBack();
  std::fflush(nullptr);
  ExitProcess(kEndedBySignalStatus);
}

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<WindowsHost>();
}

}  // namespace platform
