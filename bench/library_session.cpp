// Opening and closing the library around a benchmark, leaving no state behind.
#include "bench/library_session.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/console/console_state.h"
#include "platform/graphics.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/graphics_state.h"

namespace bench {

LibrarySession::LibrarySession() : previous_(std::filesystem::current_path()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "traffic-signal-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  dir_ = pattern;
  const auto bytes = platform::EncodeDriver(platform::DriverInfo{});
  std::ofstream(dir_ / platform::DriverFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::filesystem::current_path(dir_);
  platform::ResetGraphics();
  platform::ResetConsole();
  platform::InstallHost(&host_);
  StartRun();
  OpenGraphics();
}

LibrarySession::~LibrarySession() {
  CloseGraph();
  platform::InstallHost(nullptr);
  platform::ResetGraphics();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool LibrarySession::Open() const {
  return platform::CurrentGraphicsSettings().open;
}

}  // namespace bench
