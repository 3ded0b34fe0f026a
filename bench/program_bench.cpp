// The program's own drawing through the graphics library: DrawSignalHead whole and
// one SequencerTick, against the same operations done with OpenCV on an image.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "bench/library_session.h"
#include "bench/pictures.h"
#include "bench/registry.h"

namespace bench {
namespace {

// Times drawing the whole head and one lamp step, through the graphics library and again with
// OpenCV calls on a plain image. The positions here repeat those in app/signal_head.cpp, so a
// change there has to be made here too for both sides to do the same work. Setup stays outside the
// timed loops, and a library that did not open skips the benchmark with an error.
constexpr int kLampY[3] = {70, 180, 290};
constexpr std::uint8_t kLit[3] = {kRed, 14, 2};

void DrawHeadOpenCv(cv::Mat& image) {
  cv::rectangle(image, cv::Point(203, 7), cv::Point(358, 353), cv::Scalar(kDarkGray), cv::FILLED);
  for (const int y : kLampY) {
    cv::circle(image, cv::Point(282, y), 50, cv::Scalar(kLightGray), 1, cv::LINE_8);
  }
  for (const int y : kLampY) {
    // Connectivity 4 keeps the fill from slipping diagonally between the pixels of a one-pixel
    // rim.
    cv::floodFill(image, cv::Point(282, y), cv::Scalar(kBlack), nullptr, cv::Scalar(), cv::Scalar(),
                  4);
  }
}

void PaintLampOpenCv(cv::Mat& image, int lamp, std::uint8_t colour) {
  cv::floodFill(image, cv::Point(282, kLampY[lamp]), cv::Scalar(colour), nullptr, cv::Scalar(),
                cv::Scalar(), 4);
}

}  // namespace

void RegisterProgramBenchmarks(Order& order) {
  Add(order, "DrawSignalHead/ours", [](benchmark::State& state) {
    LibrarySession session;
    if (!session.Open()) return state.SkipWithError("the library did not open");
    for (auto _ : state) {
      DrawSignalHead();
      benchmark::ClobberMemory();
    }
  });
  Add(order, "DrawSignalHead/opencv", [](benchmark::State& state) {
    cv::Mat image = ToMat(platform::Screen{});
    for (auto _ : state) {
      DrawHeadOpenCv(image);
      benchmark::ClobberMemory();
    }
  });
  Add(order, "SequencerTick/ours", [](benchmark::State& state) {
    LibrarySession session;
    if (!session.Open()) return state.SkipWithError("the library did not open");
    DrawSignalHead();
    // The lamp state is global and outlives a benchmark, so each run sets it back before the first
    // tick.
    InitSequencer();
    for (auto _ : state) {
      SequencerTick();
      benchmark::ClobberMemory();
    }
  });
  // The same cycle of lamps: darken the one lit last, light the next.
  Add(order, "SequencerTick/opencv", [](benchmark::State& state) {
    cv::Mat image = ToMat(platform::Screen{});
    DrawHeadOpenCv(image);
    // Follows SequencerTick: starting from previous 0, the passes darken and light 0 and 1, 1 and
    // 2, 2 and 1, 1 and 0, and then repeat.
    constexpr int kCycle[4] = {1, 2, 1, 0};
    int previous = 0;
    unsigned n = 0;
    for (auto _ : state) {
      const int current = kCycle[n++ & 3];
      PaintLampOpenCv(image, previous, kBlack);
      PaintLampOpenCv(image, current, kLit[current]);
      previous = current;
      benchmark::ClobberMemory();
    }
  });
}

}  // namespace bench
