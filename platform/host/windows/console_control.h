// The pure parts of the system host: which of the run's signals a console control
// event stands for, and text in the line ends of a Windows console.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The run's signal for a console control event: Ctrl+C and Ctrl-Break are the
// interrupt (SIGINT); the console closing, the user logging off and the system
// shutting down are the terminate signal (SIGTERM). 0 for any other event.
int SignalForControl(unsigned long event);
// Whether the system ends the process as soon as the handler of `event` returns:
// the handler then waits for the program to end the run itself.
bool ControlEndsOnReturn(unsigned long event);

// `text` with each line end that is a bare "\n" written as "\r\n".
std::string WithWindowsLineEnds(std::string_view text);

// The exit status of a run ended by `signal` that nothing handled: 3, as the C
// run time's default action for a raised signal and abort() give.
inline constexpr int kEndedBySignalStatus = 3;

}  // namespace platform
