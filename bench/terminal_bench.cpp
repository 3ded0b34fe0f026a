// What a lamp change costs in a terminal: the real program on a terminal played
// here, one run for each way of showing the picture and each size, side by side;
// each run 10 s after a 2 s start. Prints one table: the bytes of the first frame
// and of each lamp change after it, and the processor time (user and system, from
// /proc/PID/stat, in clock ticks of 10 ms) over the wall time, with the same from
// the scheduler's nanoseconds (/proc/PID/task/*/schedstat) beside it. Asserts
// nothing: a figure over its goal is reported.
//
//   terminal-bench [SECONDS]     (default 10)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_terminal.h"
#include "tools/command_line.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;
using testing_support::TerminalAnswers;

constexpr char kUsage[] =
    "usage: terminal-bench [SECONDS]\n"
    "Runs the program on a played terminal in each way of showing the picture, for\n"
    "SECONDS (10 unless given) after a 2 s start, and prints the bytes and processor\n"
    "time of each lamp change.\n";

constexpr std::size_t kMostChangeBytes = 8 * 1024;
constexpr double kMostProcessorPercent = 0.5;

struct Mode {
  const char* name;
  std::vector<std::string> environment;
  TerminalAnswers answers;
};

struct Size {
  int columns, rows;
};

// User and system time of process `pid` so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return ticks;
}

// Time on a processor of all the threads of process `pid` so far, in nanoseconds,
// from the scheduler's own count: finer than the clock ticks.
long long RunNanoseconds(pid_t pid) {
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long ns = 0;
    if (schedstat >> ns) total += ns;
  }
  return total;
}

// The frames in `output`: each one synchronised update, from its beginning to its end.
std::vector<std::size_t> FrameSizes(const std::string& output) {
  constexpr std::string_view kBegin = "\x1b[?2026h", kEnd = "\x1b[?2026l";
  std::vector<std::size_t> sizes;
  for (std::size_t at = output.find(kBegin); at != std::string::npos;
       at = output.find(kBegin, at + 1)) {
    const std::size_t end = output.find(kEnd, at);
    if (end == std::string::npos) break;
    sizes.push_back(end + kEnd.size() - at);
  }
  return sizes;
}

struct Figures {
  std::string mode;
  Size size;
  std::size_t first = 0, mean = 0, largest = 0, changes = 0;
  double processor_percent = 0;  // from the clock ticks of user and system time
  double scheduled_percent = 0;  // from the scheduler's nanoseconds
  bool ended = false;
};

// Runs the program in one terminal for `seconds` after a 2 s start.
Figures Measure(const Mode& mode, Size size, std::chrono::seconds seconds) {
  FakeTerminalOptions options;
  options.columns = size.columns;
  options.rows = size.rows;
  options.x_pixels = size.columns * 10;
  options.y_pixels = size.rows * 20;
  options.environment = mode.environment;
  options.answers = mode.answers;
  Figures figures{mode.name, size};
  FakeTerminal terminal(options);
  if (!terminal.Started()) return figures;
  std::this_thread::sleep_for(2s);
  const long before = ProcessorTicks(terminal.Pid());
  const long long ns_before = RunNanoseconds(terminal.Pid());
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(seconds);
  const long after = ProcessorTicks(terminal.Pid());
  const long long ns_after = RunNanoseconds(terminal.Pid());
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - from;
  terminal.SendKeys("x");
  const std::optional<int> status = terminal.WaitForStatus(10s);
  figures.ended = status && *status == 0;
  figures.processor_percent = 100.0 * static_cast<double>(after - before) /
                              static_cast<double>(sysconf(_SC_CLK_TCK)) / wall.count();
  figures.scheduled_percent =
      100.0 * static_cast<double>(ns_after - ns_before) / 1e9 / wall.count();
  const std::vector<std::size_t> frames = FrameSizes(terminal.Output());
  if (frames.empty()) return figures;
  figures.first = frames[0];
  std::size_t total = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    total += frames[i];
    figures.largest = std::max(figures.largest, frames[i]);
  }
  figures.changes = frames.size() - 1;
  figures.mean = figures.changes > 0 ? total / figures.changes : 0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::CommandLine line(argc, argv, "terminal-bench", kUsage);
  line.ExpectOperands(0, 1);
  const std::chrono::seconds seconds{line.Operands().empty() ? 10
                                                             : line.Number(0, "SECONDS", 1, 3600)};
  const std::string attributes = "\x1b[?62;22c";
  const std::vector<Mode> modes = {
      {"kitty", {"TERM=xterm-256color"}, {testing_support::kKittyOk, {}, {}, attributes}},
      {"sixel", {"TERM=xterm-256color"}, {{}, {}, {}, "\x1b[?62;4;22c"}},
      {"iTerm2", {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, {{}, {}, {}, attributes}},
      {"24-bit cells", {"TERM=xterm-256color", "COLORTERM=truecolor"}, {{}, {}, {}, attributes}},
      {"256-colour cells", {"TERM=xterm-256color"}, {{}, {}, {}, attributes}},
      {"16-colour cells", {"TERM=xterm-16color"}, {{}, {}, {}, attributes}},
      {"Linux console", {"TERM=linux"}, {}},
      {"8-colour cells", {"TERM=xterm"}, {{}, {}, {}, attributes}},
      {"Spaces, 24-bit",
       {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C"},
       {{}, {}, {}, attributes}},
      {"Spaces, 8 colours", {"TERM=xterm", "LANG=C"}, {{}, {}, {}, attributes}},
  };
  const Size sizes[] = {{80, 24}, {300, 100}};

  // Every run at once: each is measured by its own process's time.
  std::vector<Figures> figures(std::size(sizes) * modes.size());
  std::vector<std::thread> runs;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    for (std::size_t s = 0; s < std::size(sizes); ++s) {
      runs.emplace_back(
          [&, m, s] { figures[m * std::size(sizes) + s] = Measure(modes[m], sizes[s], seconds); });
    }
  }
  for (std::thread& run : runs) run.join();

  std::printf("Terminal, cells of 10 x 20 pixels, %lld s a run after a 2 s start, %ld cores\n",
              static_cast<long long>(seconds.count()), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-17s %-8s %12s %14s %14s %8s %11s %11s\n", "mode", "cells", "first frame",
              "change, mean", "change, most", "changes", "processor", "(scheduler)");
  bool over = false;
  for (const Figures& f : figures) {
    const std::string cells = std::to_string(f.size.columns) + "x" + std::to_string(f.size.rows);
    std::printf("%-17s %-8s %12zu %14zu %14zu %8zu %9.2f %% %9.3f %%%s\n", f.mode.c_str(),
                cells.c_str(), f.first, f.mean, f.largest, f.changes, f.processor_percent,
                f.scheduled_percent, f.ended ? "" : "  (did not end with 0)");
    over = over || f.largest > kMostChangeBytes || f.processor_percent > kMostProcessorPercent;
  }
  std::printf("goals: at most %zu bytes a lamp change, at most %.1f %% of a core%s\n",
              kMostChangeBytes, kMostProcessorPercent,
              over ? "; some figure is over its goal" : "");
  return 0;
}
