/*
 * Finds which lamp is lit by sampling one pixel at each centre, where colour 0 counts as dark.
 */
#include "tests/support/memory_run.h"

#include <gtest/gtest.h>

namespace testing_support {

std::uint8_t LampCentre(const platform::Screen& screen, int lamp) {
  return screen.At(282, 70 + 110 * lamp);
}

int LitLamp(const platform::Screen& screen) {
  int lit = -1;
  for (int lamp = 0; lamp < 3; ++lamp) {
    if (LampCentre(screen, lamp) != 0) {
      // A failure here does not stop the loop: with lamps 0 and 2 lit, 2 is returned.
      EXPECT_EQ(lit, -1) << "more than one lamp lit";
      lit = lamp;
    }
  }
  return lit;
}

}  // namespace testing_support
