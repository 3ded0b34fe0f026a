// Console control events as the run's signals; line ends for the console.
#include "platform/host/windows/console_control.h"

#include <windows.h>

#include <csignal>

namespace platform {

// Sorts console control events by the signal they stand for and by whether the process outlives
// their handler, and separately rewrites text for the console.
int SignalForControl(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

bool ControlEndsOnReturn(unsigned long event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

std::string WithWindowsLineEnds(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The look back is at the input, not the result, so "\r\n" stays as it is while "\n\n" becomes
    // "\r\n\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
    result += text[i];
  }
  return result;
}

}  // namespace platform
