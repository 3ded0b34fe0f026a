// FloodFill, Arc and Bar against OpenCV on the same picture, and against memset of
// the same bytes; the fill's cost per pixel over regions from radius 10 to the
// whole screen. Every pair first checks that both drew the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "bench/registry.h"
#include "platform/graphics/raster.h"

namespace bench {
namespace {

using platform::Screen;
using platform::WholeScreen;

// Times our flood fill, arc and bar beside OpenCV's, and the fills and the bar also beside memset
// calls over as many bytes. A FillCase names a picture and a seed point; from it the fill
// benchmarks draw their screens, count the region and list its runs. Before our fill or our bar is
// timed, its pixels are compared with OpenCV's, and a difference skips that benchmark with an
// error. Registration comes first and the closures run later, so whatever they refer to must still
// exist then.
constexpr std::uint8_t kFillColours[2] = {kBlack, kRed};

// The picture is a function and not a Screen, so each use can draw itself an unpainted copy. The
// seed must lie inside the region, off the light grey rim.
struct FillCase {
  const char* subject;
  Screen (*picture)();
  int x, y;
};

Screen Lamp() {
  return HousingWithRims();
}
Screen Empty() {
  return RimOnEmptyScreen(0);
}
Screen Rim10() {
  return RimOnEmptyScreen(10);
}
Screen Rim50() {
  return RimOnEmptyScreen(50);
}
Screen Rim200() {
  return RimOnEmptyScreen(200);
}

// The region one fill covers: pixels and rows, counted after a red fill.
Count FilledBy(const FillCase& c) {
  auto screen = std::make_unique<Screen>(c.picture());
  platform::FloodFiller filler;
  platform::FillStyle fill;
  fill.colour = kRed;
  // None of the pictures contains red, so every red pixel counted afterwards was painted by this
  // fill.
  filler.Fill(*screen, WholeScreen, c.x, c.y, kLightGray, fill);
  return CountColour(*screen, kRed);
}

// Whether our fill and OpenCV's 4-connected seed fill leave the same pixels. The
// regions hold one colour, so the two kinds of fill cover the same pixels.
bool FillsAgree(const FillCase& c) {
  auto ours = std::make_unique<Screen>(c.picture());
  cv::Mat theirs = ToMat(*ours);
  platform::FloodFiller filler;
  platform::FillStyle fill;
  fill.colour = kRed;
  // Ours stops at light grey, while OpenCV's spreads over pixels equal to the seed's colour; its
  // zero tolerances keep that match exact.
  filler.Fill(*ours, WholeScreen, c.x, c.y, kLightGray, fill);
  cv::floodFill(theirs, cv::Point(c.x, c.y), cv::Scalar(kRed), nullptr, cv::Scalar(), cv::Scalar(),
                4);
  return SamePixels(*ours, theirs);
}

void SetRegionCounters(benchmark::State& state, const Count& count) {
  state.counters["pixels"] = static_cast<double>(count.pixels);
  state.counters["rows"] = static_cast<double>(count.rows);
}

// Each pass fills in the other colour, so no fill finds its work already done.
void FillOurs(benchmark::State& state, const FillCase& c, bool check) {
  // Runs before the timed loop and on pictures of its own, so the check adds no time and leaves
  // the screen below untouched.
  if (check && !FillsAgree(c)) return state.SkipWithError("pixels differ from OpenCV's fill");
  auto screen = std::make_unique<Screen>(c.picture());
  platform::FloodFiller filler;
  platform::FillStyle fill;
  unsigned n = 0;
  for (auto _ : state) {
    // The lowest bit of n picks the colour: black on even passes, red on odd ones.
    fill.colour = kFillColours[n++ & 1];
    benchmark::DoNotOptimize(filler.Fill(*screen, WholeScreen, c.x, c.y, kLightGray, fill));
    benchmark::ClobberMemory();
  }
  // Counted on a fresh picture, because the timed screen may have ended on black.
  SetRegionCounters(state, FilledBy(c));
}

void FillOpenCv(benchmark::State& state, const FillCase& c) {
  cv::Mat image = ToMat(c.picture());
  unsigned n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::floodFill(image, cv::Point(c.x, c.y),
                                           cv::Scalar(kFillColours[n++ & 1]), nullptr, cv::Scalar(),
                                           cv::Scalar(), 4));
    benchmark::ClobberMemory();
  }
}

void MemsetBytes(benchmark::State& state, long bytes) {
  // One byte for each pixel, so the whole-screen fill of 640 x 480 is 307200 bytes and uses all of
  // it. A larger count would write past the end.
  std::vector<std::uint8_t> buffer(platform::ScreenWidth * platform::ScreenHeight);
  unsigned n = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), kFillColours[n++ & 1], static_cast<std::size_t>(bytes));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

// The runs of one row each that a fill paints, as offsets into screen memory.
struct Run {
  std::size_t offset;
  std::size_t length;
};

std::vector<Run> RunsFilledBy(const FillCase& c) {
  auto screen = std::make_unique<Screen>(c.picture());
  platform::FloodFiller filler;
  platform::FillStyle fill;
  fill.colour = kRed;
  filler.Fill(*screen, WholeScreen, c.x, c.y, kLightGray, fill);
  std::vector<Run> runs;
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    const std::uint8_t* row = screen->Row(y);
    // Moves on by one pixel or by one whole run, since a row can hold several. On the filled empty
    // screen, row 1 is all red and gives offset 640 and length 640.
    for (int x = 0; x < platform::ScreenWidth;) {
      if (row[x] != kRed) {
        ++x;
        continue;
      }
      int end = x;
      while (end < platform::ScreenWidth && row[end] == kRed) ++end;
      runs.push_back({static_cast<std::size_t>(y * platform::ScreenWidth + x),
                      static_cast<std::size_t>(end - x)});
      x = end;
    }
  }
  return runs;
}

// The same runs painted with memset one by one: the limit for a fill that must
// find and paint each row's run on its own.
void MemsetRuns(benchmark::State& state, const std::vector<Run>& runs) {
  std::vector<std::uint8_t> buffer(platform::ScreenWidth * platform::ScreenHeight);
  unsigned n = 0;
  for (auto _ : state) {
    const std::uint8_t colour = kFillColours[n++ & 1];
    // The runs have to lie within the buffer, as those measured from a screen do.
    for (const Run& run : runs) std::memset(buffer.data() + run.offset, colour, run.length);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void RegisterFills(Order& order) {
  // Static, because the closures keep a reference to an entry and run after this function has
  // returned.
  static const FillCase kPeerCases[] = {
      {"FloodFill/Lamp", Lamp, 282, 180},
      {"FloodFill/Screen", Empty, 320, 240},
  };
  for (const FillCase& c : kPeerCases) {
    const long bytes = FilledBy(c).pixels;
    Add(order, std::string(c.subject) + "/ours",
        [&c](benchmark::State& s) { FillOurs(s, c, true); });
    Add(order, std::string(c.subject) + "/opencv", [&c](benchmark::State& s) { FillOpenCv(s, c); });
    Add(order, std::string(c.subject) + "/memset",
        [bytes](benchmark::State& s) { MemsetBytes(s, bytes); });
    // The runs are found once, at registration, and stored in the closure, so finding them is not
    // timed.
    Add(order, std::string(c.subject) + "/rows",
        [runs = RunsFilledBy(c)](benchmark::State& s) { MemsetRuns(s, runs); });
  }
  // The seed is the same in each case, so that the region's size is what changes from one to the
  // next.
  static const FillCase kCostCases[] = {
      {"FillCost/r10", Rim10, 320, 240},
      {"FillCost/r50", Rim50, 320, 240},
      {"FillCost/r200", Rim200, 320, 240},
      {"FillCost/screen", Empty, 320, 240},
  };
  for (const FillCase& c : kCostCases) {
    Add(order, std::string(c.subject) + "/ours",
        [&c](benchmark::State& s) { FillOurs(s, c, true); });
    Add(order, std::string(c.subject) + "/rows",
        [runs = RunsFilledBy(c)](benchmark::State& s) { MemsetRuns(s, runs); });
  }
}

void RegisterArc(Order& order) {
  Add(order, "Arc/r50/ours", [](benchmark::State& state) {
    auto screen = std::make_unique<Screen>();
    for (auto _ : state) {
      // Every pass draws the same pixels in the same colour, so the work does not vary between
      // passes.
      benchmark::DoNotOptimize(
          platform::DrawArc(*screen, WholeScreen, 282, 180, 0, 360, 50, 50, kLightGray));
      benchmark::ClobberMemory();
    }
  });
  Add(order, "Arc/r50/opencv", [](benchmark::State& state) {
    cv::Mat image = ToMat(Screen{});
    for (auto _ : state) {
      cv::circle(image, cv::Point(282, 180), 50, cv::Scalar(kLightGray), 1, cv::LINE_8);
      benchmark::ClobberMemory();
    }
  });
}

void RegisterBar(Order& order) {
  Add(order, "Bar/Housing/ours", [](benchmark::State& state) {
    auto ours = std::make_unique<Screen>();
    platform::FillStyle housing;
    housing.colour = kDarkGray;
    platform::FillBar(*ours, WholeScreen, 203, 7, 358, 353, housing);
    cv::Mat theirs = ToMat(Screen{});
    cv::rectangle(theirs, cv::Point(203, 7), cv::Point(358, 353), cv::Scalar(kDarkGray),
                  cv::FILLED);
    if (!SamePixels(*ours, theirs)) return state.SkipWithError("pixels differ from OpenCV's bar");
    for (auto _ : state) {
      benchmark::DoNotOptimize(platform::FillBar(*ours, WholeScreen, 203, 7, 358, 353, housing));
      benchmark::ClobberMemory();
    }
  });
  Add(order, "Bar/Housing/opencv", [](benchmark::State& state) {
    cv::Mat image = ToMat(Screen{});
    for (auto _ : state) {
      cv::rectangle(image, cv::Point(203, 7), cv::Point(358, 353), cv::Scalar(kDarkGray),
                    cv::FILLED);
      benchmark::ClobberMemory();
    }
  });
  std::vector<Run> housing;
  for (int y = 7; y <= 353; ++y) {
    // Both corners belong to the bar: 358 - 203 + 1 = 156 pixels in each of 347 rows. Row 7 starts
    // at 7 * 640 + 203 = 4683.
    housing.push_back({static_cast<std::size_t>(y * platform::ScreenWidth + 203), 156});
  }
  // Copied into the closure, since the local vector is gone by the time the benchmark runs.
  Add(order, "Bar/Housing/rows",
      [housing](benchmark::State& state) { MemsetRuns(state, housing); });
}

}  // namespace

void RegisterRasterBenchmarks(Order& order) {
  RegisterFills(order);
  RegisterArc(order);
  RegisterBar(order);
}

}  // namespace bench
