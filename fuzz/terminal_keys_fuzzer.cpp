// Fuzz target for the terminal's key decoder, driven as the terminal host drives
// it. The input's first two bytes are a mask of split points (bit i % 16 set: a
// read ends after byte i), the next two a mask of pauses (bit k % 16 set: a pause
// after read k, where the host settles the decoder if it waits); the rest are the
// bytes. Beyond not crashing:
// - Without pauses, the keys do not depend on how the bytes were split: fed whole,
//   one at a time and in the mask's pieces, then settled, all three give the same
//   keys and terminal answers, wait alike before the settling, and nothing waits
//   after it. A decoder that says it does not wait has nothing to settle.
// - With the pauses, and without: whatever came, a pause then a key's bytes (and
//   at most one more pause) give that key and nothing else. A decoder that keeps a
//   key out, or says it does not wait while it still drops bytes, fails here.
#include <algorithm>
#include <array>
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

void Take(std::vector<KeyEvent>& into, const std::vector<KeyEvent>& keys) {
  for (const KeyEvent& key : keys) {
    Require(key.key.scan != 0 || key.character != 0, "a key with neither scan code nor character");
    into.push_back(key);
  }
}

// A pause, as the host sees it: the decoder is settled if it waits.
void Pause(TerminalKeyDecoder& decoder, std::vector<KeyEvent>& keys) {
  if (decoder.Waiting()) Take(keys, decoder.Settle());
  Require(!decoder.Waiting(), "bytes still wait after the settling");
}

// The bytes a terminal sends for some keys: plain, a control byte, the Esc key
// (which needs the pause after it), a cursor key, a character in UTF-8, and Alt.
constexpr std::array<std::string_view, 8> kProbes = {"q",    "\r",     "\x03",     " ",
                                                     "\x1b", "\x1b[A", "\xc3\xa9", "\x1bx"};

// Whatever the decoder has been fed, a pause and then a key's bytes, a byte at a
// time as the host reads them, and a pause give that key alone.
void RequireKeysAreRead(const TerminalKeyDecoder& after_input) {
  for (const std::string_view probe : kProbes) {
    std::vector<KeyEvent> expected;
    TerminalKeyDecoder fresh;
    Take(expected, fresh.Feed(probe));
    Take(expected, fresh.Settle());
    Require(expected.size() == 1, "a probe is not one key");

    TerminalKeyDecoder decoder = after_input;
    std::vector<KeyEvent> before;
    Pause(decoder, before);
    std::vector<KeyEvent> keys;
    for (std::size_t i = 0; i < probe.size(); ++i) Take(keys, decoder.Feed(probe.substr(i, 1)));
    Pause(decoder, keys);
    Require(keys.size() == 1 && Same(keys[0], expected[0]),
            "after a pause, a key's bytes do not give that key");
  }
}

struct Run {
  std::vector<KeyEvent> keys;
  platform::TerminalAnswers answers;
  bool waiting = false;  // before the settling
};

// Feeds `bytes` in pieces that end where `ends_piece(i)` says, pausing after piece
// k where `pauses_after(k)` says; checks that keys are read after that input; then
// settles.
template <typename EndsPiece, typename PausesAfter>
Run Decode(std::string_view bytes, EndsPiece ends_piece, PausesAfter pauses_after) {
  TerminalKeyDecoder decoder;
  Run run;
  std::size_t start = 0;
  std::size_t piece = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i + 1 == bytes.size() || ends_piece(i)) {
      Take(run.keys, decoder.Feed(bytes.substr(start, i + 1 - start)));
      start = i + 1;
      if (pauses_after(piece++)) Pause(decoder, run.keys);
    }
  }
  RequireKeysAreRead(decoder);
  run.waiting = decoder.Waiting();
  const std::size_t before = run.keys.size();
  Take(run.keys, decoder.Settle());
  Require(run.waiting || run.keys.size() == before, "a decoder that did not wait gave keys");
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

// Inputs of every length up to the limit from the first run on: by default
// libFuzzer lets their length grow slowly, and a string is dropped for its length
// only past 512 bytes, which the default reaches only after minutes. A
// -len_control given on the command line wins. The arguments live as long as the
// process, as libFuzzer needs them to.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char every_length[] = "-len_control=0";
  const bool given = std::any_of(arguments.begin(), arguments.end(), [](const char* a) {
    return std::string_view(a).starts_with("-len_control=");
  });
  if (!given) arguments.insert(arguments.begin() + 1, every_length);
  *argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const unsigned splits = data[0] | unsigned{data[1]} << 8;
  const unsigned pauses = data[2] | unsigned{data[3]} << 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  auto never = [](std::size_t) { return false; };
  auto always = [](std::size_t) { return true; };
  auto split = [&](std::size_t i) { return (splits >> (i % 16) & 1u) != 0; };
  auto pause = [&](std::size_t k) { return (pauses >> (k % 16) & 1u) != 0; };

  const Run whole = Decode(bytes, never, never);
  const Run bytewise = Decode(bytes, always, never);
  const Run pieces = Decode(bytes, split, never);
  RequireSame(whole, bytewise, "fed a byte at a time, the keys differ");
  RequireSame(whole, pieces, "fed in pieces, the keys differ");
  // Pauses change the keys (a lone ESC settled is the Esc key), but never keep the
  // next key out.
  Decode(bytes, always, pause);
  Decode(bytes, split, pause);
  return 0;
}
