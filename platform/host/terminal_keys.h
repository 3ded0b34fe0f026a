// The bytes a terminal sends in raw mode, decoded to the keys that were pressed:
// where the key sits on a US PC keyboard and which modifiers were held, as the
// window host reports them, or the character typed where no such key types it.
// Pure: the caller reads the bytes, hands them over in whatever pieces they came,
// and says when no more came for a while (the only way to tell the Esc key from
// the start of a longer sequence).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace platform {

class TerminalKeyDecoder {
 public:
  // Takes the next bytes; returns the keys that they complete, in order.
  std::vector<KeyEvent> Feed(std::string_view bytes);
  // No more bytes came for a while: settles what waits (a lone ESC is the Esc key,
  // an unfinished UTF-8 character is its bytes as Latin-1, an unfinished sequence
  // is dropped).
  std::vector<KeyEvent> Settle();
  // Whether bytes wait for more to tell which key they are.
  bool Waiting() const { return !pending_.empty(); }

 private:
  std::vector<KeyEvent> Decode(bool at_end);

  std::string pending_;
  bool skipping_ = false;  // inside an overlong sequence, dropped as it comes
};

}  // namespace platform
