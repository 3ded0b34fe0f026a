// What a terminal answers to the questions in a program's output, found byte by
// byte as the output is read, however it is split between reads: the device
// attributes, the cursor's position and the status report. The cursor is
// followed loosely (moves to a cell, line ends, printed characters) so that a
// position report is one a terminal could give; nothing else of the screen is
// kept. Strings (images, titles, queries of their own) are passed over whole.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

class TerminalReplies {
 public:
  TerminalReplies(int columns, int rows) : columns_(columns), rows_(rows) {}

  // Takes the next bytes read; returns the answers to the questions that they
  // complete, in order, as the terminal would send them.
  std::string Take(std::string_view bytes);

  // The terminal's new size; the cursor stays within it.
  void Resize(int columns, int rows);

  // How many position reports were asked for so far.
  int PositionRequests() const { return position_requests_; }

 private:
  enum class State { kGround, kEscape, kCsi, kString, kStringEscape };

  void Print(unsigned char byte);
  std::string Sequence(char final);  // the answer to a whole CSI sequence

  int columns_, rows_;
  int row_ = 1, column_ = 1;
  State state_ = State::kGround;
  std::string parameters_;  // of the CSI sequence being read
  bool osc_ = false;        // the string being read may also end with BEL
  int position_requests_ = 0;
};

}  // namespace testing_support
