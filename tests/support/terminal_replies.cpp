/*
 * Follows a program's output one byte at a time and returns what a terminal would write back. The
 * state lives between calls to Take, so a sequence cut by the end of a read goes on with the next.
 * Bytes outside sequences go to Print, which moves the cursor; a whole CSI sequence goes to
 * Sequence, which moves it or makes a reply. Rows and columns count from 1, as replies give them.
 */
#include "tests/support/terminal_replies.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace testing_support {

namespace {

// The numbers of "1;2", missing ones as 0.
std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  for (;;) {
    // With no ';' left, find gives npos and min makes it the end of the text. A number is pushed
    // before each return, so "" gives {0} and "5;" gives {5, 0}: n[0] exists for every caller.
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    int n = 0;
    std::from_chars(parameters.data(), parameters.data() + end, n);
    numbers.push_back(n);
    if (end == parameters.size()) return numbers;
    parameters.remove_prefix(end + 1);
  }
}

}  // namespace

std::string TerminalReplies::Take(std::string_view bytes) {
  std::string answers;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kGround:
        if (byte == 0x1b) {
          state_ = State::kEscape;
        } else {
          Print(byte);
        }
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          parameters_.clear();
        } else if (byte == '_' || byte == 'P' || byte == ']' || byte == '^' || byte == 'X') {
          state_ = State::kString;
          osc_ = byte == ']';
        } else if (byte < 0x20 || byte > 0x2f) {
          state_ = State::kGround;  // a two-byte escape; intermediates keep it going
        }
        break;
      case State::kCsi:
        if (byte >= 0x40 && byte <= 0x7e) {
          answers += Sequence(c);
          state_ = State::kGround;
        } else if (byte == 0x1b) {
          // An ESC drops the unfinished sequence; its parameters are cleared at the next '['.
          state_ = State::kEscape;
        } else {
          parameters_ += c;
        }
        break;
      case State::kString:
        if (byte == 0x1b) {
          state_ = State::kStringEscape;
        } else if (byte == 0x07 && osc_) {
          state_ = State::kGround;
        }
        break;
      case State::kStringEscape:
        // Only a backslash right after the ESC ends the string; after another byte it goes on.
        state_ = byte == '\\' ? State::kGround : State::kString;
        break;
    }
  }
  return answers;
}

void TerminalReplies::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  row_ = std::min(row_, rows_);
  column_ = std::min(column_, columns_);
}

void TerminalReplies::Print(unsigned char byte) {
  if (byte == '\r') {
    column_ = 1;
  } else if (byte == '\n') {
    row_ = std::min(row_ + 1, rows_);
  } else if (byte == '\b') {
    column_ = std::max(column_ - 1, 1);
  } else if (byte >= 0x20 && byte != 0x7f && (byte < 0x80 || byte >= 0xc0)) {
    // A character's first byte; the last column stays put until the next line.
    column_ = std::min(column_ + 1, columns_);
  }
}

std::string TerminalReplies::Sequence(char final) {
  const bool plain = parameters_.empty() || (parameters_[0] >= '0' && parameters_[0] <= ';');
  if (!plain) return {};  // private questions ("CSI > 0 q", "CSI ? 6 n") get no answer
  const std::vector<int> n = Numbers(parameters_);
  switch (final) {
    case 'H':
    case 'f':
      // The lower bound also serves missing and zero numbers: a bare "CSI H" goes to row 1, column
      // 1.
      row_ = std::clamp(n[0], 1, rows_);
      column_ = std::clamp(n.size() > 1 ? n[1] : 1, 1, columns_);
      return {};
    case 'n':
      if (n[0] == 6) {
        ++position_requests_;
        return "\x1b[" + std::to_string(row_) + ';' + std::to_string(column_) + 'R';
      }
      return n[0] == 5 ? "\x1b[0n" : "";
    case 'c':
      return n[0] == 0 ? "\x1b[?62;22c" : "";
    default:
      return {};
  }
}

}  // namespace testing_support
