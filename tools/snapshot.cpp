// Runs the program on the memory host and writes the screen as it stands at a
// given time of the run as a PNG, each screen pixel a scale x scale block:
//   snapshot OUTPUT.png [MILLISECONDS [SCALE]]
// The default, 900 ms, shows the second tick's green lamp. With --cycle it writes
// one whole lamp cycle instead, an animated PNG that loops for ever: the screen in
// the middle of each of the four passes (yellow, green, yellow, red), each shown
// for the pass's 800 ms:
//   snapshot --cycle OUTPUT.png [SCALE]
// With --icon it writes the program's icon, SIZE x SIZE: the signal head at
// 900 ms cut out of the screen, on a transparent square:
//   snapshot --icon OUTPUT.png SIZE
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/palette.h"
#include "tools/command_line.h"
#include "tools/icon_picture.h"
#include "tools/memory_session.h"
#include "tools/png_file.h"

namespace {

// The screen when a run whose key comes `at` ms after its start has ended: the
// screen of the pass during which the key came.
std::optional<platform::Screen> ScreenAt(long at) {
  tools::MemorySession session;
  session.host.Press(std::chrono::milliseconds{at}, {0x39});  // Space ends the run
  const platform::RunEnded ended = session.Run();
  if (ended.status != 0) {
    std::fprintf(stderr, "snapshot: the run ended with status %d\n", ended.status);
    return std::nullopt;
  }
  return session.host.Shown();
}

// The screen's colour indices, each pixel a scale x scale block.
std::vector<std::uint8_t> Indices(const platform::Screen& screen, int scale) {
  const int width = platform::ScreenWidth * scale;
  const int height = platform::ScreenHeight * scale;
  std::vector<std::uint8_t> indices;
  indices.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) indices.push_back(screen.At(x / scale, y / scale) & 0x0F);
  }
  return indices;
}

int WriteCycle(const std::string& output, int scale) {
  // A pass is 800 ms from one tick to the next, the first tick at the start.
  constexpr int kPass = 800;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int pass = 0; pass < 4; ++pass) {
    const std::optional<platform::Screen> screen = ScreenAt(pass * kPass + kPass / 2);
    if (!screen) return 1;
    pictures.push_back(Indices(*screen, scale));
  }
  std::vector<platform::AnimationFrame> frames;
  for (const auto& picture : pictures) frames.push_back({picture, kPass});
  if (!tools::WriteAnimatedPng(output, platform::ScreenWidth * scale,
                               platform::ScreenHeight * scale, frames, platform::DefaultPalette)) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

int WriteIcon(const std::string& output, int size) {
  const std::optional<platform::Screen> screen = ScreenAt(900);
  if (!screen) return 1;
  const std::vector<std::uint8_t> rgba = tools::IconPixels(*screen, size, platform::DefaultPalette);
  if (!tools::WriteRgbaPng(output, size, size, rgba)) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

constexpr char kUsage[] =
    "usage: snapshot OUTPUT.png [MILLISECONDS [SCALE]]\n"
    "       snapshot --cycle OUTPUT.png [SCALE]\n"
    "       snapshot --icon OUTPUT.png SIZE\n"
    "Runs the program on the memory host and writes its screen MILLISECONDS into the\n"
    "run (900 unless given) as a PNG, each pixel a SCALE x SCALE block (1 to 8, 1\n"
    "unless given). With --cycle: one whole lamp cycle as an animated PNG. With\n"
    "--icon: the signal head alone, SIZE x SIZE pixels (8 to 1024) on a transparent\n"
    "square, as the program's icon.\n";

// The longest run asked for: a day, which the memory host runs in seconds.
constexpr long kMostMilliseconds = 24L * 60 * 60 * 1000;

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line(argc, argv, "snapshot", kUsage, {"--cycle", "--icon"});
  const bool cycle = line.Has("--cycle");
  const bool icon = line.Has("--icon");
  if (cycle && icon) line.Fail("--cycle and --icon do not go together");
  if (icon) {
    line.ExpectOperands(2, 2);
  } else {
    line.ExpectOperands(1, cycle ? 2 : 3);
  }
  const std::vector<std::string>& operands = line.Operands();
  const std::string output = std::filesystem::absolute(operands[0]).string();
  if (icon) return WriteIcon(output, static_cast<int>(line.Number(1, "the size", 8, 1024)));
  if (cycle) {
    const int scale = operands.size() > 1 ? static_cast<int>(line.Number(1, "the scale", 1, 8)) : 1;
    return WriteCycle(output, scale);
  }

  const long at = operands.size() > 1 ? line.Number(1, "the time", 0, kMostMilliseconds) : 900;
  const int scale = operands.size() > 2 ? static_cast<int>(line.Number(2, "the scale", 1, 8)) : 1;
  const std::optional<platform::Screen> screen = ScreenAt(at);
  if (!screen) return 1;

  const int width = platform::ScreenWidth * scale;
  const int height = platform::ScreenHeight * scale;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (const std::uint8_t i : Indices(*screen, scale)) {
    const platform::Rgb c = platform::DefaultPalette[i];
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
  }
  if (!tools::WritePng(output, width, height, rgb)) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
