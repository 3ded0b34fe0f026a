// The raster operations on bare screen memory: bar corners, clipping and
// patterns; arc outlines closed, exact at their extremes and symmetric; boundary
// fill against an independent reference fill on simple and worst-case pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "platform/graphics/raster.h"
#include "tests/support/reference_fill.h"

namespace {

using platform::DrawArc;
using platform::FillBar;
using platform::FillStyle;
using platform::FloodFiller;
using platform::Rect;
using platform::Screen;
using platform::ScreenHeight;
using platform::ScreenWidth;
using platform::WholeScreen;
using testing_support::Index;
using testing_support::Mask;
using testing_support::Reach4;

// Screens are 300 KB: keep them off the stack.
std::unique_ptr<Screen> NewScreen(std::uint8_t colour = 0) {
  // The fill gives every pixel a known starting colour, so a test can tell a drawn pixel from an
  // untouched one as long as it draws in a different colour.
  auto screen = std::make_unique<Screen>();
  screen->pixels.fill(colour);
  return screen;
}

// Only the colour is set here. The rows keep the FillStyle default, which the bar tests below
// expect to paint every pixel.
FillStyle Solid(std::uint8_t colour) {
  FillStyle fill;
  fill.colour = colour;
  return fill;
}

// Index turns a position into a plain offset, so a position that may be off the screen goes
// through this test before it is used with a mask or with At.
bool OnScreen(int x, int y) {
  return WholeScreen.Contains(x, y);
}

// The mask goes by colour alone and cannot tell a drawn pixel from background of the same colour,
// so callers clear the screen to something else first.
Mask PixelsOf(const Screen& screen, std::uint8_t colour) {
  Mask mask(ScreenWidth * ScreenHeight);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) mask[Index(x, y)] = screen.At(x, y) == colour;
  return mask;
}

// Grows from a default, empty Rect by one-pixel rectangles, so a mask with nothing set gives an
// empty box. Edges are inclusive: pixels at 10,20 and 30,45 give {10, 20, 30, 45}.
Rect BoundingBox(const Mask& mask) {
  Rect box;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      if (mask[Index(x, y)]) box = platform::Union(box, Rect{x, y, x, y});
  return box;
}

int Count(const Mask& mask) {
  int n = 0;
  // Each bool adds 0 or 1.
  for (bool b : mask) n += b;
  return n;
}

// ---------------------------------------------------------------- FillBar

TEST(FillBar, CornersAreIncludedInAnyOrder) {
  const Rect expected{10, 20, 30, 45};
  // The first element names the tuple type, and the plain braced ones take theirs from it. The
  // four entries give both diagonals of the same bar, each in both directions.
  for (const auto& [x1, y1, x2, y2] :
       {std::tuple{10, 20, 30, 45}, {30, 45, 10, 20}, {10, 45, 30, 20}, {30, 20, 10, 45}}) {
    SCOPED_TRACE(testing::Message() << x1 << "," << y1 << " " << x2 << "," << y2);
    auto screen = NewScreen();
    EXPECT_EQ(FillBar(*screen, WholeScreen, x1, y1, x2, y2, Solid(9)), expected);
    EXPECT_EQ(BoundingBox(PixelsOf(*screen, 9)), expected);
    // Both corners belong to the bar, so it is 30 - 10 + 1 = 21 wide and 45 - 20 + 1 = 26 high.
    // The bounding box alone would not show a hole inside.
    EXPECT_EQ(Count(PixelsOf(*screen, 9)), 21 * 26);
  }
}

TEST(FillBar, SinglePixelAndSingleLine) {
  auto screen = NewScreen();
  EXPECT_EQ(FillBar(*screen, WholeScreen, 5, 6, 5, 6, Solid(3)), (Rect{5, 6, 5, 6}));
  EXPECT_EQ(Count(PixelsOf(*screen, 3)), 1);
  // Columns 0 to 639 inclusive make a full row of 640 pixels; a row that ran on into the next
  // would raise the count or be missing from it.
  EXPECT_EQ(FillBar(*screen, WholeScreen, 0, 100, 639, 100, Solid(4)), (Rect{0, 100, 639, 100}));
  EXPECT_EQ(Count(PixelsOf(*screen, 4)), 640);
}

// One bar and the clip it is drawn through. All the coordinates are inclusive, and the bar's may
// lie far outside the screen.
struct ClipCase {
  const char* name;
  int x1, y1, x2, y2;
  Rect clip;
  Rect expected;  // empty when nothing is drawn
};

class FillBarClips : public testing::TestWithParam<ClipCase> {};

TEST_P(FillBarClips, DrawsExactlyTheVisiblePart) {
  const ClipCase& c = GetParam();
  auto screen = NewScreen(1);
  const Rect changed = FillBar(*screen, c.clip, c.x1, c.y1, c.x2, c.y2, Solid(12));
  // Emptiness is compared first and the coordinates only for a visible bar, so a bar that draws
  // nothing may return any empty rectangle.
  EXPECT_EQ(changed.Empty(), c.expected.Empty());
  if (!c.expected.Empty()) {
    EXPECT_EQ(changed, c.expected);
  }
  // The whole screen is checked, so a missing pixel and a stray one both fail with their position.
  // An empty expected rectangle contains nothing, which makes every pixel keep the background 1.
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ASSERT_EQ(screen->At(x, y), c.expected.Contains(x, y) ? 12 : 1) << x << "," << y;
}

// Bars cross or miss each edge by as little as one pixel: OffLeft ends at -1 and OffRight starts
// at 640. In ClipPastTheScreen the clip reaches 800, so clipping to it is not enough; the screen
// has to cut the bar at 639 and 479 as well. The names become part of the test names and have to
// be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillBarClips,
    testing::Values(
        ClipCase{"Left", -50, 10, 20, 30, WholeScreen, {0, 10, 20, 30}},
        ClipCase{"Top", 10, -5, 20, 3, WholeScreen, {10, 0, 20, 3}},
        ClipCase{"Right", 600, 10, 700, 30, WholeScreen, {600, 10, 639, 30}},
        ClipCase{"Bottom", 10, 470, 20, 480, WholeScreen, {10, 470, 20, 479}},
        ClipCase{"Everywhere", -32768, -32768, 32767, 32767, WholeScreen, WholeScreen},
        ClipCase{"OffLeft", -20, 10, -1, 30, WholeScreen, {}},
        ClipCase{"OffTop", 10, -20, 30, -1, WholeScreen, {}},
        ClipCase{"OffRight", 640, 10, 700, 30, WholeScreen, {}},
        ClipCase{"OffBottom", 10, 480, 30, 900, WholeScreen, {}},
        ClipCase{"InsideAClip", 0, 0, 639, 479, {100, 50, 200, 60}, {100, 50, 200, 60}},
        ClipCase{"OutsideAClip", 0, 0, 99, 479, {100, 50, 200, 60}, {}},
        ClipCase{
            "ClipPastTheScreen", 630, 470, 650, 490, {600, 400, 800, 800}, {630, 470, 639, 479}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FillBar, EmptyPatternPaintsTheBackgroundColour) {
  auto screen = NewScreen(5);
  FillStyle empty = Solid(14);
  // With no bit set, the bar still writes: each of its pixels turns from 5 to colour 0. A clear
  // bit means background, not transparent.
  empty.rows.fill(0);
  FillBar(*screen, WholeScreen, 10, 10, 40, 40, empty);
  for (int y = 10; y <= 40; ++y)
    for (int x = 10; x <= 40; ++x) ASSERT_EQ(screen->At(x, y), 0);
  // The pixels just left of the bar and just right of it must keep the old 5.
  EXPECT_EQ(screen->At(9, 10), 5);
  EXPECT_EQ(screen->At(41, 40), 5);
}

TEST(FillBar, PatternsAreAnchoredToTheScreenOrigin) {
  // One set bit: the pattern's top-left pixel of every 8 x 8 cell.
  FillStyle dots = Solid(11);
  // The top bit of a row is the leftmost pixel of its cell. In the bar below, the dots therefore
  // fall at x = 8, 16, up to 56 and y = 8, 16, up to 64, although the bar starts at 3,5.
  dots.rows = {0x80, 0, 0, 0, 0, 0, 0, 0};
  auto screen = NewScreen(5);
  FillBar(*screen, WholeScreen, 3, 5, 60, 70, dots);
  for (int y = 5; y <= 70; ++y) {
    for (int x = 3; x <= 60; ++x) {
      ASSERT_EQ(screen->At(x, y), x % 8 == 0 && y % 8 == 0 ? 11 : 0) << x << "," << y;
    }
  }
  // A different start does not shift the pattern.
  auto other = NewScreen(5);
  // This bar starts on a cell corner and the first one does not. Only the area they share is
  // compared, since the first left the pixels above and to the left of it at 5.
  FillBar(*other, WholeScreen, 0, 0, 60, 70, dots);
  for (int y = 5; y <= 70; ++y)
    for (int x = 3; x <= 60; ++x) ASSERT_EQ(screen->At(x, y), other->At(x, y));
}

// ---------------------------------------------------------------- DrawArc

struct Pixel {
  int x, y;
};

// Lists the set pixels row by row from the top, each row from the left.
std::vector<Pixel> Pixels(const Mask& mask) {
  std::vector<Pixel> out;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      if (mask[Index(x, y)]) out.push_back({x, y});
  return out;
}

// Whether the set pixels form one piece when pixels touching at a corner count.
bool Connected8(const Mask& ring) {
  // A breadth-first search from the first set pixel. The set is in one piece exactly when the
  // search reaches as many pixels as the mask holds; an empty mask counts as connected.
  const std::vector<Pixel> all = Pixels(ring);
  if (all.empty()) return true;
  Mask seen(ring.size());
  std::deque<Pixel> queue{all.front()};
  seen[Index(all.front().x, all.front().y)] = true;
  int reached = 1;
  while (!queue.empty()) {
    const Pixel p = queue.front();
    queue.pop_front();
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = p.x + dx;
        const int ny = p.y + dy;
        // The screen test has to come first because Index is only meaningful on the screen. The
        // step with dx and dy both 0 needs no case of its own, as the pixel itself is already
        // seen.
        if (!OnScreen(nx, ny) || !ring[Index(nx, ny)] || seen[Index(nx, ny)]) continue;
        // Marking a pixel when it is queued, not when it is taken out, lets it enter the queue
        // once only, so the count stays exact.
        seen[Index(nx, ny)] = true;
        ++reached;
        queue.push_back({nx, ny});
      }
    }
  }
  return reached == static_cast<int>(all.size());
}

// Points of the ellipse with radii a and b in its first quadrant, finely enough
// spaced for a one-pixel bound.
std::vector<std::pair<double, double>> QuarterEllipse(int a, int b) {
  // Neighbouring samples are at most max(a, b) x pi / 2 / 5000 apart. For the largest radius used
  // here, 300, that is under 0.1 pixel, so sampling adds little to a measured distance.
  constexpr int kSamples = 5000;
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i <= kSamples; ++i) {
    const double t = std::numbers::pi / 2 * i / kSamples;
    points.emplace_back(a * std::cos(t), b * std::sin(t));
  }
  return points;
}

// Taking absolute values folds the offset into the first quadrant, where the samples are. Squares
// are compared and the root taken once at the end. On a circle of radius 50 the offset -35,35 is
// 49.5 from the centre, so the result is about 0.5.
double DistanceToCurve(int dx, int dy, const std::vector<std::pair<double, double>>& quarter) {
  double best = 1e18;
  for (const auto& [px, py] : quarter) {
    const double ex = std::abs(dx) - px;
    const double ey = std::abs(dy) - py;
    best = std::min(best, ex * ex + ey * ey);
  }
  return std::sqrt(best);
}

// Everything that makes a full outline hold a fill: extremes exactly at the
// radii and nothing beyond, mirror symmetry, one 8-connected piece, and a
// 4-connected fill from the centre that reaches the whole inside and no further.
void ExpectClosedOutline(const Screen& screen, int cx, int cy, int a, int b, std::uint8_t colour) {
  // The background must differ from the outline colour, or the ring would take in the whole
  // screen. The outline must also fit on the screen, because the mirrored pixels are read without
  // a bounds test.
  const Mask ring = PixelsOf(screen, colour);
  const std::vector<Pixel> pixels = Pixels(ring);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(BoundingBox(ring), (Rect{cx - a, cy - b, cx + a, cy + b}));
  // The bounding box only shows that some pixel touches each side. These four reads require the
  // extremes to lie on the axes through the centre.
  EXPECT_EQ(screen.At(cx + a, cy), colour);
  EXPECT_EQ(screen.At(cx - a, cy), colour);
  EXPECT_EQ(screen.At(cx, cy - b), colour);
  EXPECT_EQ(screen.At(cx, cy + b), colour);
  const auto quarter = QuarterEllipse(a, b);
  for (const Pixel& p : pixels) {
    const int dx = p.x - cx;
    const int dy = p.y - cy;
    ASSERT_EQ(screen.At(cx - dx, cy + dy), colour) << "not symmetric in x at " << dx << "," << dy;
    ASSERT_EQ(screen.At(cx + dx, cy - dy), colour) << "not symmetric in y at " << dx << "," << dy;
    const double off = DistanceToCurve(dx, dy, quarter);
    ASSERT_LE(off, 1.0) << "pixel " << dx << "," << dy << " is off the curve";
  }
  // A ring joined only at corners is enough to hold the fill below, which steps sideways and up or
  // down but not diagonally.
  EXPECT_TRUE(Connected8(ring));
  // With a radius of 0 the outline is a line or a point: it has no inside to fill, and the
  // divisions below would be by zero.
  if (a == 0 || b == 0) return;

  const Mask inside = Reach4(screen, WholeScreen, cx, cy, colour);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const double u = static_cast<double>(x - cx) / a;
      const double v = static_cast<double>(y - cy) / b;
      // The distance from the centre in units of the radii: 0 at the centre, 1 on the ellipse and
      // above 1 outside it.
      const double r = std::hypot(u, v);
      // Reached pixels lie strictly inside the outline ...
      if (inside[Index(x, y)]) {
        ASSERT_LT(r, 1.0) << "the fill escaped at " << x << "," << y;
      }
      // ... and every pixel well inside it is reached or part of the outline.
      if (r < 1.0 - 1.5 / std::min(a, b)) {
        // The margin is 1.5 pixels on the shorter axis. For a circle of radius 50 the limit is 1 -
        // 0.03 = 0.97, which covers everything within 48.5 pixels of the centre. For a radius of 1
        // the limit is negative and no pixel is demanded.
        ASSERT_TRUE(inside[Index(x, y)] || ring[Index(x, y)]) << x << "," << y;
      }
    }
  }
}

class FullCircle : public testing::TestWithParam<int> {};

TEST_P(FullCircle, IsClosedExactAndSymmetric) {
  const int r = GetParam();
  auto screen = NewScreen(8);
  const Rect changed = DrawArc(*screen, WholeScreen, 320, 240, 0, 360, r, r, 7);
  EXPECT_EQ(changed, (Rect{320 - r, 240 - r, 320 + r, 240 + r}));
  ExpectClosedOutline(*screen, 320, 240, r, r, 7);
  // A circle is symmetric about its diagonals too.
  for (const Pixel& p : Pixels(PixelsOf(*screen, 7)))
    ASSERT_EQ(screen->At(320 + (p.y - 240), 240 + (p.x - 320)), 7);
}

// 239 is the largest radius that fits around row 240: it reaches from row 1 to row 479, the last
// one.
INSTANTIATE_TEST_SUITE_P(Radii, FullCircle,
                         testing::Values(0, 1, 2, 3, 5, 10, 49, 50, 51, 200, 239));

TEST(DrawArc, RadiusZeroIsOnePixel) {
  auto screen = NewScreen();
  DrawArc(*screen, WholeScreen, 100, 100, 0, 360, 0, 0, 7);
  EXPECT_EQ(Count(PixelsOf(*screen, 7)), 1);
  EXPECT_EQ(screen->At(100, 100), 7);
}

struct EllipseCase {
  int a, b;
};

class FullEllipse : public testing::TestWithParam<EllipseCase> {};

TEST_P(FullEllipse, IsClosedWithExtremesAtItsRadii) {
  const auto [a, b] = GetParam();
  auto screen = NewScreen(8);
  DrawArc(*screen, WholeScreen, 320, 240, 0, 360, a, b, 7);
  ExpectClosedOutline(*screen, 320, 240, a, b, 7);
}

// The narrow shapes strain the outline most, since its two long sides run only a few pixels apart.
// 40x0 is a flat line, for which the shared check stops before the fill.
INSTANTIATE_TEST_SUITE_P(Radii, FullEllipse,
                         testing::Values(EllipseCase{60, 30}, EllipseCase{30, 60},
                                         EllipseCase{1, 20}, EllipseCase{150, 2},
                                         EllipseCase{2, 150}, EllipseCase{300, 5},
                                         EllipseCase{5, 230}, EllipseCase{200, 37},
                                         EllipseCase{40, 0}),
                         [](const auto& test) {
                           return std::to_string(test.param.a) + "x" + std::to_string(test.param.b);
                         });

// Partly or wholly off the screen, a circle is the same circle, clipped: no pixel
// wraps to another row and nothing is written out of bounds.
TEST(DrawArc, OffScreenCirclesAreClippedNotDistorted) {
  constexpr int r = 60;
  // Centred at 320,240 with radius 60, the reference lies wholly on the screen, so it holds the
  // circle uncut.
  auto reference = NewScreen();
  DrawArc(*reference, WholeScreen, 320, 240, 0, 360, r, r, 7);
  for (const auto& [cx, cy] :
       {std::pair{20, 30}, {630, 470}, {-10, 240}, {320, 500}, {-100, -100}, {700, 240}}) {
    SCOPED_TRACE(testing::Message() << cx << "," << cy);
    auto screen = NewScreen();
    const Rect changed = DrawArc(*screen, WholeScreen, cx, cy, 0, 360, r, r, 7);
    Rect expected;
    for (int y = 0; y < ScreenHeight; ++y) {
      for (int x = 0; x < ScreenWidth; ++x) {
        // Shifts a pixel back to where it stands in the reference. For the centre 20,30, the pixel
        // 80,30 maps to 380,240, the rightmost point of the reference circle.
        const int rx = x - cx + 320;
        const int ry = y - cy + 240;
        // The shifted position can be far outside the reference: with the centre at 700,240,
        // column 0 maps to -380. The screen test guards the read.
        const bool want = OnScreen(rx, ry) && reference->At(rx, ry) == 7;
        ASSERT_EQ(screen->At(x, y) == 7, want) << x << "," << y;
        if (want) expected = platform::Union(expected, Rect{x, y, x, y});
      }
    }
    // For the centres -100,-100 and 700,240 nothing is visible; the second circle starts at column
    // 640, one past the edge. The returned rectangle must then equal a default Rect.
    EXPECT_EQ(changed, expected);
  }
}

TEST(DrawArc, StaysInsideItsClip) {
  auto screen = NewScreen();
  // The clip starts in the centre column, so it keeps the right half and the column through the
  // top and bottom of the circle.
  const Rect clip{320, 0, 639, 479};
  DrawArc(*screen, clip, 320, 240, 0, 360, 50, 50, 7);
  for (const Pixel& p : Pixels(PixelsOf(*screen, 7))) ASSERT_GE(p.x, 320);
  EXPECT_EQ(screen->At(370, 240), 7);
  // The top of the circle lies on the clip's first column, which shows that the clip's edge is
  // inclusive.
  EXPECT_EQ(screen->At(320, 190), 7);
}

// Angles are in degrees and run counterclockwise from the right, while y grows downwards. That is
// why the quarter from 0 to 90 has sign_y -1.
struct QuarterCase {
  int start, end;
  int sign_x, sign_y;  // the quadrant, y down
};

TEST(DrawArc, QuarterArcsLieInTheirQuadrantAndMakeUpTheCircle) {
  constexpr int cx = 320, cy = 240, r = 50;
  auto full = NewScreen();
  DrawArc(*full, WholeScreen, cx, cy, 0, 360, r, r, 7);
  auto together = NewScreen();
  for (const QuarterCase& q : {QuarterCase{0, 90, 1, -1}, QuarterCase{90, 180, -1, -1},
                               QuarterCase{180, 270, -1, 1}, QuarterCase{270, 360, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << q.start << " to " << q.end);
    auto screen = NewScreen();
    DrawArc(*screen, WholeScreen, cx, cy, q.start, q.end, r, r, 7);
    DrawArc(*together, WholeScreen, cx, cy, q.start, q.end, r, r, 7);
    const std::vector<Pixel> pixels = Pixels(PixelsOf(*screen, 7));
    ASSERT_FALSE(pixels.empty());
    for (const Pixel& p : pixels) {
      // Zero is allowed because the end pixels lie on the axes, where neighbouring quarters meet.
      ASSERT_GE((p.x - cx) * q.sign_x, 0) << p.x << "," << p.y;
      ASSERT_GE((p.y - cy) * q.sign_y, 0) << p.x << "," << p.y;
      ASSERT_EQ(full->At(p.x, p.y), 7) << "not on the full circle";
    }
    // Both ends are drawn.
    const double from = q.start * std::numbers::pi / 180;
    const double to = q.end * std::numbers::pi / 180;
    // The sine is subtracted because y grows downwards. For the first quarter the start is 320 +
    // 50, 240 = 370,240 and the end is 320, 240 - 50 = 320,190. Rounding absorbs the tiny error of
    // the cosine at 90 degrees.
    EXPECT_EQ(screen->At(cx + static_cast<int>(std::lround(r * std::cos(from))),
                         cy - static_cast<int>(std::lround(r * std::sin(from)))),
              7);
    EXPECT_EQ(screen->At(cx + static_cast<int>(std::lround(r * std::cos(to))),
                         cy - static_cast<int>(std::lround(r * std::sin(to)))),
              7);
  }
  // The whole screens are compared, so a gap where two quarters join fails just as a stray pixel
  // does.
  EXPECT_EQ(together->pixels, full->pixels);
}

TEST(DrawArc, ArcAcrossZeroDegrees) {
  auto screen = NewScreen();
  // The end angle goes past 360 to keep it above the start: 420 stands for 60 degrees. The ends
  // have x = 320 + 50 x cos 60 = 345, so the arc stays right of the centre. The complementary arc
  // would cross to the left.
  DrawArc(*screen, WholeScreen, 320, 240, 300, 420, 50, 50, 7);
  for (const Pixel& p : Pixels(PixelsOf(*screen, 7))) ASSERT_GT(p.x, 320) << p.x << "," << p.y;
  EXPECT_EQ(screen->At(370, 240), 7);
}

// ---------------------------------------------------------------- FloodFiller

// A light grey ring of radius 50 on dark grey, as the lamps stand.
std::unique_ptr<Screen> RingPicture() {
  auto screen = NewScreen(8);
  DrawArc(*screen, WholeScreen, 320, 240, 0, 360, 50, 50, 7);
  return screen;
}

// The fill recoloured exactly `region` in `fill` and left every other pixel as
// `before` had it; the rectangle it returned bounds the region.
void ExpectFilled(const Screen& before, const Screen& after, const Mask& region,
                  const FillStyle& fill, const Rect& changed) {
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      // A pixel of the region takes the style's colour for its own position, which with a pattern
      // may be the background colour.
      const std::uint8_t want = region[Index(x, y)] ? fill.ColourAt(x, y) : before.At(x, y);
      ASSERT_EQ(after.At(x, y), want) << x << "," << y;
    }
  }
  // The rectangle has to cover the whole region, including pixels that already had their new
  // colour.
  EXPECT_EQ(changed, BoundingBox(region));
}

TEST(FloodFill, StaysInsideARing) {
  auto screen = RingPicture();
  const auto before = std::make_unique<Screen>(*screen);
  // The reference mask is taken before the fill, while the screen still shows the original border.
  const Mask inside = Reach4(*screen, WholeScreen, 320, 240, 7);
  ASSERT_GT(Count(inside), 7000);  // about pi x 49 x 49
  FloodFiller filler;
  const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(4));
  ExpectFilled(*before, *screen, inside, Solid(4), changed);
  // The ring has radius 50, so the inside reaches 49 pixels from the centre: 320 - 49 = 271 to 369
  // across and 240 - 49 = 191 to 289 down.
  EXPECT_EQ(changed, (Rect{271, 191, 369, 289}));
}

TEST(FloodFill, RepeatedFillsRecolourTheWholeInsideEveryTime) {
  auto screen = RingPicture();
  const Mask inside = Reach4(*screen, WholeScreen, 320, 240, 7);
  FloodFiller filler;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Neither 0 nor 14 is the border colour 7, so the ring survives each round and the mask taken
    // before the loop stays valid.
    const std::uint8_t colour = round % 2 == 0 ? 0 : 14;
    const auto before = std::make_unique<Screen>(*screen);
    const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(colour));
    ExpectFilled(*before, *screen, inside, Solid(colour), changed);
  }
}

TEST(FloodFill, FillInTheColourAlreadyThereStillCoversTheRegion) {
  auto screen = RingPicture();
  FloodFiller filler;
  filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(0));
  const auto before = std::make_unique<Screen>(*screen);
  // Every pixel inside already has colour 0, so colour cannot show which pixels the fill has
  // visited. It must still cover the region and return its full bounds.
  const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(0));
  EXPECT_EQ(changed, (Rect{271, 191, 369, 289}));
  EXPECT_EQ(screen->pixels, before->pixels);
}

TEST(FloodFill, FillInTheBorderColourTerminates) {
  auto screen = RingPicture();
  const auto before = std::make_unique<Screen>(*screen);
  // After this fill the inside looks the same as the border, so a mask taken later would be empty.
  // The region is the one that stood before the fill began.
  const Mask inside = Reach4(*screen, WholeScreen, 320, 240, 7);
  FloodFiller filler;
  const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(7));
  ExpectFilled(*before, *screen, inside, Solid(7), changed);
}

struct NoFillCase {
  const char* name;
  int x, y;
  Rect clip;
};

class FloodFillNothing : public testing::TestWithParam<NoFillCase> {};

TEST_P(FloodFillNothing, LeavesTheScreenAlone) {
  const NoFillCase& c = GetParam();
  auto screen = RingPicture();
  const auto before = std::make_unique<Screen>(*screen);
  FloodFiller filler;
  // A fill that does nothing must say so in both ways: an empty rectangle and an unchanged screen.
  EXPECT_TRUE(filler.Fill(*screen, c.clip, c.x, c.y, 7, Solid(4)).Empty());
  EXPECT_EQ(screen->pixels, before->pixels);
}

// The ring has radius 50 around 320,240, which puts 370,240 and 320,190 on it. In
// SeedOutsideTheClip and EmptyClip the seed itself could be filled, and the clip alone rules it
// out.
INSTANTIATE_TEST_SUITE_P(Cases, FloodFillNothing,
                         testing::Values(NoFillCase{"SeedOnTheBorder", 370, 240, WholeScreen},
                                         NoFillCase{"SeedOnTheBorderTop", 320, 190, WholeScreen},
                                         NoFillCase{
                                             "SeedOutsideTheClip", 320, 240, {0, 0, 100, 100}},
                                         NoFillCase{"SeedLeftOfTheScreen", -1, 240, WholeScreen},
                                         NoFillCase{"SeedBelowTheScreen", 320, 480, WholeScreen},
                                         NoFillCase{"SeedFarAway", 32767, -32768, WholeScreen},
                                         NoFillCase{"EmptyClip", 320, 240, {}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FloodFill, WholeEmptyScreen) {
  auto screen = NewScreen();
  FloodFiller filler;
  // No pixel has the border colour, so only the edges of the screen stop the fill. The seed is the
  // last pixel, at the bottom right.
  EXPECT_EQ(filler.Fill(*screen, WholeScreen, 639, 479, 7, Solid(2)), WholeScreen);
  EXPECT_EQ(Count(PixelsOf(*screen, 2)), ScreenWidth * ScreenHeight);
}

TEST(FloodFill, StopsAtTheClip) {
  auto screen = RingPicture();
  // The clip cuts the inside of the ring on the left, top and bottom but extends past it on the
  // right. On row 240 the region runs from 300, stopped by the clip, to 369, stopped by the ring.
  const Rect clip{300, 200, 400, 260};
  const auto before = std::make_unique<Screen>(*screen);
  const Mask inside = Reach4(*screen, clip, 320, 240, 7);
  FloodFiller filler;
  const Rect changed = filler.Fill(*screen, clip, 320, 240, 7, Solid(4));
  ExpectFilled(*before, *screen, inside, Solid(4), changed);
}

TEST(FloodFill, WithAPattern) {
  auto screen = RingPicture();
  FillStyle hatch = Solid(12);
  // 0xFF sets a whole row and 0x88 sets pixels 0 and 4 of a cell, so the pattern is a grid of
  // lines four pixels apart with background between them.
  hatch.rows = {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88};
  const auto before = std::make_unique<Screen>(*screen);
  const Mask inside = Reach4(*screen, WholeScreen, 320, 240, 7);
  FloodFiller filler;
  const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, hatch);
  ExpectFilled(*before, *screen, inside, hatch, changed);
  // A solid fill afterwards still covers the whole inside, background pixels too.
  const auto patterned = std::make_unique<Screen>(*screen);
  const Rect again = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(14));
  ExpectFilled(*patterned, *screen, inside, Solid(14), again);
}

// Pictures that make many spans or long thin paths. Border pixels are 7; the
// others hold assorted colours, which the fill must not care about.
enum class Maze { kSerpentine, kComb, kCheckerboard, kSparseNoise, kDenseNoise, kCriticalNoise };

std::unique_ptr<Screen> MazePicture(Maze maze) {
  auto screen = NewScreen();
  // The fixed seed makes the generator give the same sequence on every run, so a failure can be
  // repeated.
  std::mt19937 random(1234);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) {
      std::uint8_t c = static_cast<std::uint8_t>(random() % 15);
      // The draw gives 0 to 14, and values from 7 up move one higher: 7 becomes 8 and 14 becomes
      // 15. All sixteen colours but 7 can occur. The walls come afterwards and overwrite some of
      // these pixels.
      screen->At(x, y) = c >= 7 ? c + 1 : c;  // anything but the border colour
    }
  auto wall = [&](int x, int y) { screen->At(x, y) = 7; };
  // The chance that a pixel is a wall. The regular pictures get a distribution too but do not draw
  // from it.
  std::bernoulli_distribution noise(maze == Maze::kSparseNoise  ? 0.2
                                    : maze == Maze::kDenseNoise ? 0.55
                                                                : 0.41);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      switch (maze) {
        // From column 0 the path runs down, passes under column 1 at row 479, climbs column 2 and
        // crosses column 3 at row 0, and so on. The screen becomes a single corridor one pixel
        // wide.
        case Maze::kSerpentine:
          // Walls in every odd column, open alternately at the bottom and the top.
          if (x % 2 == 1 && (x % 4 == 1 ? y != ScreenHeight - 1 : y != 0)) wall(x, y);
          break;
        case Maze::kComb:
          // Teeth hanging from an open top row: one span per tooth gap on every row.
          if (x % 2 == 1 && y > 0) wall(x, y);
          break;
        case Maze::kCheckerboard:
          // Diagonal neighbours only: every open pixel is a region of its own.
          if ((x + y) % 2 == 0) wall(x, y);
          break;
        default:
          if (noise(random)) wall(x, y);
          break;
      }
    }
  }
  return screen;
}

const char* MazeName(Maze maze) {
  // The names are looked up by the enumerator's value, so they must stay in the order of Maze.
  constexpr const char* kNames[] = {"Serpentine",  "Comb",       "Checkerboard",
                                    "SparseNoise", "DenseNoise", "CriticalNoise"};
  return kNames[static_cast<int>(maze)];
}

class FloodFillMaze : public testing::TestWithParam<Maze> {};

TEST_P(FloodFillMaze, FillsExactlyTheReachablePixels) {
  // The centre may be a wall, so the seed moves right along row 240 until it finds an open pixel.
  // On the checkerboard 320 + 240 is even, a wall, and the seed becomes 321.
  auto screen = MazePicture(GetParam());
  // Seed at the first open pixel from the centre.
  int sx = 320;
  while (screen->At(sx, 240) == 7) ++sx;
  const auto before = std::make_unique<Screen>(*screen);
  const Mask reachable = Reach4(*screen, WholeScreen, sx, 240, 7);
  FloodFiller filler;
  // Colour 15 already occurs among the open pixels, so the fill cannot take a pixel in its own
  // colour for one it has finished.
  const Rect changed = filler.Fill(*screen, WholeScreen, sx, 240, 7, Solid(15));
  ExpectFilled(*before, *screen, reachable, Solid(15), changed);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FloodFillMaze,
                         testing::Values(Maze::kSerpentine, Maze::kComb, Maze::kCheckerboard,
                                         Maze::kSparseNoise, Maze::kDenseNoise,
                                         Maze::kCriticalNoise),
                         [](const auto& test) { return std::string(MazeName(test.param)); });

TEST(FloodFill, OneFillerServesManyFills) {
  // The filler keeps its scratch memory: a fill after a huge one is unaffected.
  FloodFiller filler;
  auto maze = MazePicture(Maze::kComb);
  // The open top row joins all the gaps of the comb, so this fill covers 640 + 320 x 479 = 153920
  // pixels. It is there to load the filler; its result is not checked here.
  filler.Fill(*maze, WholeScreen, 0, 0, 7, Solid(15));
  auto screen = RingPicture();
  const auto before = std::make_unique<Screen>(*screen);
  const Mask inside = Reach4(*screen, WholeScreen, 320, 240, 7);
  const Rect changed = filler.Fill(*screen, WholeScreen, 320, 240, 7, Solid(4));
  ExpectFilled(*before, *screen, inside, Solid(4), changed);
}

}  // namespace
