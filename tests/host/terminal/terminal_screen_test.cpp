// The replayed terminal screen that the output tests read the program's bytes
// with: it must fail on what it does not understand, or a fault in the output
// would pass unseen, and put image pixels where a terminal puts them.
#include "tests/support/terminal_screen.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::TerminalScreen;

// 10 x 5 cells of 2 x 4 pixels.
int FailuresOf(const std::string& bytes) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    TerminalScreen screen(10, 5, 2, 4);
    screen.Feed(bytes);
  }
  return results.size();
}

struct StreamCase {
  const char* name;
  std::string bytes;
  bool understood;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, AreReplayedOrFailTheTest) {
  const StreamCase& c = GetParam();
  if (c.understood) {
    EXPECT_EQ(FailuresOf(c.bytes), 0);
  } else {
    EXPECT_GT(FailuresOf(c.bytes), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Streams,
    ::testing::Values(
        // A whole run: the questions, a frame, the way back.
        StreamCase{"WholeRun",
                   "\x1b[?1049h\x1b[?25l\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t"
                   "\x1b[c\x1b[?2026h\x1b[0m\x1b[48;2;0;0;0m\x1b[2J\x1b[1;10H\x1b[38;5;196;48;5;16m"
                   "\u2580\x1b[0m\x1b[?2026l\x1b_Ga=d,d=A\x1b\\\x1b[0m\x1b[2J\x1b[H\x1b[?25h"
                   "\x1b[?1049l",
                   true},
        StreamCase{"ControlBytes", "ab\r\n", false}, StreamCase{"CursorUp", "\x1b[5A", false},
        StreamCase{"Bold", "\x1b[1;31m", true}, StreamCase{"Blink", "\x1b[5m", false},
        StreamCase{"ColourPastTheTable", "\x1b[38;5;300m", false},
        StreamCase{"Iterm2ImageWithoutItsSize", "\x1b]1337;File=inline=1:AAAA\x07", false},
        StreamCase{"WindowTitle", "\x1b]0;title\x07", false},
        StreamCase{"TextPastTheRow", "\x1b[1;10Hab", false},
        StreamCase{"MovePastTheScreen", "\x1b[6;1H", false},
        StreamCase{"FrameNeverBegun", "\x1b[?2026l", false},
        StreamCase{"MouseMode", "\x1b[?1000h", false},
        StreamCase{"KittyRgbaUncompressed", "\x1b_Ga=T,f=32,s=1,v=1,C=1,q=2;AAAAAA==\x1b\\", false},
        StreamCase{"KittyEditOfNoImage",
                   "\x1b_Ga=f,r=1,X=1,i=3,f=24,o=z,s=1,v=1,q=2;eJxjYGAAAAADAAE=\x1b\\", false},
        // Pixels the terminal would take as background, and an image that
        // scrolls the screen by reaching its last row.
        StreamCase{"SixelOpaque", "\x1b[1;1H\x1bPq\"1;1;2;6#0;2;0;0;0!2~\x1b\\", false},
        StreamCase{"SixelToTheLastRow", "\x1b[1;1H\x1bP0;1;0q\"1;1;2;20#0;2;0;0;0!2~\x1b\\", false},
        StreamCase{"TextAfterSixel", "\x1b[1;1H\x1bP0;1;0q\"1;1;2;6#0;2;0;0;0!2~\x1b\\a", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SixelPixels, ArePaintedAtTheCursorsCellAndGoUnderText) {
  TerminalScreen screen(10, 5, 2, 4);
  screen.Feed("\x1b[2;2H\x1bP0;1;0q\"1;1;2;6#1;2;100;0;0!2~\x1b\\");
  const auto pixel = [&](int x, int y) { return screen.Pixels()[y * screen.PixelWidth() + x]; };
  EXPECT_EQ(pixel(2, 4), 0xFF0000U);
  EXPECT_EQ(pixel(3, 9), 0xFF0000U);
  EXPECT_EQ(pixel(1, 4), testing_support::kDefaultPaper);
  EXPECT_EQ(pixel(2, 10), testing_support::kDefaultPaper);
  screen.Feed("\x1b[2;2H\x1b[48;2;0;0;255mX");
  EXPECT_EQ(pixel(2, 4), 0x0000FFU);
  EXPECT_EQ(pixel(2, 8), 0xFF0000U);  // the next row keeps its pixels
}

}  // namespace
