// Whole runs of the program on the memory host: how each way of ending a run
// looks from outside, and the lamps over virtual time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/driver_file.h"
#include "tests/support/memory_run.h"

namespace {

using namespace testing_support;
using platform::CloseEvent;
using platform::RunEnded;
using platform::SignalEvent;

constexpr char kNotInitialised[] = "BGI Error: Graphics not initialized (use InitGraph)\n";

// What was on the screen each time it was shown anew, and when.
struct Frame {
  std::chrono::milliseconds at;
  int lit;
};

TEST(ProgramRun, LampsStepYellowGreenYellowRedEvery800ms) {
  MemoryRun run;
  std::vector<Frame> frames;
  int shows = 0;
  run.host.OnWait([&](platform::MemoryHost& host) {
    if (host.ShowCount() == shows) return;
    shows = host.ShowCount();
    frames.push_back({host.Elapsed(), LitLamp(host.Shown())});
  });
  run.host.Press(40'100ms, kKeyA);
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.message, "");

  // The head with dark lamps, then one frame a tick: tick n at (n - 1) x 800 ms.
  ASSERT_GE(frames.size(), 41u);
  EXPECT_EQ(frames[0].at, 0ms);
  EXPECT_EQ(frames[0].lit, -1);
  constexpr int kCycle[] = {1, 2, 1, 0};  // yellow, green, yellow, red
  for (std::size_t n = 1; n < frames.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(frames[n].at, std::chrono::milliseconds{800 * (n - 1)});
    EXPECT_EQ(frames[n].lit, kCycle[(n - 1) % 4]);
  }
  // The key at 40.1 s falls in the pause after tick 51 (at 40 s); the run ends at
  // the next key test, 40.8 s, without another tick.
  EXPECT_EQ(frames.size(), 52u);
  EXPECT_EQ(run.host.Elapsed(), 40'800ms);
  EXPECT_EQ(run.host.CloseCount(), 1);
}

// The resident memory of this process, in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A whole day of lamps, 108,000 ticks: the order exact at every one of them, and
// nothing that grows with the length of a run.
TEST(ProgramRun, ADayOfLampsKeepsItsOrderAndItsMemory) {
  constexpr int kTicks = 108'000;  // 24 hours of 800 ms
  MemoryRun run;
  run.host.SetTimeLimit(25h);
  int shows = 0;
  int ticks = 0;
  bool in_order = true;
  long resident_early = -1;
  long resident_late = -1;
  run.host.OnWait([&](platform::MemoryHost& host) {
    if (host.ShowCount() == shows) return;
    shows = host.ShowCount();
    if (shows == 1) return;  // the head before the first tick
    constexpr int kCycle[] = {1, 2, 1, 0};
    const bool right = LitLamp(host.Shown()) == kCycle[ticks % 4] &&
                       host.Elapsed() == std::chrono::milliseconds{800LL * ticks};
    if (!right && in_order) {
      ADD_FAILURE() << "tick " << ticks + 1 << " at " << host.Elapsed().count() << " ms lit "
                    << LitLamp(host.Shown());
    }
    in_order = in_order && right;
    ++ticks;
    if (ticks == 1'000) resident_early = ResidentKib();
    if (ticks == kTicks) {
      resident_late = ResidentKib();
      host.Press(host.Elapsed() + 100ms, kKeyA);
    }
  });
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ticks, kTicks);
  EXPECT_TRUE(in_order);
  ASSERT_GT(resident_early, 0);
  std::cout << "[ figures  ] resident " << resident_early << " KiB after 1,000 ticks, "
            << resident_late << " KiB after " << kTicks << "\n";
  EXPECT_LE(resident_late - resident_early, 256) << "KiB grown over the day";
}

struct EndCase {
  const char* name;
  std::optional<std::chrono::milliseconds> at;  // when the event is scripted
  platform::HostEvent event;
  std::optional<int> key_after_tick;  // or: a key arrives while this tick paints
  int status;
  const char* message;
  std::chrono::milliseconds ended_at;
  int last_lit;  // the lamp lit when the run ended, -1 none
  bool closed;   // whether CloseGraph ran
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramRunEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramRunEnds, AsExpected) {
  const EndCase& c = GetParam();
  MemoryRun run;
  if (c.at) run.host.At(*c.at, c.event);
  int shows = 0;
  run.host.OnWait([&](platform::MemoryHost& host) {
    // The first show is the drawn head; the show after tick k is number k + 1.
    if (c.key_after_tick && host.ShowCount() != shows &&
        host.ShowCount() == *c.key_after_tick + 1) {
      host.At(host.Elapsed(), c.event);
    }
    shows = host.ShowCount();
  });
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, c.status);
  EXPECT_EQ(ended.message, c.message);
  EXPECT_EQ(run.host.Elapsed(), c.ended_at);
  EXPECT_EQ(LitLamp(run.host.Shown()), c.last_lit);
  EXPECT_EQ(run.host.CloseCount(), c.closed ? 1 : 0);
}

const platform::KeyEvent kA{kKeyA, {}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRunEnds,
    ::testing::Values(
        // A key typed ahead: no tick at all, the lamps stay dark.
        EndCase{"KeyBeforeTheLoop", 0ms, kA, {}, 0, "", 0ms, -1, true},
        // A key in the pause after tick 3 (1.6 s to 2.4 s): the pause runs out.
        EndCase{"KeyDuringAPause", 2'000ms, kA, {}, 0, "", 2'400ms, 1, true},
        // A key while tick 2 paints: the full pause follows.
        EndCase{"KeyDuringATick", {}, kA, 2, 0, "", 1'600ms, 2, true},
        EndCase{"ExtendedKey", 900ms, platform::KeyEvent{kF1, {}}, {}, 0, "", 1'600ms, 2, true},
        EndCase{"CursorKey", 900ms, platform::KeyEvent{kUp, {}}, {}, 0, "", 1'600ms, 2, true},
        EndCase{"CtrlC", 900ms, platform::KeyEvent{kKeyC, kCtrl}, {}, 0, "", 1'600ms, 2, true},
        EndCase{
            "AltX", 900ms, platform::KeyEvent{kKeyX, {.alt = true}}, {}, 0, "", 1'600ms, 2, true},
        // Ctrl-Break: noted at once, acted on at the next key test, no CloseGraph.
        EndCase{"BreakDuringDrawing",
                0ms,
                platform::KeyEvent{kPause, kCtrl},
                {},
                255,
                "^C\n",
                0ms,
                -1,
                false},
        EndCase{"BreakDuringAPause",
                1'000ms,
                platform::KeyEvent{kPause, kCtrl},
                {},
                255,
                "^C\n",
                1'600ms,
                2,
                false},
        // The interrupt signal ends the run where it waits, not at the next key test.
        EndCase{"Interrupt", 1'000ms, SignalEvent{SIGINT}, {}, 255, "^C\n", 1'000ms, 2, false},
        // Closing the window ends the run at once, normally.
        EndCase{"CloseTheWindow", 1'000ms, CloseEvent{}, {}, 0, "", 1'000ms, 2, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProgramRun, ModifierKeysAloneDoNothing) {
  MemoryRun run;
  for (const platform::PhysicalKey key :
       {platform::PhysicalKey{0x2A}, platform::PhysicalKey{0x1D}, platform::PhysicalKey{0x38},
        platform::PhysicalKey{0x3A}, platform::PhysicalKey{0x45}, platform::PhysicalKey{0x36},
        platform::PhysicalKey{0x1D, true}}) {
    run.host.Press(1'000ms, key);
  }
  run.host.Press(3'000ms, kEnter);
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(run.host.Elapsed(), 3'200ms);
  EXPECT_EQ(LitLamp(run.host.Shown()), 0);  // tick 4: red
}

TEST(ProgramRun, TerminateSignalEndsTheRunByThatSignal) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    MemoryRun run;
    run.host.At(500ms, SignalEvent{signal});
    const RunEnded ended = run.Run();
    EXPECT_EQ(ended.signal, signal);
    EXPECT_EQ(run.host.Elapsed(), 500ms);
  }
}

enum class DriverFault { kMissing, kEmpty, kTruncated, kCorrupt, kDirectory, kNoDisplay };

const char* Name(DriverFault fault) {
  constexpr const char* kNames[] = {"Missing", "Empty",     "Truncated",
                                    "Corrupt", "Directory", "NoDisplay"};
  return kNames[static_cast<int>(fault)];
}
void PrintTo(DriverFault fault, std::ostream* out) {
  *out << Name(fault);
}

class ProgramRunWithoutGraphics : public ::testing::TestWithParam<DriverFault> {};

TEST_P(ProgramRunWithoutGraphics, ReportsAndEndsWithStatus1) {
  MemoryRun run;
  auto good = platform::EncodeDriver(platform::DriverInfo{});
  switch (GetParam()) {
    case DriverFault::kMissing:
      std::filesystem::remove(run.DriverPath());
      break;
    case DriverFault::kEmpty:
      run.WriteDriver({});
      break;
    case DriverFault::kTruncated:
      run.WriteDriver(std::span(good).first(good.size() - 1));
      break;
    case DriverFault::kCorrupt:
      good[30] ^= std::byte{0x01};
      run.WriteDriver(good);
      break;
    case DriverFault::kDirectory:
      std::filesystem::remove(run.DriverPath());
      std::filesystem::create_directory(run.DriverPath());
      break;
    case DriverFault::kNoDisplay:
      run.host.SetCanOpen(false);
      break;
  }
  run.host.Press(0ms, kKeyA);
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.message, kNotInitialised);
  EXPECT_EQ(run.host.OpenCount(), 0);
  EXPECT_EQ(run.host.ShowCount(), 0);
  EXPECT_EQ(run.host.Elapsed(), 0ms);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramRunWithoutGraphics,
                         ::testing::Values(DriverFault::kMissing, DriverFault::kEmpty,
                                           DriverFault::kTruncated, DriverFault::kCorrupt,
                                           DriverFault::kDirectory, DriverFault::kNoDisplay),
                         [](const auto& test) { return std::string(Name(test.param)); });

TEST(ProgramRun, ReadOnlyDriverFileLoadsLikeAnyOther) {
  MemoryRun run;
  std::filesystem::permissions(run.DriverPath(), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
  run.host.Press(1'000ms, kKeyA);
  const RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(run.host.OpenCount(), 1);
  EXPECT_EQ(LitLamp(run.host.Shown()), 2);
}

}  // namespace
