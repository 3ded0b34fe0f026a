// Opens without blocking (a FIFO would wait for a writer), checks that it is a
// regular file, and reads at most one byte past the bound to tell "too large".
#include "platform/host/posix/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/posix/unique_fd.h"

namespace platform {

FileContents ReadRegularFile(const std::string& path, std::size_t limit) {
  FileContents result;
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    result.error =
        errno == ENOENT || errno == ENOTDIR ? ReadError::kNotFound : ReadError::kUnreadable;
    return result;
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    result.error = ReadError::kUnreadable;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = ReadError::kNotRegular;
    return result;
  }
  if (static_cast<unsigned long long>(info.st_size) > limit) {
    result.error = ReadError::kTooLarge;
    return result;
  }
  result.bytes.resize(limit + 1);
  std::size_t got = 0;
  while (got < result.bytes.size()) {
    const ssize_t n = read(file.get(), result.bytes.data() + got, result.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = ReadError::kUnreadable;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    result.error = ReadError::kTooLarge;
    result.bytes.clear();
    return result;
  }
  result.bytes.resize(got);
  return result;
}

}  // namespace platform
