// The program on a terminal that takes its output slowly, or not at all for a
// while: whatever the link does, the run ends on time and the terminal is given
// back, with at most about one frame standing between the end and the restore,
// and nothing after the restore but, where the terminal was behind at the end,
// the echo of its answer to the last frame's question where the cursor is (the
// program could not wait for it); a terminal that a new program took over after
// the end is left to that program, and nothing of the run stays behind.
//
// The slow link is read for 70 s before the key; SLOW_LINK_SECONDS=N reads it
// for N seconds instead, for a quick run by hand. The cases take 10 s (a terminal
// that keeps up) to about 2 minutes (the slow link) each, mostly asleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paced_terminal.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::kFullSpeed;
using testing_support::PacedRead;
using testing_support::PacedTerminal;
using testing_support::PacedTerminalOptions;
using testing_support::ProgramEnd;

using Seconds = std::chrono::duration<double>;

constexpr std::string_view kFrameBegin = "\x1b[?2026h";
constexpr std::string_view kMainScreen = "\x1b[?1049l";
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kCursorHidden = "\x1b[?25l";

// What one frame in flight, and the restore behind it, may come to at 80 x 24.
constexpr std::size_t kOneFrame = 8 * 1024;

enum class End { kKey, kInterrupt };
enum class TakeOver { kNone, kForeground, kSettings };

struct LinkCase {
  const char* name;
  double rate;  // bytes a second read while the program runs, and after a key
  Seconds before_end;
  // A paused terminal: reading stops at `before_end`, the end comes this far
  // into the pause, which lasts `paused_after_end` more; then full speed.
  Seconds paused_before_end{0};
  Seconds paused_after_end{0};
  // The pause begins with a resize to 300 x 100, whose whole redraw is more than
  // the terminal holds: the output is blocked at the end.
  bool resized = false;
  End end = End::kKey;
  TakeOver take_over = TakeOver::kNone;  // done once the program has ended, in the pause
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.name;
}

Seconds SlowLinkSeconds() {
  const char* seconds = std::getenv("SLOW_LINK_SECONDS");
  return Seconds(seconds != nullptr && std::atof(seconds) > 0 ? std::atof(seconds) : 70);
}

// When the byte at `offset` was read.
Clock::time_point ReadAt(const std::vector<PacedRead>& reads, std::size_t offset) {
  std::size_t end = 0;
  for (const PacedRead& read : reads) {
    end += read.bytes.size();
    if (offset < end) return read.at;
  }
  return reads.empty() ? Clock::time_point{} : reads.back().at;
}

// When each frame began to be read.
std::vector<Clock::time_point> FrameTimes(const std::string& output,
                                          const std::vector<PacedRead>& reads) {
  std::vector<Clock::time_point> times;
  for (std::size_t at = output.find(kFrameBegin); at != std::string::npos;
       at = output.find(kFrameBegin, at + 1)) {
    times.push_back(ReadAt(reads, at + kFrameBegin.size() - 1));
  }
  return times;
}

// Where the restore that gives the terminal back ends, if one came at or after
// `from`: the main screen after the last switch to the alternate one, the cursor
// shown after it was last hidden.
std::optional<std::size_t> RestoreEnd(const std::string& output, std::size_t from) {
  const std::size_t main = output.rfind(kMainScreen);
  if (main == std::string::npos || main < from) return std::nullopt;
  const std::size_t alternate = output.rfind(kAlternateScreen);
  if (alternate != std::string::npos && alternate > main) return std::nullopt;
  const std::size_t shown = output.rfind(kCursorShown);
  const std::size_t hidden = output.rfind(kCursorHidden);
  if (shown == std::string::npos || (hidden != std::string::npos && hidden > shown)) {
    return std::nullopt;
  }
  return main + kMainScreen.size();
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

class SlowLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SlowLink, GivesTheTerminalBackWithAtMostOneFrameBeforeTheRestore) {
  const LinkCase& c = GetParam();
  PacedTerminalOptions options;
  options.rate = c.rate;
  PacedTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  const Clock::time_point start = terminal.StartTime();
  const bool paused = c.paused_before_end > Seconds(0);

  auto sleep_until = [](Clock::time_point at) { std::this_thread::sleep_until(at); };
  auto after = [](Clock::time_point at, Seconds seconds) {
    return at + std::chrono::duration_cast<Clock::duration>(seconds);
  };
  sleep_until(after(start, c.before_end));
  if (paused) {
    terminal.SetRate(0);
    if (c.resized) terminal.Resize(300, 100);
    std::this_thread::sleep_for(c.paused_before_end);
  }
  const std::size_t read_at_end = terminal.BytesRead();
  const Clock::time_point ended_at = Clock::now();
  if (c.end == End::kKey) {
    terminal.SendKeys("q");
  } else {
    terminal.SignalProgram(SIGINT);
  }

  // The run ends on time, whatever the terminal has taken.
  const std::optional<ProgramEnd> end = terminal.WaitForEnd(10s);
  ASSERT_TRUE(end) << "still running 10 s after the end was asked for";
  EXPECT_TRUE(WIFEXITED(end->status)) << "status " << end->status;
  EXPECT_EQ(WEXITSTATUS(end->status), c.end == End::kKey ? 0 : 255);
  const Seconds took = end->at - ended_at;
  // A key is taken once the lamp's pause has run out (800 ms); a signal at once.
  EXPECT_LT(took, c.end == End::kKey ? 2s : 1s) << "the end waited on the terminal";

  termios expected = terminal.SettingsBefore();
  Clock::time_point resumed = Clock::now();
  if (paused) {
    sleep_until(after(ended_at, c.paused_after_end));
    if (c.take_over == TakeOver::kForeground) {
      ASSERT_TRUE(terminal.TakeForeground());
    } else if (c.take_over == TakeOver::kSettings) {
      expected = terminal.ChangeSettings();
    }
    resumed = Clock::now();
    terminal.SetRate(kFullSpeed);
  }

  std::optional<std::size_t> restore;
  if (c.take_over == TakeOver::kNone) {
    // What was in flight at the end, then the restore; on a slow link no more
    // than one small frame's bytes before it.
    const Seconds limit = paused || c.rate < 0 ? Seconds(10) : Seconds(kOneFrame / c.rate + 10);
    terminal.WaitForOutput(
        [&](const std::string& output) {
          return RestoreEnd(output, read_at_end) ||
                 (!c.resized && output.size() > read_at_end + kOneFrame);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    restore = RestoreEnd(terminal.Output(), read_at_end);
    EXPECT_TRUE(restore) << "no restore within " << kOneFrame << " bytes or " << limit.count()
                         << " s of the end";
  }
  // Nothing follows the restore but the interrupt's own "^C" line; a terminal
  // taken over gets none.
  std::this_thread::sleep_for(c.take_over == TakeOver::kNone ? 3s : 5s);
  const std::string output = terminal.Output();
  const std::vector<PacedRead> reads = terminal.Reads();
  if (restore) {
    const std::string between = output.substr(read_at_end, *restore - read_at_end);
    EXPECT_LE(Count(between, kFrameBegin), 1u) << "frames begun after the end, before the restore";
    if (!c.resized) {
      EXPECT_LE(between.size(), kOneFrame) << "bytes read between the end and the restore";
    }
    std::string rest = output.substr(*restore);
    std::erase(rest, '\r');
    if (c.end == End::kInterrupt && rest.starts_with("^C\n")) rest.erase(0, 3);
    // A terminal that was not reading at the end answers the last frame's
    // cursor question after the run, when the line's own echo is on again:
    // that answer, echoed, and nothing else. One that keeps up was waited for.
    const bool behind_at_end = paused || c.rate > 0;
    static const std::regex kEchoedReport(R"(\^\[\[[0-9]+;[0-9]+R)");
    EXPECT_TRUE(rest.empty() || (behind_at_end && std::regex_match(rest, kEchoedReport)))
        << "after the restore: " << Printable(rest.substr(0, 200));
  } else if (c.take_over != TakeOver::kNone) {
    EXPECT_EQ(output.find(kMainScreen, read_at_end), std::string::npos)
        << "the restore came after a new program took the terminal";
  }

  // Nothing of the run is left once the terminal took what it was given.
  std::vector<pid_t> left = terminal.LeftRunning();
  for (const auto give_up = Clock::now() + 5s; !left.empty() && Clock::now() < give_up;) {
    std::this_thread::sleep_for(50ms);
    left = terminal.LeftRunning();
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run still there, the first "
                            << left.front();
  EXPECT_TRUE(testing_support::SameSettings(terminal.Settings(), expected));

  // Figures: what was read, when, and the frames of each stretch.
  const std::vector<Clock::time_point> frames = FrameTimes(output, reads);
  const Seconds stretch = Clock::now() - start > 40s ? Seconds(10) : Seconds(2);
  std::map<int, int> per_stretch;
  for (const Clock::time_point at : frames) ++per_stretch[static_cast<int>((at - start) / stretch)];
  std::cout << "[ figures  ] " << c.name << ": " << output.size() << " bytes read in all, "
            << frames.size() << " frames, " << terminal.PositionRequests()
            << " position reports asked; the end " << Seconds(took).count() * 1000
            << " ms after it was asked for";
  if (restore) {
    std::cout << "; " << *restore - read_at_end << " bytes read between the end and the restore, "
              << Seconds(ReadAt(reads, *restore - 1) - ended_at).count()
              << " s from the end to the restore ("
              << Seconds(ReadAt(reads, *restore - 1) - resumed).count()
              << " s after reading resumed)";
  } else {
    std::cout << "; " << output.size() - read_at_end << " bytes read after the end"
              << (c.take_over == TakeOver::kNone ? ", with no restore" : "");
  }
  std::cout << "\n[ figures  ] frames a " << stretch.count() << " s stretch from the start:";
  for (const auto& [index, count] : per_stretch) std::cout << ' ' << index << ':' << count;
  std::cout << '\n';

  if (c.rate < 0 && !paused) {
    // A terminal that keeps up sees every lamp change as it comes, one each 800 ms.
    const auto in_window = std::count_if(frames.begin(), frames.end(), [&](Clock::time_point at) {
      return at >= start + 3s && at < start + 8s;
    });
    EXPECT_NEAR(in_window, 6, 1) << "frames between 3 s and 8 s";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, SlowLink,
    ::testing::Values(
        // The link of a slow remote session: 240 bytes a second, a key after 70 s.
        LinkCase{"SlowLink", 240, SlowLinkSeconds()}, LinkCase{"KeepingUp", kFullSpeed, 9s},
        // A terminal that stops reading (its emulator stopped, a flow-control
        // pause), interrupted after 30 s, long enough for a program that writes
        // every lamp change to fill what the terminal holds.
        LinkCase{"Paused", kFullSpeed, 3s, 30s, 10s, false, End::kInterrupt},
        // Paused in the middle of a redraw larger than the terminal holds: the
        // restore can only be written once it reads again.
        LinkCase{"PausedMidRedraw", kFullSpeed, 3s, 5s, 5s, true, End::kInterrupt},
        // The same, but before the terminal reads again the shell has put a new
        // program in the foreground, or a new program has changed the settings.
        LinkCase{"PausedMidRedrawThenForegroundTaken", kFullSpeed, 3s, 5s, 5s, true,
                 End::kInterrupt, TakeOver::kForeground},
        LinkCase{"PausedMidRedrawThenSettingsChanged", kFullSpeed, 3s, 5s, 5s, true,
                 End::kInterrupt, TakeOver::kSettings}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
