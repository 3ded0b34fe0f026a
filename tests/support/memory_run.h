// A whole run on the memory host, in a scratch directory that holds a good driver
// file: fresh libraries, a virtual clock, scripted keys, the screen readable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/base/screen.h"
#include "platform/host/memory/memory_host.h"
#include "tools/memory_session.h"

namespace testing_support {

using namespace std::chrono_literals;

// Keys by their place on the PC keyboard.
inline constexpr platform::PhysicalKey kKeyA{0x1E};
inline constexpr platform::PhysicalKey kKeyC{0x2E};
inline constexpr platform::PhysicalKey kKeyX{0x2D};
inline constexpr platform::PhysicalKey kEnter{0x1C};
inline constexpr platform::PhysicalKey kEscape{0x01};
inline constexpr platform::PhysicalKey kF1{0x3B};
inline constexpr platform::PhysicalKey kUp{0x48, true};
inline constexpr platform::PhysicalKey kPause{0x46, true};
inline constexpr platform::Modifiers kCtrl{.ctrl = true};

using MemoryRun = tools::MemorySession;

// The lamp index whose centre pixel shows its lit colour, or -1 when all are dark.
int LitLamp(const platform::Screen& screen);
// The colour at a lamp's centre.
std::uint8_t LampCentre(const platform::Screen& screen, int lamp);

}  // namespace testing_support
