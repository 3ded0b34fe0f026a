// What the window must show, pixel for pixel: the screen of the memory host at a
// lamp state of the cycle, and the window of a given size that shows it, at the
// largest whole scale that fits, centred on black, or shrunk to the largest 4:3
// picture with each window pixel taking the screen pixel its position maps to.
#pragma once

#include <string>

#include "tests/e2e/picture_check.h"
#include "tests/e2e/rgb_image.h"

namespace e2e {

// The screen with `lit` ("yellow", "green" or "red") lit, as the memory host
// holds it in the pass that lights it.
RgbImage ReferenceScreen(const std::string& lit);

// The inside of a `width` x `height` window that shows `screen`.
RgbImage ExpectedWindow(const RgbImage& screen, int width, int height);

// The pixels where `window` is not `expected`, the first few in full.
void ComparePixels(const RgbImage& window, const RgbImage& expected, Faults& faults);

}  // namespace e2e
