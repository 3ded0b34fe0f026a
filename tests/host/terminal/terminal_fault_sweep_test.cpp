// The real program on a terminal played by the test, with its calls failed one
// after another by the preloaded fault-injection library: the Nth allocation,
// read, write, poll or tcsetattr, once or for good. Whatever fails, the run goes
// as usual or ends with a message and its status, never by a signal and never
// hanging, and the terminal is as it was: its settings (tcgetattr on the other
// side), the main screen and the cursor (the last switches the program wrote).
// make test runs a sample of each range; TRAFFIC_SIGNAL_FULL_SWEEP=1 every N.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_terminal.h"
#include "tests/support/fault_injection/fault_plan.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;
using testing_support::FaultTally;

constexpr std::string_view kFrameEnd = "\x1b[?2026l";
constexpr std::string_view kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)";

struct Outcome {
  std::string faults;
  std::optional<int> status;  // as waitpid gives it; none: still running
  bool settings_restored = false;
  std::string output;
  FaultTally tally;
};

// One run: the picture, then `q`; a run that shows none is given the key after
// a while all the same.
Outcome RunWithFaults(const std::string& faults, const std::filesystem::path& tally,
                      std::chrono::milliseconds picture_wait = 10s) {
  FakeTerminalOptions options;
  options.environment = {"TERM=xterm-256color"};
  for (const auto& [name, value] : testing_support::FaultEnvironment(faults, tally)) {
    options.environment.push_back(name + "=" + value);
  }
  options.answers.device_attributes = "\x1b[?1;2c";
  Outcome outcome;
  outcome.faults = faults;
  FakeTerminal run(options);
  if (!run.Started()) return outcome;
  run.WaitForOutput([](const std::string& out) { return out.find(kFrameEnd) != out.npos; },
                    picture_wait);
  run.SendKeys("q");
  // Far more than a run takes: a run still going then has hung.
  outcome.status = run.WaitForStatus(15s);
  outcome.settings_restored = run.SettingsRestored();
  outcome.output = run.Output();
  outcome.tally = testing_support::ReadFaultTally(tally).value_or(FaultTally{});
  return outcome;
}

// Whether the last `on` in `output` was undone by an `off` after it.
bool Undone(const std::string& output, std::string_view on, std::string_view off) {
  const std::size_t last_on = output.rfind(on);
  if (last_on == std::string::npos) return true;
  const std::size_t last_off = output.rfind(off);
  return last_off != std::string::npos && last_off > last_on;
}

// The libraries' own start-up (glib's constructors, before the program's first
// instruction) ends the process when its first allocations fail, with glib's
// message, or deadlocks in glib's slice allocator: before the program has read
// anything or touched the terminal, and beyond its reach.
bool BeforeTheProgram(const Outcome& o) {
  const bool ended_by_signal = o.status && WIFSIGNALED(*o.status);
  return (!o.status || ended_by_signal) && o.tally.read == 0 && o.tally.tcsetattr == 0 &&
         o.output.find("\x1b[?1049h") == std::string::npos;
}

// glib's slice allocator, which glib's own start-up set up before the program
// ran, aborts with its message when it cannot have memory, past any handler the
// program can set; the terminal is put back all the same.
bool SliceAllocatorGaveUp(const Outcome& o) {
  return o.status && WIFSIGNALED(*o.status) && WTERMSIG(*o.status) == SIGABRT &&
         o.output.find("GSlice: failed to allocate") != std::string::npos;
}

// What is wrong with a run, or "" when nothing is; `screen`: whether the screen
// must be put back (it cannot where every write fails).
std::string Judge(const Outcome& o, bool screen) {
  if (BeforeTheProgram(o)) return "";
  if (!o.status) return "still running 15 s after the key";
  if (!o.settings_restored) return "the terminal's settings were left changed";
  if (screen && !Undone(o.output, "\x1b[?1049h", "\x1b[?1049l")) {
    return "left on the alternate screen";
  }
  if (screen && !Undone(o.output, "\x1b[?25l", "\x1b[?25h")) return "left the cursor hidden";
  if (SliceAllocatorGaveUp(o)) return "";
  if (WIFSIGNALED(*o.status)) return "ended by signal " + std::to_string(WTERMSIG(*o.status));
  const int code = WEXITSTATUS(*o.status);
  // What the user reads is on the main screen, after the program's last frame.
  const std::size_t main_screen =
      std::max(o.output.rfind("\x1b[?1049l"), o.output.rfind(kFrameEnd));
  const std::string after =
      main_screen == std::string::npos ? o.output : o.output.substr(main_screen);
  // The program's own words, or a library's that ends the process itself
  // (ncurses: "Out of memory").
  const bool message = after.find("traffic-signal: ") != std::string::npos ||
                       after.find(kNotInitialised) != std::string::npos ||
                       after.find("Out of memory") != std::string::npos;
  if (code == 0) {
    const bool picture = !screen || o.output.find(kFrameEnd) != std::string::npos;
    return picture ? "" : "status 0 without a picture";
  }
  if (code == 1 && message) return "";
  return "status " + std::to_string(code) + (message ? "" : " without a message");
}

// What a run came to, for the figures: "0", or the status and the message's
// first words.
std::string Kind(const Outcome& o) {
  if (BeforeTheProgram(o)) return "in glib's start-up, before the program";
  if (SliceAllocatorGaveUp(o)) return "glib's slice allocator's abort";
  if (!o.status || WIFSIGNALED(*o.status)) return "fault";
  const int code = WEXITSTATUS(*o.status);
  if (code == 0) return "0";
  const std::size_t at = o.output.rfind("traffic-signal: ");
  if (at != std::string::npos) {
    return std::to_string(code) + " " +
           o.output.substr(at, o.output.find_first_of("\r\n", at) - at);
  }
  if (o.output.find(kNotInitialised) != std::string::npos) {
    return std::to_string(code) + " not initialised";
  }
  if (o.output.find("Out of memory") != std::string::npos) return std::to_string(code) + " ncurses";
  return std::to_string(code);
}

struct Sweep {
  const char* name;
  const char* call;
  const char* error;
  int times;  // 0: every call from the nth on
  std::uint64_t FaultTally::*count;
  std::size_t sampled;  // how many N make test runs; all of them when fewer
  bool screen = true;   // the screen can be put back
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
  *out << sweep.name;
}

class TerminalFaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(TerminalFaultSweep, EndsWellWithTheTerminalPutBack) {
  const Sweep& sweep = GetParam();
  // Of this process alone: sweeps run side by side.
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) /
      ("terminal_fault_sweep_" + std::string(sweep.name) + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A run without faults says how many calls of the kind a run makes.
  const Outcome plain = RunWithFaults("", dir / "plain");
  ASSERT_EQ(Judge(plain, true), "");
  ASSERT_TRUE(plain.status && WEXITSTATUS(*plain.status) == 0);
  const std::uint64_t calls = plain.tally.*sweep.count;
  ASSERT_GT(calls, 0u) << "the library counted no calls: was it preloaded?";

  const bool full = std::getenv("TRAFFIC_SIGNAL_FULL_SWEEP") != nullptr;
  std::vector<std::uint64_t> ns;
  const std::uint64_t samples = full ? calls : std::min<std::uint64_t>(calls, sweep.sampled);
  for (std::uint64_t i = 0; i < samples; ++i) ns.push_back(1 + i * calls / samples);

  // A few runs at a time: each mostly waits on its pause.
  constexpr std::size_t kAtOnce = 4;
  std::vector<Outcome> outcomes(ns.size());
  std::size_t next = 0;
  std::mutex lock;
  std::vector<std::thread> runners;
  for (std::size_t r = 0; r < kAtOnce; ++r) {
    runners.emplace_back([&, r] {
      for (;;) {
        std::size_t i;
        {
          const std::lock_guard hold(lock);
          if (next == ns.size()) return;
          i = next++;
        }
        const std::string faults = std::string(sweep.call) + ":" + std::to_string(ns[i]) + ":" +
                                   sweep.error + ":" + std::to_string(sweep.times);
        // Where nothing can be written, no picture comes: the key goes sooner.
        outcomes[i] =
            RunWithFaults(faults, dir / ("tally" + std::to_string(r)), sweep.screen ? 10s : 2s);
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::map<std::string, int> kinds;
  int injected = 0;
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(Judge(o, sweep.screen), "")
        << o.faults << "; the last bytes: "
        << testing::PrintToString(
               o.output.substr(o.output.size() - std::min<std::size_t>(o.output.size(), 200)));
    ++kinds[Kind(o)];
    injected += o.tally.injected > 0;
  }
  std::cout << "[ figures  ] " << sweep.name << ": " << outcomes.size() << " runs of " << calls
            << " calls, " << injected << " with a failure injected:";
  for (const auto& [kind, n] : kinds) std::cout << " " << n << " x (" << kind << ")";
  std::cout << "\n";
  // The calls a run makes vary a little with timing; most N must still fail one.
  EXPECT_GE(injected * 2, static_cast<int>(outcomes.size())) << "the sweep failed too few calls";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TerminalFaultSweep,
    ::testing::Values(
        // The heap exhausted for good from the nth allocation on, and one that
        // fails alone.
        Sweep{"AllocExhausted", "alloc", "ENOMEM", 0, &FaultTally::alloc, 40},
        Sweep{"AllocOnce", "alloc", "ENOMEM", 1, &FaultTally::alloc, 40},
        // A read of the keys or the answers that fails, or finds nothing
        // though poll said there was something.
        Sweep{"ReadFails", "read", "EIO", 1, &FaultTally::read, 30},
        Sweep{"ReadFindsNothing", "read", "EAGAIN", 3, &FaultTally::read, 30},
        // A write that fails for a moment: the frame and the restore still go.
        Sweep{"WriteFails", "write", "EIO", 1, &FaultTally::write, 30},
        Sweep{"WriteFailsThrice", "write", "ENOBUFS", 3, &FaultTally::write, 30},
        Sweep{"WriteFull", "write", "EAGAIN", 1, &FaultTally::write, 30},
        // Every write from the nth on: nothing more can be shown, but the run
        // still ends and the settings come back.
        Sweep{"WritesFailForGood", "write", "EIO", 0, &FaultTally::write, 30, false},
        Sweep{"PollInterrupted", "poll", "EINTR", 1, &FaultTally::poll, 30},
        Sweep{"PollFails", "poll", "ENOMEM", 1, &FaultTally::poll, 30},
        // The settings refused or interrupted, taking raw input or giving it back.
        Sweep{"SettingsInterrupted", "tcsetattr", "EINTR", 1, &FaultTally::tcsetattr, 30},
        Sweep{"SettingsRefusedThrice", "tcsetattr", "EIO", 3, &FaultTally::tcsetattr, 30}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
