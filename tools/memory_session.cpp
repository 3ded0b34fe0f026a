/*
 * Builds and tears down the surroundings of a run on the memory host. The constructor moves the
 * process into a fresh directory with a driver file, resets graphics and console, and installs its
 * own host; the destructor takes this back. The current directory and the installed host belong to
 * the whole process, so two sessions must not overlap unless the inner one ends first and the
 * outer is not used again.
 */
#include "tools/memory_session.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/console/console_state.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/graphics_state.h"

namespace tools {
namespace {

// A new directory of this user's in the temporary folder.
std::filesystem::path MakeScratchDirectory() {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp: a name not taken yet, made only if it is still free.
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "traffic-signal-%016llx",
                  static_cast<unsigned long long>(names()));
    std::error_code error;
    // False means the name is taken or the call failed; either way the next random name is tried,
    // up to 100 times.
    if (std::filesystem::create_directory(temporary / name, error)) return temporary / name;
  }
#else
  std::string pattern = (temporary / "traffic-signal-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern now holds the name of the directory it made.
  if (mkdtemp(pattern.data()) != nullptr) return pattern;
#endif
  throw std::runtime_error("cannot make a scratch directory");
}

}  // namespace

// The old directory is noted before the body changes it, since the destructor must return there.
MemorySession::MemorySession() : previous_(std::filesystem::current_path()) {
  dir_ = MakeScratchDirectory();
  std::filesystem::current_path(dir_);
  WriteDriver(platform::EncodeDriver(platform::DriverInfo{}));
  platform::ResetGraphics();
  platform::ResetConsole();
  platform::InstallHost(&host);
}

MemorySession::~MemorySession() {
  // The host is a member and dies after this body, so it is uninstalled first, leaving no pointer
  // to it behind.
  platform::InstallHost(nullptr);
  platform::ResetGraphics();
  // Leaves the scratch directory before removing it: Windows does not delete a process's current
  // directory.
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
    // The end of a run arrives as an exception, which becomes the return value here. Anything else
    // thrown passes on to the caller.
    return ended;
  }
}

void MemorySession::WriteDriver(std::span<const std::byte> bytes) const {
  std::ofstream out(DriverPath(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tools
