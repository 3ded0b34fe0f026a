// The terminal as the terminal host writes it and sets it. The output is the
// terminal device opened anew, so that it can be made non-blocking without
// changing the open file that the shell shares; where the device may not be
// opened (it belongs to another user, after su or runuser), it is standard
// output as inherited, made non-blocking for the length of each write only and
// put back at once, so that the shell never finds it changed. Writes never
// block, try again what fails for a moment and tell a terminal that is gone.
// Everything but opening is async-signal-safe and allocates nothing: the way
// out uses it, in a signal handler too.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

#include "platform/host/host.h"

namespace platform {

struct TerminalOutput {
  int fd = -1;
  bool inherited = false;  // standard output itself, shared with the shell
  int flags = 0;           // its file status flags as found, when inherited
};

// The output to the terminal that standard output is on; fd -1 when none.
TerminalOutput OpenTerminalOutput();
// Closes what OpenTerminalOutput opened; the inherited standard output stays.
void CloseTerminalOutput(TerminalOutput& output);

// Writes what the terminal takes of `bytes` at once: the count, or -1 and errno.
ssize_t WriteNow(const TerminalOutput& output, const char* bytes, std::size_t size);

enum class Sent {
  kAll,      // every byte
  kOwed,     // the terminal took no more before the time ran out
  kFailing,  // writes failed for a moment until the time ran out
  kGone,     // the terminal can no longer be written
};
// Writes `bytes` from `sent` on, advancing `sent`: waits for the terminal to
// take more until `give_up`, and tries again meanwhile what fails for a moment.
Sent WriteUntil(const TerminalOutput& output, std::string_view bytes, std::size_t& sent,
                TimePoint give_up);

// Sets the settings of the terminal on `fd` at once (waiting for output to
// drain would wait on a terminal that stalls), trying again a few times when
// interrupted or refused for a moment; whether they were set.
bool SetTerminalSettings(int fd, const termios& settings);

}  // namespace platform
