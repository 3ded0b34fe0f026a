// Text between the program's UTF-8 and the UTF-16 of the Windows calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The UTF-16 form of `text`; nothing when it is not valid UTF-8 or holds a NUL
// (no Windows name can then be meant).
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// The UTF-8 form of `text`; nothing when it holds a lone surrogate.
std::optional<std::string> Utf8FromWide(std::wstring_view text);

}  // namespace platform
