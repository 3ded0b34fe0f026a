// Graphics open on a memory host, as the program has them after opening the
// screen: the fixture for tests of the picture and of the lamps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/graphics.h"
#include "tests/support/memory_run.h"

namespace testing_support {

class OpenScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::int16_t driver = VGA;
    std::int16_t mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);
  }

  MemoryRun run;
};

}  // namespace testing_support
