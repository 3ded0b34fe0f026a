// The graphics library: a 640 x 480, 16-colour screen with the drawing calls the
// program uses. Every call works on the screen opened by InitGraph; until then the
// first drawing, colour or fill call ends the run with the not-initialised report.
#pragma once

#include <cstdint>
#include <string_view>

// Drivers and modes accepted by InitGraph.
inline constexpr std::int16_t Detect = 0;
inline constexpr std::int16_t VGA = 9;
inline constexpr std::int16_t VGAHi = 2;

// Results recorded by InitGraph and read by GraphResult.
inline constexpr std::int16_t grOk = 0;
inline constexpr std::int16_t grNoInitGraph = -1;
inline constexpr std::int16_t grNotDetected = -2;
inline constexpr std::int16_t grFileNotFound = -3;
inline constexpr std::int16_t grInvalidDriver = -4;
inline constexpr std::int16_t grNoLoadMem = -5;
inline constexpr std::int16_t grInvalidMode = -10;

// Colour indices of the default palette.
inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t Blue = 1;
inline constexpr std::uint8_t Green = 2;
inline constexpr std::uint8_t Cyan = 3;
inline constexpr std::uint8_t Red = 4;
inline constexpr std::uint8_t Magenta = 5;
inline constexpr std::uint8_t Brown = 6;
inline constexpr std::uint8_t LightGray = 7;
inline constexpr std::uint8_t DarkGray = 8;
inline constexpr std::uint8_t LightBlue = 9;
inline constexpr std::uint8_t LightGreen = 10;
inline constexpr std::uint8_t LightCyan = 11;
inline constexpr std::uint8_t LightRed = 12;
inline constexpr std::uint8_t LightMagenta = 13;
inline constexpr std::uint8_t Yellow = 14;
inline constexpr std::uint8_t White = 15;

// Fill patterns for SetFillStyle.
inline constexpr std::uint16_t EmptyFill = 0;
inline constexpr std::uint16_t SolidFill = 1;
inline constexpr std::uint16_t LineFill = 2;
inline constexpr std::uint16_t LtSlashFill = 3;
inline constexpr std::uint16_t SlashFill = 4;
inline constexpr std::uint16_t BkSlashFill = 5;
inline constexpr std::uint16_t LtBkSlashFill = 6;
inline constexpr std::uint16_t HatchFill = 7;
inline constexpr std::uint16_t XHatchFill = 8;
inline constexpr std::uint16_t InterleaveFill = 9;
inline constexpr std::uint16_t WideDotFill = 10;
inline constexpr std::uint16_t CloseDotFill = 11;

// Loads the driver file "EGAVGA.BGI" from `path` (empty: the current directory) and
// opens the screen on the first host that can show it. On failure only the result
// is recorded, and `driver` receives it.
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);
// Leaves graphics mode; does nothing when graphics are not open.
void CloseGraph();
// The result of the last InitGraph.
std::int16_t GraphResult();

void SetColor(std::uint16_t colour);
// Sets the fill for Bar and FloodFill; a pattern outside 0 to 11 changes nothing.
void SetFillStyle(std::uint16_t pattern, std::uint16_t colour);
// Fills the rectangle, both corners included, with the fill; clipped to the screen.
void Bar(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
// Draws an elliptical arc in the drawing colour; 0 to 360 degrees is the whole outline.
void Arc(std::int16_t x, std::int16_t y, std::uint16_t start_angle, std::uint16_t end_angle,
         std::uint16_t radius);
// Fills the region holding (x, y) that is bounded by pixels of colour `border`.
void FloodFill(std::int16_t x, std::int16_t y, std::uint16_t border);
