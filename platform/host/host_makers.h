// Makers of the machine's own hosts, for the bootstrap list. Each screen host's
// maker exists only in a build with that host.
#pragma once

#include <memory>

#include "platform/host/host.h"

namespace platform {

std::unique_ptr<Host> MakeSystemHost();
std::unique_ptr<Host> MakeWaylandHost();
std::unique_ptr<Host> MakeX11Host();
std::unique_ptr<Host> MakeTerminalHost();
std::unique_ptr<Host> MakeWebHost();
std::unique_ptr<Host> MakeWindowsWindowHost();
std::unique_ptr<Host> MakeWindowsConsoleHost();

}  // namespace platform
