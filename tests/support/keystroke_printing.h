// Keystrokes in test failures as the documentation writes them: character/scan
// code in hex.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/console/keystroke.h"

namespace platform {

inline void PrintTo(const Keystroke& k, std::ostream* out) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X/%02X", k.character, k.scan);
  *out << text;
}

}  // namespace platform
