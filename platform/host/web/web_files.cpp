// The web build's files: those the page fetched for the program before it started
// (Module.files, by name), which make up its current directory. There are no
// folders, so a name with a folder in it is not found.
#include <cstddef>
#include <string>

#include "platform/host/web/web_files.h"

extern "C" {
int web_file_size(const char* name);
void web_file_read(const char* name, std::byte* into);
}

namespace platform {

FileContents ReadWebFile(const std::string& path, std::size_t limit) {
  FileContents result;
  const int size = web_file_size(path.c_str());
  if (size < 0) {
    result.error = ReadError::kNotFound;
  } else if (static_cast<std::size_t>(size) > limit) {
    result.error = ReadError::kTooLarge;
  } else {
    result.bytes.resize(static_cast<std::size_t>(size));
    web_file_read(path.c_str(), result.bytes.data());
  }
  return result;
}

}  // namespace platform
