// Fuzz target for the terminal's key decoder. Beyond not crashing: the keys do not
// depend on how the bytes were split into reads. The input's first two bytes are a
// mask of split points (bit i % 16 set: a piece ends after byte i); the rest are
// the bytes, fed whole, one at a time and in the mask's pieces, each run settled
// at the end. All three give the same keys and the same terminal answers, wait
// alike before the settling, and nothing waits after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/host/terminal/terminal_keys.h"

namespace {

using platform::KeyEvent;
using platform::TerminalKeyDecoder;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "terminal_keys_fuzzer: %s\n", what);
  std::abort();
}

bool Same(const KeyEvent& a, const KeyEvent& b) {
  return a.key == b.key && a.modifiers == b.modifiers && a.character == b.character;
}

struct Run {
  std::vector<KeyEvent> keys;
  platform::TerminalAnswers answers;
  bool waiting = false;  // before the settling
};

// Feeds `bytes` in pieces that end where `ends_piece(i)` says, then settles.
template <typename EndsPiece>
Run Decode(std::string_view bytes, EndsPiece ends_piece) {
  TerminalKeyDecoder decoder;
  Run run;
  auto take = [&](const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& key : keys) {
      Require(key.key.scan != 0 || key.character != 0,
              "a key with neither scan code nor character");
      run.keys.push_back(key);
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i + 1 == bytes.size() || ends_piece(i)) {
      take(decoder.Feed(bytes.substr(start, i + 1 - start)));
      start = i + 1;
    }
  }
  run.waiting = decoder.Waiting();
  take(decoder.Settle());
  Require(!decoder.Waiting(), "bytes still wait after the settling");
  run.answers = decoder.Answers();
  return run;
}

void RequireSame(const Run& a, const Run& b, const char* what) {
  Require(a.waiting == b.waiting, what);
  Require(a.keys.size() == b.keys.size(), what);
  Require(a.answers == b.answers, what);
  for (std::size_t i = 0; i < a.keys.size(); ++i) Require(Same(a.keys[i], b.keys[i]), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned mask = data[0] | unsigned{data[1]} << 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const Run whole = Decode(bytes, [](std::size_t) { return false; });
  const Run bytewise = Decode(bytes, [](std::size_t) { return true; });
  const Run pieces = Decode(bytes, [&](std::size_t i) { return (mask >> (i % 16) & 1u) != 0; });
  RequireSame(whole, bytewise, "fed a byte at a time, the keys differ");
  RequireSame(whole, pieces, "fed in pieces, the keys differ");
  return 0;
}
