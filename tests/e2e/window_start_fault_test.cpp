// The real program's window start with one call failed in it: the Nth allocation,
// read, write or poll of the process, for N over the calls that the start makes
// before the window shows its picture, on an X display (Xvfb) and on two Wayland
// compositors (sway, which draws the window's frame, and weston, which leaves it
// to the frame library's plug-in). make test takes a sample of each range;
// TRAFFIC_SIGNAL_FULL_SWEEP=1 takes every N, TRAFFIC_SIGNAL_SWEEP_SAMPLES=n
// another sample, TRAFFIC_SIGNAL_SWEEP_FIRST and _LAST a part of the range.
// Every run must either show the window with its picture and end as usual at
// SIGINT, or end by itself with status 1 and a last line of the program's own
// that fits the fault; never end as if the display had gone, never die of a
// fault in the program's own code, never hang. A library that dies of one of its
// own calls that failed is counted and named instead of failing the row, and so
// are the words a library writes before the program's line: those are the
// library's, and docs/reliability.md says which.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/compositor.h"
#include "tests/e2e/output_capture.h"
#include "tests/e2e/picture_check.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"
#include "tests/support/fault_injection/fault_plan.h"

namespace e2e {
namespace {

using testing_support::FaultTally;

constexpr const char* kInterrupted = "^C\n";
// The lines that may end a start that cannot go on, each with status 1: any
// start may find no host that opens, or stall; memory that runs out says so, and
// so does a read or write on the connection that fails.
constexpr const char* kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)\n";
constexpr const char* kNoAnswer = "traffic-signal: the display did not answer\n";
constexpr const char* kStalled = "traffic-signal: the window's start stalled\n";
constexpr const char* kOutOfMemory = "traffic-signal: out of memory\n";
constexpr const char* kConnectionFailed = "traffic-signal: the display connection failed\n";

std::vector<std::string> ClearEnds(const std::string& call) {
  std::vector<std::string> ends = {kNotInitialised, kNoAnswer, kStalled};
  ends.push_back(call == "alloc" ? kOutOfMemory : kConnectionFailed);
  return ends;
}

// A start that neither shows its window nor ends by then hangs: the bounds in
// the program are two seconds for a silent server and five for a stalled start.
constexpr auto kHangBound = 20s;
// From the window to its picture, longer than the program's bound on a start
// that stalls, which may come after the window shows; and from SIGINT to the end.
constexpr auto kPictureBound = 10s;
constexpr auto kEndBound = 5s;
constexpr auto kLook = 20ms;

// sway draws the window's frame itself; weston leaves it to the frame library's
// plug-in, whose fonts make most of the start there.
enum class Target { kX, kSway, kWeston };

struct SweepCase {
  const char* name;
  Target target;
  const char* call;  // as the fault plan names it
  int samples;       // runs in make test
  friend void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }
};

std::uint64_t Count(const FaultTally& tally, const std::string& call) {
  if (call == "alloc") return tally.alloc;
  if (call == "read") return tally.read;
  if (call == "write") return tally.write;
  return tally.poll;
}

// How one run went.
struct Outcome {
  bool shown = false;
  std::optional<ExitStatus> end;
  std::string error;              // all of standard error
  std::string last;               // its last line: the program's own word
  std::string words;              // the lines before it: a library's, under its failed call
  std::vector<std::string> site;  // the crashing thread's stack, by file
  std::optional<FaultTally> tally;
  std::string trouble;  // what the run did wrong, empty if nothing
  std::string library;  // the library whose own fault ended the run
  std::string chain;    // the files of its stack, as far as the program's code
};

// The C and C++ run times, the loader and the preloaded libraries: code that
// only passes a fault on (abort, raise, terminate, the loader running a
// library's start).
bool PassesOn(const std::string& file) {
  const std::string name = std::filesystem::path(file).filename().string();
  return name.starts_with("libc.so") || name.starts_with("ld-linux") ||
         name.starts_with("linux-vdso") || name.starts_with("libstdc++") ||
         name.starts_with("libgcc_s") || name.starts_with("libfault_injection") ||
         name.starts_with("libcrash_site") || name == "?";
}

// The file whose code died: the first frame of the stack that is not one of those.
std::string Culprit(const std::vector<std::string>& site) {
  for (const std::string& file : site) {
    if (!PassesOn(file)) return file;
  }
  return "";
}

// The files of a crashing stack from the culprit on, each once, up to the
// program's own code: "libX11.so.6 < libSDL2-2.0.so.0 < traffic-signal".
std::string Chain(const std::vector<std::string>& site, const std::string& culprit) {
  std::string chain;
  std::string last;
  bool started = false;
  for (const std::string& file : site) {
    started = started || file == culprit;
    const std::string name = std::filesystem::path(file).filename().string();
    if (!started || name == last || PassesOn(file)) continue;
    chain += (chain.empty() ? "" : " < ") + name;
    last = name;
    if (name == ProgramPath().filename().string()) break;
  }
  return chain;
}

// One server, and the program started on it again and again.
class Sweep {
 public:
  explicit Sweep(const SweepCase& c) : case_(c) {
    if (case_.target == Target::kX) {
      display_ = std::make_unique<VirtualDisplay>(1280, 1024);
      x_ = std::make_unique<XClient>(display_->Name());
    } else {
      CompositorSetup setup;
      setup.kind = case_.target == Target::kSway ? CompositorKind::kSwayHeadless
                                                 : CompositorKind::kWestonNested;
      setup.borders = false;  // sway's lone window fills the output: its centre is the picture's
      compositor_ = std::make_unique<Compositor>(setup);
    }
  }

  // A run of the program with `faults`, on this server or (`no_display`) none.
  Outcome Run(const std::string& faults, bool no_display = false) {
    Outcome outcome;
    ChildOptions options = ProgramOptions(ProgramDirectory(), std::nullopt);
    const auto set = [&](const std::string& name, const std::optional<std::string>& value) {
      std::erase_if(options.environment, [&](const auto& entry) { return entry.first == name; });
      options.environment.push_back({name, value});
    };
    if (!no_display && display_) set("DISPLAY", display_->Name());
    if (!no_display && compositor_) {
      for (const auto& [name, value] : compositor_->ClientEnvironment()) set(name, value);
      // Not weston's own X display: a start that fails here ends; the X target
      // has the next host's part.
      set("DISPLAY", std::nullopt);
    }
    const std::filesystem::path tally = scratch_.Path() / "tally";
    const std::filesystem::path site = scratch_.Path() / "site";
    std::error_code ignored;
    std::filesystem::remove(site, ignored);
    for (const auto& [name, value] : testing_support::FaultEnvironment(faults, tally)) {
      // Both preloaded; the crash site's library keeps its handlers first.
      set(name, name == "LD_PRELOAD" ? value + ":" + TRAFFIC_SIGNAL_CRASH_SITE : value);
    }
    set("TRAFFIC_SIGNAL_CRASH_SITE", site.string());
    ChildProcess program(options);

    const auto give_up = SteadyClock::now() + kHangBound;
    std::optional<SteadyClock::time_point> window_at;
    while (!outcome.end && !outcome.shown && SteadyClock::now() < give_up) {
      outcome.end = program.WaitFor(0ms);
      if (outcome.end || no_display) {
        std::this_thread::sleep_for(kLook);
        continue;
      }
      const Shows shows = Look(program);
      outcome.shown = shows == Shows::kPicture;
      if (shows == Shows::kWindow && !window_at) window_at = SteadyClock::now();
      if (!outcome.shown && window_at && SteadyClock::now() > *window_at + kPictureBound) break;
      if (!outcome.shown) std::this_thread::sleep_for(kLook);
    }
    if (outcome.shown) {
      outcome.tally = testing_support::ReadFaultTally(tally);
      program.Signal(SIGINT);
      outcome.end = program.WaitFor(kEndBound);
    }
    if (!outcome.end) {
      program.Signal(SIGKILL);
      program.WaitFor(kEndBound);
      outcome.trouble = outcome.shown ? "still running 5 s after SIGINT"
                        : window_at   ? "a window without its picture for 10 s"
                                      : "neither a window nor an end within 20 s";
      return outcome;
    }
    if (!outcome.tally) outcome.tally = testing_support::ReadFaultTally(tally);
    outcome.error = program.StandardError();
    const std::size_t cut = outcome.error.size() < 2
                                ? std::string::npos
                                : outcome.error.rfind('\n', outcome.error.size() - 2);
    outcome.last = cut == std::string::npos ? outcome.error : outcome.error.substr(cut + 1);
    outcome.words = cut == std::string::npos ? "" : outcome.error.substr(0, cut + 1);
    // The picture of this run must not pass for the next one's.
    if (case_.target == Target::kWeston) {
      const auto gone_by = SteadyClock::now() + kEndBound;
      while (Look(program) == Shows::kPicture && SteadyClock::now() < gone_by) {
        std::this_thread::sleep_for(kLook);
      }
    }
    std::ifstream in(site);
    for (std::string line; std::getline(in, line);) outcome.site.push_back(line);
    Judge(outcome);
    return outcome;
  }

 private:
  enum class Shows { kNothing, kWindow, kPicture };

  // Whether the program has its window, and whether that shows the housing at
  // its centre.
  Shows Look(const ChildProcess& program) {
    // weston tells no one of its windows: the picture is looked for on its output.
    if (case_.target == Target::kWeston) {
      return FindScreen(compositor_->Capture()).at ? Shows::kPicture : Shows::kNothing;
    }
    if (window_pid_ != program.Pid()) {
      if (x_) {
        const std::optional<WindowId> window = x_->WaitForWindowOf(program.Pid(), 0ms);
        if (!window) return Shows::kNothing;
        window_ = *window;
      } else if (!compositor_->WaitForWindowOf(program.Pid(), 0ms)) {
        return Shows::kNothing;
      }
      window_pid_ = program.Pid();
    }
    std::optional<RgbImage> centre;
    if (x_) {
      const std::optional<WindowSize> size = x_->SizeOf(window_);
      if (size) centre = x_->Capture(window_, size->width / 2, size->height / 2, 1, 1);
    } else {
      const RgbImage output = compositor_->Capture();
      centre = RgbImage{1, 1, {output.At(output.width / 2, output.height / 2)}};
    }
    return centre && centre->At(0, 0) == kDarkGray ? Shows::kPicture : Shows::kWindow;
  }

  bool ClearEnd(const Outcome& outcome) const {
    const std::vector<std::string> ends = ClearEnds(case_.call);
    return outcome.end->exited && outcome.end->code == 1 &&
           std::find(ends.begin(), ends.end(), outcome.last) != ends.end();
  }

  void Judge(Outcome& outcome) const {
    const ExitStatus& end = *outcome.end;
    // A death by a signal is judged by where it was, before the window or after:
    // a failed call may take effect only once the window shows.
    if (!end.exited) {
      const std::string culprit = Culprit(outcome.site);
      if (!culprit.empty() &&
          std::filesystem::path(culprit).filename() != ProgramPath().filename()) {
        outcome.library = std::filesystem::path(culprit).filename().string();
        outcome.chain = Chain(outcome.site, culprit);
        return;
      }
      std::string stack;
      for (const std::string& file : outcome.site) stack += "\n  " + file;
      outcome.trouble = Describe(end) + (outcome.shown ? " after the window" : "") +
                        (culprit.empty() ? ", nowhere known" : ", in its own code") + ":" + stack +
                        "\nstandard error: " + outcome.error;
      return;
    }
    if (outcome.shown) {
      // The same goes for an end that is clear.
      if (!(end.code == 255 && outcome.last == kInterrupted) && !ClearEnd(outcome)) {
        outcome.trouble =
            "after SIGINT: " + Describe(end) + ", standard error \"" + outcome.error + "\"";
      }
      return;
    }
    if (!ClearEnd(outcome)) {
      outcome.trouble =
          Describe(end) + " without a window, standard error \"" + outcome.error + "\"";
    }
  }

  const SweepCase& case_;
  ScratchDirectory scratch_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<Compositor> compositor_;
  WindowId window_ = 0;
  std::optional<pid_t> window_pid_;  // whose window was found
};

std::optional<long> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::strtol(value, nullptr, 10);
}

class WindowStartFaultTest : public testing::TestWithParam<SweepCase> {};

TEST_P(WindowStartFaultTest, ShowsTheWindowOrEndsClearly) {
  const SweepCase& c = GetParam();
#ifndef TRAFFIC_SIGNAL_HOST_WAYLAND
  if (c.target != Target::kX) GTEST_SKIP() << "the program was built without its Wayland host";
#endif
  std::unique_ptr<Sweep> sweep;
  try {
    sweep = std::make_unique<Sweep>(c);
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }
  // The calls made before the window hosts start (a run with no display), and
  // those made until the window shows its picture: the range swept.
  const Outcome before = sweep->Run("", true);
  ASSERT_TRUE(before.end && before.tally) << before.trouble;
  const Outcome whole = sweep->Run("");
  ASSERT_TRUE(whole.shown && whole.tally && whole.trouble.empty())
      << "the run without faults: " << whole.trouble << whole.error;
  // By hand, a part of the range: TRAFFIC_SIGNAL_SWEEP_FIRST, _LAST.
  const std::uint64_t first = std::max<std::uint64_t>(
      Count(*before.tally, c.call) + 1, FromEnvironment("TRAFFIC_SIGNAL_SWEEP_FIRST").value_or(0));
  const std::uint64_t last = std::min<std::uint64_t>(
      Count(*whole.tally, c.call),
      FromEnvironment("TRAFFIC_SIGNAL_SWEEP_LAST").value_or(std::numeric_limits<long>::max()));
  ASSERT_LT(first, last) << "no " << c.call << " calls in the start";

  const bool full = FromEnvironment("TRAFFIC_SIGNAL_FULL_SWEEP").value_or(0) != 0;
  const long samples = FromEnvironment("TRAFFIC_SIGNAL_SWEEP_SAMPLES").value_or(c.samples);
  const std::uint64_t stride =
      full ? 1
           : std::max<std::uint64_t>(1, (last - first + 1) / static_cast<std::uint64_t>(samples));
  std::cout << "[ figures  ] " << c.call << " calls " << first << " to " << last << " swept, every "
            << stride << "\n";

  int shown = 0;
  int ended = 0;
  std::map<std::string, int> ends;
  std::map<std::string, std::vector<std::string>> libraries;
  std::map<std::string, std::string> words;  // what libraries said, and at which N
  for (std::uint64_t n = first; n <= last; n += stride) {
    const Outcome outcome = sweep->Run(std::string(c.call) + ":" + std::to_string(n));
    EXPECT_EQ(outcome.trouble, "") << c.call << ":" << n;
    if (!outcome.words.empty()) words[outcome.words] += " " + std::to_string(n);
    if (!outcome.library.empty()) {
      libraries[outcome.library].push_back(std::to_string(n) + " (" + outcome.chain + ")");
    } else if (outcome.shown) {
      ++shown;
    } else if (outcome.end && outcome.end->exited) {
      ++ended;
      ++ends[outcome.last.substr(0, outcome.last.size() - 1)];
    }
  }
  std::cout << "[ figures  ] " << shown << " runs showed the window, " << ended
            << " ended by themselves:";
  for (const auto& [line, count] : ends) std::cout << " " << count << " \"" << line << "\"";
  std::cout << "\n";
  for (const auto& [said, at] : words) {
    std::cout << "[ figures  ] a library's own words before the program's, at" << at << ": "
              << said;
  }
  for (const auto& [library, at] : libraries) {
    std::ostringstream list;
    for (const std::string& n : at) list << "\n[ figures  ]   " << n;
    std::cout << "[ figures  ] known fault (a library's own, after a failed call): " << at.size()
              << " runs died in " << library << ", at" << list.str() << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, WindowStartFaultTest,
                         testing::Values(SweepCase{"XAlloc", Target::kX, "alloc", 60},
                                         SweepCase{"XRead", Target::kX, "read", 12},
                                         SweepCase{"XWrite", Target::kX, "write", 12},
                                         SweepCase{"XPoll", Target::kX, "poll", 12},
                                         SweepCase{"SwayAlloc", Target::kSway, "alloc", 60},
                                         SweepCase{"SwayRead", Target::kSway, "read", 12},
                                         SweepCase{"SwayWrite", Target::kSway, "write", 12},
                                         SweepCase{"SwayPoll", Target::kSway, "poll", 12},
                                         SweepCase{"WestonAlloc", Target::kWeston, "alloc", 60},
                                         SweepCase{"WestonRead", Target::kWeston, "read", 12},
                                         SweepCase{"WestonWrite", Target::kWeston, "write", 12},
                                         SweepCase{"WestonPoll", Target::kWeston, "poll", 12}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
