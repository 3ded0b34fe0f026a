#include "tests/support/memory_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/console/console_state.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/graphics_state.h"

namespace testing_support {

MemoryRun::MemoryRun() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "traffic-signal-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  WriteDriver(platform::EncodeDriver(platform::DriverInfo{}));
  platform::ResetGraphics();
  platform::ResetConsole();
  platform::InstallHost(&host);
}

MemoryRun::~MemoryRun() {
  platform::InstallHost(nullptr);
  platform::ResetGraphics();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

platform::RunEnded MemoryRun::Run() {
  try {
    StartRun();
    ProgramRun();
  } catch (const platform::RunEnded& ended) {
    return ended;
  }
}

void MemoryRun::WriteDriver(std::span<const std::byte> bytes) const {
  std::ofstream out(DriverPath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::uint8_t LampCentre(const platform::Screen& screen, int lamp) {
  return screen.At(282, 70 + 110 * lamp);
}

int LitLamp(const platform::Screen& screen) {
  int lit = -1;
  for (int lamp = 0; lamp < 3; ++lamp) {
    if (LampCentre(screen, lamp) != 0) {
      EXPECT_EQ(lit, -1) << "more than one lamp lit";
      lit = lamp;
    }
  }
  return lit;
}

}  // namespace testing_support
