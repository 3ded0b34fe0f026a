// The console host: not yet able to show the screen.
#include <memory>

#include "platform/host/host_makers.h"
#include "platform/host/windows/windows_host.h"

namespace platform {

std::unique_ptr<Host> MakeWindowsConsoleHost() {
  return std::make_unique<WindowsHost>();
}

}  // namespace platform
