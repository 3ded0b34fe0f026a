// Runs the program on the memory host and writes the screen as it stands at a
// given time of the run as a PNG, each screen pixel a scale x scale block:
//   snapshot OUTPUT.png [MILLISECONDS [SCALE]]
// The default, 900 ms, shows the second tick's green lamp.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program_run.h"
#include "platform/console.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/palette.h"
#include "platform/host/memory_host.h"
#include "tools/png_file.h"

namespace {

// The run needs a driver file in its current directory; a scratch one serves.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "snapshot-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: snapshot OUTPUT.png [MILLISECONDS [SCALE]]\n");
    return 2;
  }
  const std::string output = std::filesystem::absolute(argv[1]).string();
  const long at = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 900;
  const int scale = argc > 3 ? static_cast<int>(std::strtol(argv[3], nullptr, 10)) : 1;
  if (at < 0 || scale < 1 || scale > 8) {
    std::fprintf(stderr, "snapshot: the time must be 0 or more and the scale 1 to 8\n");
    return 2;
  }

  platform::MemoryHost host;
  host.Press(std::chrono::milliseconds{at}, {0x39});  // Space ends the run
  {
    ScratchDirectory scratch;
    const auto driver = platform::EncodeDriver(platform::DriverInfo{});
    std::ofstream(platform::DriverFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(driver.data()),
               static_cast<std::streamsize>(driver.size()));
    platform::InstallHost(&host);
    try {
      StartRun();
      ProgramRun();
    } catch (const platform::RunEnded& ended) {
      if (ended.status != 0) {
        std::fprintf(stderr, "snapshot: the run ended with status %d\n", ended.status);
        return 1;
      }
    }
    platform::InstallHost(nullptr);
  }

  const platform::Screen& screen = host.Shown();
  const int width = platform::ScreenWidth * scale;
  const int height = platform::ScreenHeight * scale;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const platform::Rgb c = platform::DefaultPalette[screen.At(x / scale, y / scale) & 0x0F];
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  if (!tools::WritePng(output, width, height, rgb)) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
