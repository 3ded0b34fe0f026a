// Reading a capture of a whole compositor output and finding the program's screen
// in it: the output holds a desktop, a panel and window decorations around the
// picture, so the screen is located by its housing, the one dark grey rectangle of
// the signal head's proportions, and then recovered block by block. Pure: works on
// bytes and pixels only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/picture_check.h"
#include "tests/e2e/rgb_image.h"

namespace e2e {

// A binary PPM (P6, maximum value 255), as grim writes it; nothing and a reason in
// `error` when the bytes are not one.
std::optional<RgbImage> ParsePpm(std::string_view bytes, std::string& error);

// Where the screen lies in a capture: its scale and the capture pixel of its top
// left corner. `note` says why when it is not found.
struct ScreenSearch {
  std::optional<Placement> at;
  std::string note;
};
ScreenSearch FindScreen(const RgbImage& capture);

// The 640 x 480 screen at `at`, one colour per screen pixel; a block that is not
// solid is a fault.
RgbImage ScreenAt(const RgbImage& capture, const Placement& at, Faults& faults);

}  // namespace e2e
