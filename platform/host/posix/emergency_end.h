// What a signal handler may do to end a run: give back what the serving host
// took (the emergency restore it set), say a word on standard error, and end
// the process by a signal as if it had never been watched. Async-signal-safe,
// allocating nothing.
#pragma once

#include <string_view>

namespace platform {

using EmergencyRestoreFunction = void (*)();

// What GiveBack runs; nullptr: nothing to give back.
void KeepEmergencyRestore(EmergencyRestoreFunction words);
// Runs what was kept, once.
void GiveBack();
// Writes `text` on standard error, never blocking on it.
void SayInHandler(std::string_view text);
// Raises `signal` with its default action, as if the program had never watched it.
void RaiseAsByDefault(int signal);

}  // namespace platform
