// Reading a small regular file whole, safely: never blocks on a FIFO or device and
// never reads past a bound.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/host.h"

namespace platform {

FileContents ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace platform
