/*
 * Works out what a terminal should show for each of the 16 palette colours and what it does show.
 * CellShades predicts the cell colours, through the nearest fixed colour or through a theme.
 * SwatchScript sends the same codes as blocks, and MeasuredCells and MeasuredSixels read a capture
 * of them back. The offsets they read at repeat the layout the script draws, so the two must
 * change together.
 */
#include "tests/e2e/terminal_emulator_shades.h"

#include <cstdio>

namespace e2e {
namespace {

int Channel(std::uint32_t colour, int shift) {
  return static_cast<int>(colour >> shift & 0xFF);
}

std::string Hex6(std::uint32_t colour) {
  char text[12];
  std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFF);
  return text;
}

}  // namespace

int Nearest256(std::uint32_t colour) {
  int best = 16;
  long best_distance = -1;
  for (int n = 16; n < 256; ++n) {
    const std::uint32_t c = Colour256(n);
    long distance = 0;
    for (const int shift : {16, 8, 0}) {
      const long d = Channel(c, shift) - Channel(colour, shift);
      distance += d * d;
    }
    // Strictly less, so the lowest index wins a tie. 0x555555 gives 240 (grey 88, distance 27)
    // over the cube's 95 (distance 300).
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = n;
    }
  }
  return best;
}

// `index` must be 16 to 255: a lower one would make `n` negative and read outside kLevels. 130
// gives n = 114, levels 3, 1, 0: 0xAF5F00.
std::uint32_t Colour256(int index) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int n = index - 16;
  return static_cast<std::uint32_t>(kLevels[n / 36] << 16 | kLevels[n / 6 % 6] << 8 |
                                    kLevels[n % 6]);
}

int TerminalColour(int palette_index) {
  // The palette has blue where the terminal has red.
  constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Bit 3, the bright half, is kept: 14 becomes 8 + 3 = 11.
  return (palette_index & 8) + kOrder[palette_index & 7];
}

Shades CellShades(CellMode mode, const Theme& theme) {
  Shades shades = kPalette;
  for (int i = 0; i < 16; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (mode == CellMode::k256) shades[at] = Colour256(Nearest256(kPalette[at]));
    if (mode == CellMode::k16) shades[at] = theme[static_cast<std::size_t>(TerminalColour(i))];
  }
  return shades;
}

Theme PaletteTheme() {
  Theme theme{};
  for (int i = 0; i < 16; ++i) {
    // TerminalColour maps no two indices to one code, so every entry of the theme is filled.
    theme[static_cast<std::size_t>(TerminalColour(i))] = kPalette[static_cast<std::size_t>(i)];
  }
  return theme;
}

int Percent(int channel) {
  // Adding 127 rounds to the nearest: 170 gives 17127 / 255 = 67, 85 gives 33.
  return (channel * 100 + 127) / 255;
}

std::string SwatchScript(CellMode mode, bool sixel) {
  std::string cells;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t c = kPalette[static_cast<std::size_t>(i)];
    std::string code;
    switch (mode) {
      case CellMode::kDirect:
        code = "48;2;" + std::to_string(Channel(c, 16)) + ";" + std::to_string(Channel(c, 8)) +
               ";" + std::to_string(Channel(c, 0));
        break;
      case CellMode::k256:
        code = "48;5;" + std::to_string(Nearest256(c));
        break;
      case CellMode::k16: {
        const int n = TerminalColour(i);
        code = std::to_string(n < 8 ? 40 + n : 100 + n - 8);
        break;
      }
    }
    cells += "\\033[" + code + "m    ";
  }
  // ExpectSwatch finds the end of the program's own output by this exact opening sequence.
  std::string script = "printf '\\033[?25l\\033[0m\\033[H\\033[2J" + cells + "\\033[0m'\n";
  if (sixel) {
    std::string image = "\\033Pq\"1;1;256;12";
    for (int i = 0; i < 16; ++i) {
      const std::uint32_t c = kPalette[static_cast<std::size_t>(i)];
      image.append("#").append(std::to_string(i)).append(";2;");
      image.append(std::to_string(Percent(Channel(c, 16)))).append(";");
      image.append(std::to_string(Percent(Channel(c, 8)))).append(";");
      image.append(std::to_string(Percent(Channel(c, 0))));
    }
    for (int band = 0; band < 2; ++band) {
      // Six pixel rows a band, 16 columns a colour; with no return to the left edge, the colours
      // stand side by side.
      for (int i = 0; i < 16; ++i) image.append("#").append(std::to_string(i)).append("!16~");
      image += "-";
    }
    // The shell's printf turns the doubled backslash into the one that ends the sixel string.
    script += "printf '\\033[3;1H" + image + "\\033\\\\'\n";
  }
  return script;
}

Shades MeasuredCells(const RgbImage& window, const CellGrid& grid) {
  Shades shades{};
  for (int i = 0; i < 16; ++i) {
    shades[static_cast<std::size_t>(i)] =
        window.At(grid.left + (4 * i + 2) * grid.width, grid.top + grid.height / 2);
  }
  return shades;
}

Shades MeasuredSixels(const RgbImage& window, const CellGrid& grid) {
  Shades shades{};
  for (int i = 0; i < 16; ++i) {
    shades[static_cast<std::size_t>(i)] =
        window.At(grid.left + 16 * i + 8, grid.top + 2 * grid.height + 6);
  }
  return shades;
}

std::string Listed(const Shades& shades) {
  std::string text;
  for (const std::uint32_t colour : shades) {
    if (!text.empty()) text += ' ';
    text += Hex6(colour);
    // Hex6 drops the high byte; the mark keeps a flagged pixel from reading as a plain colour
    // where lists are compared.
    if (colour & 0xFF000000) text += '~';
  }
  return text;
}

}  // namespace e2e
