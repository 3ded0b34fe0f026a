// The search for the driver file, through the host's files alone.
#include "platform/graphics/driver_search.h"

#include <string>

#include "platform/graphics/driver_file.h"

namespace platform {
namespace {

FileContents ReadIn(Host& host, std::string_view folder) {
  std::string file(folder);
  // An empty folder gets no slash, which would turn the bare file name into a path from the root.
  if (!file.empty() && file.back() != '/') file += '/';
  file += DriverFileName;
  return host.ReadFile(file, DriverFileReadLimit);
}

}  // namespace

FileContents ReadDriverFile(Host& host, std::string_view folder) {
  FileContents contents = ReadIn(host, folder);
  if (contents.error != ReadError::kNotFound || !folder.empty()) return contents;
  for (const std::string& program_folder : host.ProgramFolders()) {
    // An empty entry would only read the current directory again.
    if (program_folder.empty()) continue;
    FileContents found = ReadIn(host, program_folder);
    if (found.error != ReadError::kNotFound) return found;
  }
  // Every folder lacked the file, so the first kNotFound result stands.
  return contents;
}

}  // namespace platform
