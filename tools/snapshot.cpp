// Runs the program on the memory host and writes the screen as it stands at a
// given time of the run as a PNG, each screen pixel a scale x scale block:
//   snapshot OUTPUT.png [MILLISECONDS [SCALE]]
// The default, 900 ms, shows the second tick's green lamp.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/palette.h"
#include "tools/memory_session.h"
#include "tools/png_file.h"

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

  platform::Screen screen;
  {
    tools::MemorySession session;
    session.host.Press(std::chrono::milliseconds{at}, {0x39});  // Space ends the run
    const platform::RunEnded ended = session.Run();
    if (ended.status != 0) {
      std::fprintf(stderr, "snapshot: the run ended with status %d\n", ended.status);
      return 1;
    }
    screen = session.host.Shown();
  }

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
