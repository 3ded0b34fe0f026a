// The cell size taken from what the kernel and the terminal say, frame by frame:
// sizes that make no sense or stay put when the cells change are not trusted.
#include "platform/host/terminal/terminal_cell_size.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Size;
using platform::SizeAnswers;
using platform::TerminalCellSize;
using platform::WindowSize;

// One frame: the window as the kernel has it, the answers so far, and what must
// be decided.
struct Frame {
  WindowSize window;
  SizeAnswers answers;
  Size cell;
  bool ask;
};

struct Case {
  const char* name;
  std::vector<Frame> frames;
};

TEST(TerminalCellSize, TrustsOnlySizesThatMakeSense) {
  const SizeAnswers none;
  const Case cases[] = {
      {"KernelSensible", {{{80, 24, 800, 480}, none, {10, 20}, false}}},
      // pterm: 14 x 46 pixels for the whole window, fewer than its cells; its
      // answer to CSI 16 t is right.
      {"FewerPixelsThanCells",
       {{{80, 24, 14, 46}, none, {}, true},
        {{80, 24, 14, 46}, none, {}, false},
        {{80, 24, 14, 46}, {{8, 17}, {}}, {8, 17}, false}}},
      // mosh: the pixels stay as they were when the cells change; no answer, so
      // the size known before is kept.
      {"PixelsUnchangedByAResize",
       {{{88, 33, 792, 594}, none, {9, 18}, false},
        {{57, 16, 792, 594}, none, {9, 18}, true},
        {{57, 16, 792, 594}, none, {9, 18}, false}}},
      // ...and an answer then is taken, and a true size after that too.
      {"StalePixelsThenAnswer",
       {{{88, 33, 792, 594}, none, {9, 18}, false},
        {{57, 16, 792, 594}, none, {9, 18}, true},
        {{57, 16, 792, 594}, {{}, {570, 304}}, {10, 19}, false},
        {{60, 20, 600, 400}, {{}, {570, 304}}, {10, 20}, false}}},
      // No size and no answer: unknown, asked once for each size.
      {"NothingTold",
       {{{80, 24, 0, 0}, none, {}, true},
        {{80, 24, 0, 0}, none, {}, false},
        {{100, 30, 0, 0}, none, {}, true}}},
      // A sensible size, then a resize that gives another: the new one.
      {"ResizedSensibly",
       {{{80, 24, 800, 480}, none, {10, 20}, false}, {{120, 40, 960, 720}, none, {8, 18}, false}}},
      // The text area's size over the cells, where the cell's own is not said.
      {"TextAreaAnswer", {{{97, 24, 0, 0}, {{}, {873, 408}}, {9, 17}, true}}},
      // Answers that make no sense are no size: none, huge, fewer pixels than
      // cells; the size known before stays.
      {"AnswersThatMakeNoSense",
       {{{80, 24, 0, 0}, none, {}, true},
        {{80, 24, 0, 0}, {{0, 17}, {}}, {}, false},
        {{80, 24, 0, 0}, {{4000, 17}, {}}, {}, false},
        {{80, 24, 0, 0}, {{}, {20, 40}}, {}, false},
        {{80, 24, 0, 0}, {{}, {480, 800000}}, {}, false},
        {{80, 24, 0, 0}, {{9, 18}, {}}, {9, 18}, false},
        {{80, 24, 0, 0}, {{-1, 18}, {}}, {9, 18}, false}}},
      // A size once known is kept through a window that says nothing.
      {"KeptThroughNothing",
       {{{80, 24, 800, 480}, none, {10, 20}, false}, {{80, 24, 0, 0}, none, {10, 20}, true}}},
      // No cells at all: nothing to divide by.
      {"NoCells", {{{0, 0, 800, 480}, none, {}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalCellSize sizes;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const Frame& f = c.frames[i];
      const TerminalCellSize::Verdict verdict = sizes.Update(f.window, f.answers);
      EXPECT_EQ(verdict.cell.width, f.cell.width);
      EXPECT_EQ(verdict.cell.height, f.cell.height);
      EXPECT_EQ(verdict.ask, f.ask);
    }
  }
}

}  // namespace
