// The bytes that put a terminal back, when it takes no output as a run ends (a
// terminal stopped, a link that crawls): a process is left behind to write them
// once it takes output again, so that the run's status is not held up and the
// shell does not come back to the picture with no cursor. It gives up when
// another program has the terminal by then (their screen is not to be
// cleared), when the terminal is gone, and after a while. Async-signal-safe and
// allocating nothing: a signal handler's way out uses it too.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

#include "platform/host/terminal/terminal_device.h"

namespace platform {

// Whether the terminal is still the ended run's to put back: no other program
// has taken it over. Under a shell with job control the run's process group
// has the terminal until the shell takes it back: the group of the run's parent
// or of the session's leader; any other group is a new program. Without job
// control the group never changes, and a new program shows itself by changing
// the settings that the run put back.
class TakeoverWatch {
 public:
  TakeoverWatch(pid_t run_group, pid_t parent_group, pid_t session, const termios& restored)
      : run_group_(run_group),
        parent_group_(parent_group),
        session_(session),
        restored_(restored) {}
  // `foreground` is the terminal's foreground group (-1 when it has none to
  // tell), `settings` its settings now; false from the first takeover on.
  bool StillOurs(pid_t foreground, const termios& settings);

 private:
  pid_t run_group_;
  pid_t parent_group_;
  pid_t session_;  // its leader's group has the same number
  termios restored_;
  bool taken_ = false;
};

// Writes `bytes` to `output` from a process of its own, as the terminal takes
// them, giving up as above; the caller goes on at once. `restored` are the
// settings that the caller has just put back.
void LeaveRestoreBehind(const TerminalOutput& output, std::string_view bytes,
                        const termios& restored);

}  // namespace platform
