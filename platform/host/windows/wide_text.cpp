// Through the system's own converters, which refuse malformed input when asked.
#include "platform/host/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace platform {

// Converts text both ways in two passes: the first call measures the result, the second fills a
// string of exactly that size. Malformed input fails the measuring call and comes back as nullopt,
// never as replacement characters.
std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.size() > INT_MAX) return std::nullopt;
  // The converter reports failure for a length of zero, so empty text must be answered before it
  // is called.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), wide) !=
      wide) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::string> Utf8FromWide(std::wstring_view text) {
  // The converters count in int. Unlike WideFromUtf8, an embedded NUL is let through here.
  if (text.size() > INT_MAX) return std::nullopt;
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int narrow = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (narrow <= 0) return std::nullopt;
  std::string result(static_cast<std::size_t>(narrow), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, result.data(), narrow,
                          nullptr, nullptr) != narrow) {
    return std::nullopt;
  }
  return result;
}

}  // namespace platform
