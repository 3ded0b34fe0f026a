// Reading a small regular file whole, safely: never blocks on a FIFO or device and
// never reads past a bound.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

enum class ReadError { kNone, kNotFound, kNotRegular, kTooLarge, kUnreadable };

struct FileContents {
  ReadError error = ReadError::kNone;
  std::vector<std::byte> bytes;
};

FileContents ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace platform
