// The steps between pictures that the terminal host keeps: a picture is known
// again by its pixels, any one pixel tells two apart, and only the newest few
// steps are kept.
#include "platform/host/terminal/terminal_frame_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::FrameMemo;
using platform::Screen;

TEST(FrameMemo, KnowsAPictureByEveryPixel) {
  auto screen = std::make_unique<Screen>();
  const FrameMemo::Key blank = FrameMemo::KeyOf(*screen);
  EXPECT_EQ(FrameMemo::KeyOf(*std::make_unique<Screen>()), blank);
  // The first and last pixels, and a colour that differs only in its top bit.
  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, screen->pixels.size() - 1}) {
    for (const std::uint8_t colour : {std::uint8_t{1}, std::uint8_t{8}}) {
      SCOPED_TRACE(at);
      screen->pixels[at] = colour;
      EXPECT_NE(FrameMemo::KeyOf(*screen), blank);
      screen->pixels[at] = 0;
    }
  }
  // The same colours at swapped places.
  screen->pixels[0] = 1;
  screen->pixels[1] = 2;
  const FrameMemo::Key one_two = FrameMemo::KeyOf(*screen);
  screen->pixels[0] = 2;
  screen->pixels[1] = 1;
  EXPECT_NE(FrameMemo::KeyOf(*screen), one_two);
}

TEST(FrameMemo, KeepsTheNewestStepsUntilCleared) {
  FrameMemo memo;
  EXPECT_EQ(memo.StepBetween(1, 2), nullptr);
  memo.KeepStep(1, 2, {"one to two"});
  ASSERT_NE(memo.StepBetween(1, 2), nullptr);
  EXPECT_EQ(memo.StepBetween(1, 2)->bytes, "one to two");
  EXPECT_EQ(memo.StepBetween(2, 1), nullptr);  // a step is one way
  for (FrameMemo::Key k = 10; k < 17; ++k) memo.KeepStep(k, k + 1, {std::to_string(k)});
  EXPECT_NE(memo.StepBetween(1, 2), nullptr);  // eight kept
  memo.KeepStep(20, 21, {"newest"});
  EXPECT_EQ(memo.StepBetween(1, 2), nullptr);  // the oldest went
  EXPECT_NE(memo.StepBetween(20, 21), nullptr);

  memo.KeepRendered(5, FrameMemo::Cells(3));
  ASSERT_NE(memo.Rendered(5), nullptr);
  EXPECT_EQ(memo.Rendered(5)->size(), 3u);
  memo.Clear();
  EXPECT_EQ(memo.StepBetween(20, 21), nullptr);
  EXPECT_EQ(memo.Rendered(5), nullptr);
}

}  // namespace
