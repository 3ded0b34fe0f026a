// The size of the terminal's cells in pixels, which gives the picture its shape,
// decided from the window's size as the kernel has it and from what the terminal
// answers when asked. Some terminals tell the kernel sizes that make no sense
// (fewer pixels than cells), or that stay as they were when the window's cells
// change: those are taken as unknown and the terminal is asked instead. A cell
// size once known is kept until a sensible new one comes. Pure: the terminal host
// reads the sizes and sends the questions.
#pragma once

#include "platform/base/rect.h"

namespace platform {

// The window as the kernel tells it: cells, and pixels (0 where it has none).
struct WindowSize {
  int columns = 0;
  int rows = 0;
  int x_pixels = 0;
  int y_pixels = 0;
  friend constexpr bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What the terminal last answered: a cell's pixels, and the text area's; 0 where
// it has not.
struct SizeAnswers {
  Size cell;
  Size text;
  friend constexpr bool operator==(const SizeAnswers&, const SizeAnswers&) = default;
};

class TerminalCellSize {
 public:
  struct Verdict {
    Size cell;         // 0 x 0: unknown
    bool ask = false;  // ask the terminal for its sizes in pixels now
  };

  // Takes the window's size now and the terminal's answers so far. The terminal
  // is to be asked once for each window size whose pixels cannot be trusted.
  Verdict Update(const WindowSize& window, const SizeAnswers& answers);

 private:
  bool seen_ = false;
  WindowSize last_;  // the window as last updated
  Size distrusted_;  // pixels that stayed the same when the cells changed
  bool asked_ = false;
  WindowSize asked_for_;  // the window the terminal was last asked about
  SizeAnswers answers_;   // as last taken
  Size cell_;
};

}  // namespace platform
