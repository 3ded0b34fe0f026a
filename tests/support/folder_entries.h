// A folder's entries, read without throwing: processes come and go while /proc
// is read, and a directory iterator's own increment throws when one has gone.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace testing_support {

inline std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace testing_support
