// The seam between the libraries and the machine. A host is a 640 x 480, 16-colour
// screen, a keyboard, a clock and the program's files; everything
// that touches a window system, a terminal, a file, a clock or a signal lives
// behind this interface, one folder per host.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/pc_key.h"
#include "platform/base/screen.h"

namespace platform {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The status of a run whose display went away under it (the server or compositor
// ended, the connection was cut, the window was destroyed by another client):
// distinct from a start that could not show the screen (1) and the interrupt (255).
inline constexpr int kDisplayLostStatus = 2;

// What a host hands to the console library as it waits. A host that receives
// text rather than keys (a terminal) gives a character that no key of the US
// keyboard types (é, £) as its Unicode code point in `character`; the console
// library then queues that character's keystroke in place of `key`'s.
struct KeyEvent {
  PhysicalKey key;
  Modifiers modifiers;
  char32_t character = 0;  // 0: the keystroke is `key`'s
};
struct CloseEvent {};  // the user closed the screen
struct SignalEvent {   // an interrupt, terminate or hang-up signal
  int signal = 0;
};
using HostEvent = std::variant<KeyEvent, CloseEvent, SignalEvent>;

// A small file read whole (the driver file): why it could not be, or its bytes.
enum class ReadError { kNone, kNotFound, kNotRegular, kTooLarge, kUnreadable };
struct FileContents {
  ReadError error = ReadError::kNone;
  std::vector<std::byte> bytes;
};

class EventSink {
 public:
  virtual void Deliver(const HostEvent& event) = 0;
  // Whether keys are wanted now. A host whose keys stay with the user's shell
  // when it does not read them (a terminal) reads none while they are not, so
  // that what is typed after the key that ends a run is not lost.
  virtual bool WantsKeys() const { return true; }

 protected:
  ~EventSink() = default;
};

class Host {
 public:
  virtual ~Host() = default;

  // Begins watching for the signals that end a run; called once at the start.
  virtual void Arm() = 0;

  // Shows `screen` in `palette` from now on; false when this host cannot show the
  // mode here. The screen memory outlives the host's use of it.
  virtual bool Open(const Screen& screen, const Palette& palette) = 0;
  virtual void Close() = 0;
  // The screen memory changed inside `changed`; it is shown at the next wait.
  virtual void Invalidate(const Rect& changed) = 0;

  // Reads the regular file at `path` whole, refusing anything larger than `limit`
  // bytes; never blocks on a FIFO or a device.
  virtual FileContents ReadFile(const std::string& path, std::size_t limit) = 0;
  // The folders that may hold the program's own files when the current directory
  // does not, in the order to look: the executable's folder, then where the
  // program was installed. Empty where the host cannot tell.
  virtual std::vector<std::string> ProgramFolders() = 0;

  virtual TimePoint Now() = 0;
  // Shows what changed, then sleeps until `deadline` or until it has handed at
  // least one event to `sink`. A deadline that has passed only polls.
  virtual void Wait(TimePoint deadline, EventSink& sink) = 0;

  // Gives back whatever the host took from the machine, writes `message` where the
  // user sees it and ends the process with `status`.
  [[noreturn]] virtual void EndProcess(int status, std::string_view message) = 0;
  // The same, ending the process by `signal` as an uncaught signal would.
  [[noreturn]] virtual void EndProcessBySignal(int signal) = 0;
};

// The host serving the run: the system host (clock, signals, messages, no screen)
// until a screen host opens.
Host& ActiveHost();
// Tries the screen hosts in their fixed order; the first that opens serves the run.
bool OpenScreenHost(const Screen& screen, const Palette& palette);
// Closes the screen host, if one is open; the system host serves again.
void CloseScreenHost();
// Tests and tools: `host` serves the run and is the only screen host; nullptr puts
// the machine's own hosts back.
void InstallHost(Host* host);

}  // namespace platform
