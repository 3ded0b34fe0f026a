// The lamp sequencer: its start, the four-state cycle over many ticks, and what a
// tick paints and becomes for lamp indices outside 0 to 2.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "platform/graphics.h"
#include "platform/graphics/graphics_state.h"
#include "tests/support/open_screen.h"

namespace {

using platform::LiveScreen;
using testing_support::LampCentre;
using testing_support::LitLamp;

// A colour no tick paints: a lamp still showing it was not painted.
constexpr std::uint8_t kUnpainted = LightBlue;
using Lamps = std::array<std::uint8_t, 3>;

Lamps Centres() {
  return {LampCentre(LiveScreen(), 0), LampCentre(LiveScreen(), 1), LampCentre(LiveScreen(), 2)};
}

class Sequencer : public testing_support::OpenScreen {
 protected:
  void SetUp() override {
    OpenScreen::SetUp();
    DrawSignalHead();
  }
  void MarkAllLamps() {
    for (std::int16_t lamp = 0; lamp < 3; ++lamp) PaintLamp(lamp, kUnpainted);
  }
};

TEST_F(Sequencer, InitSetsTheStartAndPaintsNothing) {
  PreviousLamp = 2;
  CurrentLamp = 0;
  const auto before = std::make_unique<platform::Screen>(LiveScreen());
  InitSequencer();
  EXPECT_EQ(PreviousLamp, 0);
  EXPECT_EQ(CurrentLamp, 1);
  EXPECT_EQ(LiveScreen().pixels, before->pixels);
}

TEST_F(Sequencer, CyclesYellowGreenYellowRed) {
  InitSequencer();
  constexpr int kLit[] = {1, 2, 1, 0};
  constexpr std::uint8_t kColour[] = {Yellow, Green, Yellow, Red};
  constexpr std::pair<int, int> kStateAfter[] = {{1, 2}, {2, 1}, {1, 0}, {0, 1}};
  for (int tick = 1; tick <= 100; ++tick) {
    SCOPED_TRACE(tick);
    SequencerTick();
    const int step = (tick - 1) % 4;
    ASSERT_EQ(LitLamp(LiveScreen()), kLit[step]);
    ASSERT_EQ(LampCentre(LiveScreen(), kLit[step]), kColour[step]);
    ASSERT_EQ(PreviousLamp, kLit[step]);
    ASSERT_EQ((std::pair<int, int>(PreviousLamp, CurrentLamp)), kStateAfter[step]);
  }
}

TEST_F(Sequencer, FirstTickRepaintsTheDarkTopLampAndLightsYellow) {
  InitSequencer();
  MarkAllLamps();
  SequencerTick();
  EXPECT_EQ(Centres(), (Lamps{Black, Yellow, kUnpainted}));
}

struct OddState {
  const char* name;
  int previous, current;
  Lamps painted;  // each lamp's centre after one tick from all lamps unpainted
  int next_previous, next_current;
};

class SequencerOutOfRange : public Sequencer, public testing::WithParamInterface<OddState> {};

TEST_P(SequencerOutOfRange, PaintsOnlyLampsInRangeAndAdvancesByTheRules) {
  const OddState& c = GetParam();
  PreviousLamp = static_cast<std::int16_t>(c.previous);
  CurrentLamp = static_cast<std::int16_t>(c.current);
  MarkAllLamps();
  SequencerTick();
  EXPECT_EQ(Centres(), c.painted);
  EXPECT_EQ(PreviousLamp, c.next_previous);
  EXPECT_EQ(CurrentLamp, c.next_current);
  // A state that no rule moves paints the same on every later tick.
  if (c.next_previous == c.previous && c.next_current == c.current) {
    for (int again = 0; again < 3; ++again) {
      MarkAllLamps();
      SequencerTick();
      EXPECT_EQ(Centres(), c.painted);
      EXPECT_EQ(PreviousLamp, c.previous);
      EXPECT_EQ(CurrentLamp, c.current);
    }
  }
}

constexpr std::uint8_t U = kUnpainted;

INSTANTIATE_TEST_SUITE_P(
    States, SequencerOutOfRange,
    testing::Values(
        // CurrentLamp 1 with PreviousLamp neither 0 nor 2: no rule, the state stays.
        OddState{"Both1", 1, 1, {U, Yellow, U}, 1, 1},
        OddState{"Previous5", 5, 1, {U, Yellow, U}, 5, 1},
        OddState{"PreviousMinus1Current1", -1, 1, {U, Yellow, U}, -1, 1},
        // CurrentLamp 0 or 2: rule 1 or 2 whatever PreviousLamp holds.
        OddState{"PreviousMinus1Current0", -1, 0, {Red, U, U}, 0, 1},
        OddState{"Previous2Current0", 2, 0, {Red, U, Black}, 0, 1},
        OddState{"Previous7Current2", 7, 2, {U, U, Green}, 2, 1},
        OddState{"Previous0Current2", 0, 2, {Black, U, Green}, 2, 1},
        OddState{"Both0", 0, 0, {Red, U, U}, 0, 1},
        // CurrentLamp outside 0 to 2: nothing lit, the state stays.
        OddState{"Current7", 0, 7, {Black, U, U}, 0, 7}, OddState{"Both3", 3, 3, {U, U, U}, 3, 3},
        OddState{"CurrentMinus4", 2, -4, {U, U, Black}, 2, -4},
        OddState{"Extremes", -32768, 32767, {U, U, U}, -32768, 32767}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
