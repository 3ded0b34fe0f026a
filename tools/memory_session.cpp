#include "tools/memory_session.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/console/console_state.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/graphics_state.h"

namespace tools {

MemorySession::MemorySession() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "traffic-signal-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  WriteDriver(platform::EncodeDriver(platform::DriverInfo{}));
  platform::ResetGraphics();
  platform::ResetConsole();
  platform::InstallHost(&host);
}

MemorySession::~MemorySession() {
  platform::InstallHost(nullptr);
  platform::ResetGraphics();
  std::filesystem::current_path(previous_);
  // A test may have made the directory read-only; it goes all the same.
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

platform::RunEnded MemorySession::Run() {
  try {
    StartRun();
    ProgramRun();
  } catch (const platform::RunEnded& ended) {
    return ended;
  }
}

void MemorySession::WriteDriver(std::span<const std::byte> bytes) const {
  std::ofstream out(DriverPath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tools
