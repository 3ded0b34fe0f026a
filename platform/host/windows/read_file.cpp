// Opens for reading only, shared with writers, then asks what was opened: only a
// file on a disk is read, and at most one byte past the bound to tell "too large".
// A folder opens too (with backup semantics) so that it is told apart from a name
// that is missing.
#include "platform/host/windows/read_file.h"

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/host/windows/wide_text.h"

namespace platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

ReadError OpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return ReadError::kNotFound;
    default:
      return ReadError::kUnreadable;
  }
}

}  // namespace

FileContents ReadRegularFile(const std::string& path, std::size_t limit) {
  FileContents result;
  const std::optional<std::wstring> name = WideFromUtf8(path);
  if (!name || name->empty()) {
    result.error = ReadError::kNotFound;
    return result;
  }
  const HANDLE opened = CreateFileW(name->c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    result.error = OpenError(GetLastError());
    return result;
  }
  const UniqueHandle file(opened);
  // A console, a serial line, NUL or a pipe is no file on a disk; a folder is on a
  // disk but holds no bytes to read.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    result.error = ReadError::kNotRegular;
    return result;
  }
  if (!GetFileInformationByHandle(opened, &info)) {
    result.error = ReadError::kUnreadable;
    return result;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.error = ReadError::kNotRegular;
    return result;
  }
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) {
    result.error = ReadError::kTooLarge;
    return result;
  }
  result.bytes.resize(limit + 1);
  std::size_t got = 0;
  while (got < result.bytes.size()) {
    const std::size_t want = result.bytes.size() - got;
    const DWORD ask = want > 0x10000000 ? 0x10000000 : static_cast<DWORD>(want);
    DWORD n = 0;
    if (!::ReadFile(opened, result.bytes.data() + got, ask, &n, nullptr)) {
      result.error = ReadError::kUnreadable;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    got += n;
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
