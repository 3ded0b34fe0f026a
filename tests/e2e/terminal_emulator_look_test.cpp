#include <gtest/gtest.h>

#include "tests/e2e/terminal_emulator_look.h"

namespace e2e {
namespace {

TEST(TerminalEmulatorLook, Placeholder) {}

}  // namespace
}  // namespace e2e
