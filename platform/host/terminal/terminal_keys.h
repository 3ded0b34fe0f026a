// The bytes a terminal sends in raw mode, decoded to the keys that were pressed:
// where the key sits on a US PC keyboard and which modifiers were held, as the
// window host reports them, or the character typed where no such key types it.
// Pure: the caller reads the bytes, hands them over in whatever pieces they came,
// and says when no more came for a while (the only way to tell the Esc key from
// the start of a longer sequence). The terminal's answers to the host's queries
// come in the same stream; they are kept apart and never become keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace platform {

// No terminal's name and version is longer; the rest of a longer one is dropped.
inline constexpr std::size_t kLongestTerminalName = 64;

// What the terminal has said of itself so far.
struct TerminalAnswers {
  bool attributes = false;  // its primary device attributes came
  bool sixel = false;       // and they name sixel graphics (attribute 4)
  bool kitty = false;       // it answered a kitty graphics query with OK
  int cell_width = 0;       // a cell in pixels, when it said ("CSI 6 ; h ; w t")
  int cell_height = 0;
  int text_width = 0;  // the text area in pixels, when it said ("CSI 4 ; h ; w t")
  int text_height = 0;
  // Its name and version, when it answered "CSI > 0 q" ("DCS > | name ST"),
  // cut to the first kLongestTerminalName bytes.
  bool named = false;
  std::string name{};
  friend bool operator==(const TerminalAnswers&, const TerminalAnswers&) = default;
};

class TerminalKeyDecoder {
 public:
  // Takes the next bytes; returns the keys that they complete, in order.
  std::vector<KeyEvent> Feed(std::string_view bytes);
  // No more bytes came for a while: settles what waits (a lone ESC is the Esc key,
  // an unfinished UTF-8 character is its bytes as Latin-1, an unfinished sequence
  // is dropped, an unfinished string is Alt with its introducer's key). A sequence
  // or string being dropped for its length ends here; the next bytes are keys.
  std::vector<KeyEvent> Settle();
  // Whether bytes wait for more to tell which key they are, or a sequence or
  // string is being dropped: either way the caller settles after a pause.
  bool Waiting() const { return !pending_.empty() || skipping_ || skipping_string_; }
  // The answers among the bytes so far.
  const TerminalAnswers& Answers() const { return answers_; }
  // The terminal was asked where its cursor is ("CSI 6 n"). Until it has said
  // so, "CSI row ; column R" is that report, never a key: Shift+F3 and the like
  // come in the same shape, and a report taken for a key would end the run.
  void ExpectCursorReport() { ++reports_owed_; }
  // The cursor reports asked for and not yet come.
  std::size_t CursorReportsOwed() const { return reports_owed_; }
  // The cursor reports that have come, in all.
  std::size_t CursorReports() const { return reports_; }

 private:
  std::vector<KeyEvent> Decode(bool at_end);

  std::string pending_;
  bool skipping_ = false;               // inside an overlong sequence, dropped as it comes
  bool skipping_string_ = false;        // inside an overlong string, dropped up to its end
  std::optional<KeyEvent> string_key_;  // the key that string was, should it never end
  std::size_t dropped_ = 0;             // bytes dropped since the overlong part began
  TerminalAnswers answers_;
  std::size_t reports_owed_ = 0;
  std::size_t reports_ = 0;
};

}  // namespace platform
