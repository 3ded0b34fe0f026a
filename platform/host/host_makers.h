// Makers of the machine's own hosts, for the host list.
#pragma once

#include <memory>

#include "platform/host/host.h"

namespace platform {

std::unique_ptr<Host> MakeSystemHost();
std::unique_ptr<Host> MakeWaylandHost();
std::unique_ptr<Host> MakeWindowHost();
std::unique_ptr<Host> MakeTerminalHost();
// Only in the browser build.
std::unique_ptr<Host> MakeWebHost();

}  // namespace platform
