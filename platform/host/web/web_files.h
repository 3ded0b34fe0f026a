// The web build's files: those the page fetched for the program before it started.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/host.h"

namespace platform {

// Reads the file that the page handed the program under `path`, as the system
// host's ReadFile does on a machine with a file system.
FileContents ReadWebFile(const std::string& path, std::size_t limit);

}  // namespace platform
