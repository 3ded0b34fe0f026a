// Reading a small regular file whole, safely: a device, a pipe or a folder is
// refused without being read or waited on, and nothing is read past a bound.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/host.h"

namespace platform {

// `path` is UTF-8; '/' and '\' both separate folders.
FileContents ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace platform
