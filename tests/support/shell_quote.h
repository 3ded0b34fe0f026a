// A word for sh, quoted so that the shell takes it as it is.
#pragma once

#include <string>

namespace testing_support {

inline std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace testing_support
