// The program in a terminal, end to end: run in tmux panes with no display, looked
// at through tmux's capture of the pane, keyed and signalled from outside, and the
// terminal checked after every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_terminal.h"
#include "tests/support/tmux_pane.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Cell;
using testing_support::CellColour;
using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;
using testing_support::PaneOptions;
using testing_support::TmuxPane;

constexpr int kBlack = 0, kGreen = 2, kRed = 4, kLightGray = 7, kDarkGray = 8, kYellow = 14;
constexpr int kLitColour[3] = {kRed, kYellow, kGreen};
constexpr int kLampY[3] = {70, 180, 290};

// The housing, in cells: the box of the cells that show dark grey.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

bool Shows(const Cell& cell, int colour) {
  const std::vector<int> colours = testing_support::VisibleColours(cell);
  return std::find(colours.begin(), colours.end(), colour) != colours.end();
}

struct Look {
  std::vector<std::vector<Cell>> cells;
  std::optional<Box> housing;
  int lit = -1;  // the lamp whose centre shows its lit colour, -1 none
  bool others_dark = false;

  explicit Look(const std::string& capture) : cells(testing_support::ParseCapture(capture)) {
    for (int y = 0; y < static_cast<int>(cells.size()); ++y) {
      for (int x = 0; x < static_cast<int>(cells[y].size()); ++x) {
        if (!Shows(cells[y][x], kDarkGray)) continue;
        if (!housing) housing = Box{x, y, x, y};
        housing->left = std::min(housing->left, x);
        housing->right = std::max(housing->right, x);
        housing->top = std::min(housing->top, y);
        housing->bottom = std::max(housing->bottom, y);
      }
    }
    if (!housing) return;
    int dark = 0;
    for (int lamp = 0; lamp < 3; ++lamp) {
      const std::vector<int> colours = testing_support::VisibleColours(Centre(lamp));
      auto all = [&](int colour) {
        return std::all_of(colours.begin(), colours.end(), [&](int c) { return c == colour; });
      };
      if (all(kLitColour[lamp])) lit = lamp;
      if (all(kBlack)) ++dark;
    }
    others_dark = lit >= 0 && dark == 2;
  }

  // The cell at a lamp's centre, placed by the housing (x 203 to 358, y 7 to 353).
  const Cell& Centre(int lamp) const {
    static const Cell kNone{};
    const int x = housing->left + (282 - 203) * housing->Width() / 156;
    const int y = housing->top + (kLampY[lamp] - 7) * housing->Height() / 347;
    if (y >= static_cast<int>(cells.size()) || x >= static_cast<int>(cells[y].size())) return kNone;
    return cells[y][x];
  }
};

// Waits for a picture with exactly one lamp lit and the others dark.
std::optional<Look> WaitForPicture(const TmuxPane& pane, int not_lit = -1) {
  std::optional<Look> look;
  TmuxPane::WaitUntil([&] {
    look.emplace(pane.Capture());
    return look->others_dark && look->lit != not_lit;
  });
  if (!look || !look->others_dark || look->lit == not_lit) return std::nullopt;
  return look;
}

// The terminal as it was: same settings, main screen, cursor shown, and on the
// main screen only `message` (unless nullptr: whatever the shell said).
void ExpectRestored(const TmuxPane& pane, const char* message) {
  EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
  EXPECT_FALSE(pane.SettingsBefore().empty());
  EXPECT_EQ(pane.Display("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
  if (message == nullptr) return;
  // The main screen's text, without the blanks that end its lines.
  std::string text;
  std::istringstream lines(pane.Capture(false));
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(text, message);
}

class TerminalHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  }
};

// The frames the program wrote: each is one synchronised update.
std::vector<std::string> Frames(const std::string& output) {
  const std::string begin = "\x1b[?2026h";
  std::vector<std::string> frames;
  for (std::size_t at = output.find(begin); at != std::string::npos;) {
    const std::size_t next = output.find(begin, at + 1);
    frames.push_back(output.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return frames;
}

struct PictureCase {
  const char* name;
  int columns, rows;
  std::vector<std::string> environment;
  CellColour::Kind colours;
  bool ascii = false;  // only ASCII characters
  // Backgrounds of the 8 dark colours only: the housing is drawn in its ink.
  bool dark_backgrounds = false;
  // Erase leaves the terminal's default background: black is written around.
  bool black_written = false;
  // The rim is thinner than a half block: the console's characters lose it.
  bool rim = true;
};

// The parameters of every colour sequence in `output`.
std::vector<std::vector<int>> SgrParameters(const std::string& output) {
  std::vector<std::vector<int>> all;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < output.size() &&
           (std::isdigit(static_cast<unsigned char>(output[end])) || output[end] == ';')) {
      ++end;
    }
    if (end >= output.size() || output[end] != 'm') continue;
    std::vector<int> parameters;
    std::stringstream numbers(output.substr(at + 2, end - at - 2));
    for (std::string number; std::getline(numbers, number, ';');) {
      parameters.push_back(number.empty() ? 0 : std::stoi(number));
    }
    all.push_back(parameters);
  }
  return all;
}

// Whether a colour sequence's parameters are all of the kind the terminal takes.
bool SgrFits(const std::vector<int>& p, CellColour::Kind kind, bool dark_backgrounds) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) continue;
    if ((n == 38 || n == 48) && i + 1 < p.size()) {
      const bool indexed = p[i + 1] == 5 && kind == CellColour::Kind::kIndexed256;
      const bool direct = p[i + 1] == 2 && kind == CellColour::Kind::kDirect;
      if (!indexed && !direct) return false;
      i += indexed ? 2 : 4;
      continue;
    }
    // With dark backgrounds only, bright ink is bold.
    const bool basic =
        (n >= 30 && n <= 37) || (n >= 40 && n <= 47) ||
        (dark_backgrounds ? n == 1 || n == 22 : (n >= 90 && n <= 97) || (n >= 100 && n <= 107));
    if (!basic || kind != CellColour::Kind::kIndexed16) return false;
  }
  return true;
}

void PrintTo(const PictureCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalPicture : public TerminalHostTest,
                        public ::testing::WithParamInterface<PictureCase> {};

TEST_P(TerminalPicture, ShowsTheHousingAndTheLitLampInTheirColours) {
  const PictureCase& c = GetParam();
  TmuxPane pane({c.columns, c.rows, c.environment, true});
  const std::optional<Look> first = WaitForPicture(pane);
  ASSERT_TRUE(first) << pane.Capture();
  EXPECT_EQ(pane.Display("#{alternate_on}"), "1");
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "0");

  // The housing keeps its shape (156 x 347 pixels, cells twice as high as wide)
  // and its share of the height (347 of 480 rows).
  const Box& housing = *first->housing;
  const double shape = housing.Width() / (2.0 * housing.Height());
  EXPECT_NEAR(shape, 156.0 / 347.0, 0.07) << housing.Width() << " x " << housing.Height();
  EXPECT_NEAR(housing.Height(), c.rows * 347.0 / 480.0, 2.0);

  // Every colour anywhere is one of the picture's, not a blend of two snapped to
  // another, sent the way this terminal takes; black around the picture.
  bool light_gray = false;
  bool gray_ink = false;
  for (int y = 0; y < static_cast<int>(first->cells.size()); ++y) {
    for (int x = 0; x < static_cast<int>(first->cells[y].size()); ++x) {
      const Cell& cell = first->cells[y][x];
      const bool inside =
          y >= housing.top && y <= housing.bottom && x >= housing.left && x <= housing.right;
      EXPECT_EQ(cell.bg.kind, c.colours) << "row " << y << " column " << x;
      for (const int colour : testing_support::VisibleColours(cell)) {
        EXPECT_TRUE(colour == kBlack || (inside && (colour == kDarkGray || colour == kLightGray ||
                                                    colour == kLitColour[first->lit])))
            << "colour " << colour << " at row " << y << " column " << x;
      }
      if (c.dark_backgrounds) {
        EXPECT_LT(cell.bg.value, 8u) << "row " << y << " column " << x;
        gray_ink = gray_ink || (cell.text == "\u2588" && cell.fg.value == 8);
      }
      light_gray = light_gray || Shows(cell, kLightGray);
      if (c.ascii) {
        EXPECT_EQ(cell.text.size(), 1u) << "row " << y << " column " << x;
      }
    }
  }
  if (c.rim) {
    EXPECT_TRUE(light_gray) << "no rim shows";
  }
  if (c.dark_backgrounds) {
    EXPECT_TRUE(gray_ink) << "no housing in full blocks of dark grey";
  }
  for (const std::vector<int>& sgr : SgrParameters(pane.Recorded())) {
    EXPECT_TRUE(SgrFits(sgr, c.colours, c.dark_backgrounds))
        << ::testing::PrintToString(sgr) << " sent";
  }
  // Each row's side columns are written, not erased.
  const std::string head = Frames(pane.Recorded()).at(0);
  for (int row = 1; row <= c.rows; ++row) {
    const std::string written = "\x1b[" + std::to_string(row) + ";1H ";
    EXPECT_EQ(head.find(written) != std::string::npos, c.black_written) << "row " << row;
  }

  // The lamps change over time.
  const std::optional<Look> later = WaitForPicture(pane, first->lit);
  ASSERT_TRUE(later) << "the lamp stayed " << first->lit;

  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  ExpectRestored(pane, "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPicture,
    ::testing::Values(
        // In tmux, 24-bit colour whatever tmux's own terminal is; its terminfo
        // entry has no bce.
        PictureCase{"Truecolor80x24",
                    80,
                    24,
                    {"LANG=C.UTF-8"},
                    CellColour::Kind::kDirect,
                    false,
                    false,
                    true},
        PictureCase{"Truecolor200x60",
                    200,
                    60,
                    {"LANG=C.UTF-8"},
                    CellColour::Kind::kDirect,
                    false,
                    false,
                    true},
        // At this size a cell at the lamp's edge covers red, its rim and the
        // housing, whose blend is nearest a colour the picture does not have.
        PictureCase{"Truecolor120x40",
                    120,
                    40,
                    {"LANG=C.UTF-8"},
                    CellColour::Kind::kDirect,
                    false,
                    false,
                    true},
        PictureCase{"Colours256",
                    120,
                    40,
                    {"LANG=C.UTF-8", "-u TMUX", "TERM=xterm-256color"},
                    CellColour::Kind::kIndexed256},
        // Terminals that say 16 colours or fewer get the 16 basic sequences only.
        PictureCase{"Colours16",
                    120,
                    40,
                    {"LANG=C.UTF-8", "-u TMUX", "TERM=xterm-16color"},
                    CellColour::Kind::kIndexed16},
        PictureCase{"Xterm",
                    80,
                    24,
                    {"LANG=C.UTF-8", "-u TMUX", "TERM=xterm"},
                    CellColour::Kind::kIndexed16},
        // The console: no bright backgrounds.
        PictureCase{"Console",
                    80,
                    24,
                    {"LANG=C.UTF-8", "-u TMUX", "TERM=linux"},
                    CellColour::Kind::kIndexed16,
                    false,
                    true,
                    false,
                    false},
        // GNU screen does not erase with the background colour. (Its plain
        // entry says 8 colours, which the 8-colour cases cover.)
        PictureCase{"Screen",
                    80,
                    24,
                    {"LANG=C.UTF-8", "-u TMUX", "TERM=screen-16color"},
                    CellColour::Kind::kIndexed16,
                    false,
                    false,
                    true},
        // A terminal that is not UTF-8 gets ASCII characters on coloured cells.
        PictureCase{"Ascii",
                    80,
                    24,
                    {"LANG=C", "-u LC_ALL", "-u LC_CTYPE"},
                    CellColour::Kind::kDirect,
                    true,
                    false,
                    true}),
    [](const auto& test) { return std::string(test.param.name); });

struct EndCase {
  const char* name;
  const char* keys;  // sent with send-keys, or
  int signal;        // sent to the program
  int status;
  const char* message;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalEnds : public TerminalHostTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalEnds, RestoreTheTerminal) {
  const EndCase& c = GetParam();
  TmuxPane pane({80, 24, {"LANG=C.UTF-8"}});
  ASSERT_TRUE(WaitForPicture(pane)) << pane.Capture();
  if (c.keys != nullptr) pane.SendKeys(c.keys);
  if (c.signal != 0) pane.Signal(c.signal);
  EXPECT_EQ(pane.WaitForStatus(), c.status);
  ExpectRestored(pane, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalEnds,
    ::testing::Values(EndCase{"Key", "q", 0, 0, ""},
                      // Ctrl+C is an ordinary keystroke in raw mode.
                      EndCase{"CtrlC", "C-c", 0, 0, ""},
                      // Esc alone, once no sequence follows it.
                      EndCase{"Escape", "Escape", 0, 0, ""}, EndCase{"CursorKey", "Up", 0, 0, ""},
                      EndCase{"FunctionKey", "F12", 0, 0, ""},
                      // A character that no US key types, as UTF-8; a lone byte that
                      // could start UTF-8 once no more bytes came.
                      EndCase{"NonAsciiCharacter", "-H c3 a9", 0, 0, ""},
                      EndCase{"Latin1Byte", "-H e9", 0, 0, ""},
                      // The interrupt signal from outside: "^C" after the restore.
                      EndCase{"Interrupt", nullptr, SIGINT, 255, "^C"},
                      // Terminate and hang-up end the process by that signal; the
                      // words are the waiting shell's report of it.
                      EndCase{"Terminate", nullptr, SIGTERM, 128 + SIGTERM, "Terminated"},
                      EndCase{"HangUp", nullptr, SIGHUP, 128 + SIGHUP, "Hangup"},
                      // Every other signal that would end the process puts the
                      // terminal back first, then ends it by that signal.
                      EndCase{"Quit", nullptr, SIGQUIT, 128 + SIGQUIT, nullptr},
                      EndCase{"User1", nullptr, SIGUSR1, 128 + SIGUSR1, nullptr},
                      EndCase{"User2", nullptr, SIGUSR2, 128 + SIGUSR2, nullptr},
                      EndCase{"Alarm", nullptr, SIGALRM, 128 + SIGALRM, nullptr},
                      EndCase{"BrokenPipe", nullptr, SIGPIPE, 128 + SIGPIPE, nullptr},
                      EndCase{"ProcessorLimit", nullptr, SIGXCPU, 128 + SIGXCPU, nullptr},
                      EndCase{"FileSizeLimit", nullptr, SIGXFSZ, 128 + SIGXFSZ, nullptr},
                      EndCase{"VirtualAlarm", nullptr, SIGVTALRM, 128 + SIGVTALRM, nullptr},
                      EndCase{"ProfilingAlarm", nullptr, SIGPROF, 128 + SIGPROF, nullptr},
                      // A fault ends the process in its handler, which restores too.
                      EndCase{"Abort", nullptr, SIGABRT, 128 + SIGABRT, nullptr},
                      EndCase{"BadAccess", nullptr, SIGSEGV, 128 + SIGSEGV, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// A resize is redrawn at once, not only with the next lamp change: a resize made
// early in a pause must show the new size with that pause's lamp. The pause began
// after the last look that still showed the lamp before it, so a resize made
// within 300 ms of that look leaves the program at least 500 ms before the next
// change. Where the test itself was slower than that (a busy machine), its resize
// would tell nothing: it waits for the next change, and the log says so.
TEST_F(TerminalHostTest, RedrawsForTheNewSizeAtOnceAfterAResize) {
  using Clock = std::chrono::steady_clock;
  TmuxPane pane({80, 24, {"LANG=C.UTF-8"}});
  std::optional<Look> before = WaitForPicture(pane);
  ASSERT_TRUE(before) << pane.Capture();
  for (int pause = 0;; ++pause) {
    ASSERT_LT(pause, 10) << "the test never caught the start of a pause";
    const int lit = before->lit;
    std::optional<Clock::time_point> still_before;  // none: the change came before any look
    std::optional<Look> look;
    TmuxPane::WaitUntil([&] {
      const Clock::time_point at = Clock::now();
      look.emplace(pane.Capture());
      if (look->others_dark && look->lit == lit) still_before = at;
      return look->others_dark && look->lit != lit;
    });
    ASSERT_TRUE(look->others_dark && look->lit != lit) << pane.Capture();
    before = look;
    pane.Resize(200, 60);
    const auto late =
        still_before
            ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *still_before)
            : std::chrono::milliseconds::max();
    if (late < 300ms) break;
    std::cout << "[ retried  ] the test's own resize came " << late.count()
              << " ms after its last look at the lamp before, too late in the pause to tell "
                 "anything; not judged, the test waits for the next change\n";
    pane.Resize(80, 24);
    before = WaitForPicture(pane);
    ASSERT_TRUE(before) << pane.Capture();
  }
  std::optional<Look> after;
  TmuxPane::WaitUntil([&] {
    after.emplace(pane.Capture());
    return after->housing && after->housing->Height() > 40 && after->others_dark;
  });
  ASSERT_TRUE(after->housing && after->housing->Height() > 40) << pane.Capture();
  EXPECT_EQ(after->lit, before->lit) << "the new size showed only with the next lamp change";
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  ExpectRestored(pane, "");
}

TEST_F(TerminalHostTest, ShowsANoteWhenTooSmallAndThePictureWhenEnlarged) {
  TmuxPane pane({30, 8, {"LANG=C.UTF-8"}});
  EXPECT_TRUE(TmuxPane::WaitUntil([&] {
    return pane.Capture(false).find("Enlarge the terminal") != std::string::npos;
  })) << pane.Capture(false);
  pane.Resize(80, 24);
  EXPECT_TRUE(WaitForPicture(pane)) << pane.Capture();
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  ExpectRestored(pane, "");
}

constexpr char kNotInitialised[] = "BGI Error: Graphics not initialized (use InitGraph)";

// Without a display and without a terminal on both standard input and output,
// no screen can be shown: the not-initialised end, and nothing sent for a terminal.
TEST_F(TerminalHostTest, WithoutATerminalThereIsNoGraphics) {
  const std::string command = std::string("cd '") + TRAFFIC_SIGNAL_DIRECTORY +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + TRAFFIC_SIGNAL_PROGRAM +
                              "' </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(output, std::string(kNotInitialised) + "\n");
}

TEST_F(TerminalHostTest, ADumbTerminalIsNotUsed) {
  TmuxPane pane({80, 24, {"TERM=dumb"}});
  EXPECT_EQ(pane.WaitForStatus(), 1);
  ExpectRestored(pane, kNotInitialised);
}

class TerminalOutput : public TerminalHostTest,
                       public ::testing::WithParamInterface<std::pair<int, int>> {};

// The processor time the process has had so far, from /proc.
std::chrono::milliseconds ProcessorTime(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);  // user and system time
  }
  return std::chrono::milliseconds{ticks * 1000 / sysconf(_SC_CLK_TCK)};
}

TEST_P(TerminalOutput, SendsOnlyTheCellsThatChangedOncePerLampChange) {
  const auto [columns, rows] = GetParam();
  const auto start = std::chrono::steady_clock::now();
  TmuxPane pane({columns, rows, {"LANG=C.UTF-8"}, true});
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return Frames(pane.Recorded()).size() >= 2; }));
  const std::string pid = pane.Note("pid");
  const std::chrono::milliseconds head_time = ProcessorTime(pid);
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return Frames(pane.Recorded()).size() >= 7; }));
  const std::chrono::milliseconds changes_time = ProcessorTime(pid) - head_time;
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::vector<std::string> frames = Frames(pane.Recorded());

  // The head, then one frame a lamp change: a change is at most one frame per
  // 800 ms tick, with none in between.
  EXPECT_LE(frames.size(), 2 + static_cast<std::size_t>(elapsed / 800ms)) << frames.size();
  std::size_t changes = 0;
  std::size_t largest = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    changes += frames[i].size();
    largest = std::max(largest, frames[i].size());
  }
  const std::size_t mean = changes / (frames.size() - 1);
  std::cout << columns << " x " << rows << ": first frame " << frames[0].size()
            << " bytes; lamp changes " << mean << " bytes on average, " << largest
            << " at most, over " << frames.size() - 1 << " changes; processor time "
            << changes_time.count() << " ms over the 5 changes after the first\n";
  RecordProperty("first_frame_bytes", static_cast<int>(frames[0].size()));
  RecordProperty("lamp_change_bytes", static_cast<int>(mean));
  RecordProperty("lamp_changes_processor_ms", static_cast<int>(changes_time.count()));
  // A lamp change sends the cells of two lamps, not their rows.
  EXPECT_LE(largest, 8u * 1024) << "bytes in one lamp change";
  EXPECT_LT(largest, frames[0].size() / 3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalOutput,
                         ::testing::Values(std::pair{80, 24}, std::pair{200, 60},
                                           std::pair{300, 100}),
                         [](const auto& test) {
                           return std::to_string(test.param.first) + "x" +
                                  std::to_string(test.param.second);
                         });

struct ImageCase {
  const char* name;
  std::vector<std::string> environment;
  const char* marker;  // the sequence that begins an image, or nullptr for none
};

void PrintTo(const ImageCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalImages : public TerminalHostTest, public ::testing::WithParamInterface<ImageCase> {};

// tmux shows none of these images; what is checked is what was sent. tmux
// answers the program's queries itself, as a terminal that shows no kitty or
// sixel images, whatever the environment says.
TEST_P(TerminalImages, FollowWhatTheTerminalAnswers) {
  const ImageCase& c = GetParam();
  TmuxPane pane({80, 24, c.environment, true});
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return Frames(pane.Recorded()).size() >= 2; }));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForStatus(), 0);
  const std::vector<std::string> frames = Frames(pane.Recorded());
  for (const std::string& frame : frames) {
    if (c.marker == nullptr) {
      EXPECT_EQ(frame.find("\x1b_G"), std::string::npos);
      EXPECT_EQ(frame.find("\x1bP"), std::string::npos);
      EXPECT_EQ(frame.find("\x1b]1337"), std::string::npos);
    } else {
      EXPECT_NE(frame.find(c.marker), std::string::npos);
    }
  }
  ExpectRestored(pane, "");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalImages,
    ::testing::Values(
        ImageCase{"KittyNamedOnly", {"LANG=C.UTF-8", "-u TMUX", "TERM=xterm-kitty"}, nullptr},
        // The environment names iTerm2, yet the terminal answering names itself
        // (tmux, as the program sees it here): no iTerm2 images.
        ImageCase{"Iterm2NamedByTheEnvironmentOnly",
                  {"LANG=C.UTF-8", "-u TMUX", "TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"},
                  nullptr},
        ImageCase{"SixelNamedOnly", {"LANG=C.UTF-8", "-u TMUX", "TERM=foot"}, nullptr},
        // Inside tmux, which would drop them, images are never sent.
        ImageCase{"KittyInsideTmux", {"LANG=C.UTF-8", "TERM=xterm-kitty"}, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// What the outside world can do to a run in a terminal, and what must come of it.
struct FaultCase {
  const char* name;
  PaneOptions options;
  // Done once the program has started; checks what it can on the way.
  std::function<void(const TmuxPane&)> fault;
  // The statuses it may end with; the terminal is put back whichever it is.
  std::vector<int> statuses;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalFaults : public TerminalHostTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TerminalFaults, EndWithTheTerminalPutBack) {
  const FaultCase& c = GetParam();
  TmuxPane pane(c.options);
  c.fault(pane);
  const std::optional<int> status = pane.WaitForStatus();
  ASSERT_TRUE(status);
  EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), *status), c.statuses.end())
      << "status " << *status;
  ExpectRestored(pane, nullptr);
}

bool AlternateScreen(const TmuxPane& pane, bool on) {
  return TmuxPane::WaitUntil([&] { return pane.Display("#{alternate_on}") == (on ? "1" : "0"); },
                             10s);
}

// The stop signal from outside, twice: the terminal is the shell's while the
// program is stopped; `fg` gives it back to the program, which takes raw input
// and the alternate screen again and redraws, ready to be stopped again.
void StopAndContinue(const TmuxPane& pane) {
  ASSERT_TRUE(WaitForPicture(pane)) << pane.Capture();
  for (const std::string round : {"1", "2"}) {
    SCOPED_TRACE("stop " + round);
    pane.Signal(SIGTSTP);
    ASSERT_TRUE(TmuxPane::WaitUntil([&] { return !pane.Note("stopped" + round).empty(); }));
    EXPECT_EQ(pane.Note("stopped" + round), pane.SettingsBefore())
        << "raw input left on while stopped";
    EXPECT_EQ(pane.Display("#{alternate_on}"), "0");
    EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
    pane.Touch("go" + round);
    ASSERT_TRUE(AlternateScreen(pane, true));
    ASSERT_TRUE(WaitForPicture(pane)) << pane.Capture();
    EXPECT_EQ(pane.Display("#{cursor_flag}"), "0");
  }
  pane.SendKeys("q");  // raw input again: no Enter needed
}

// Keys typed in the same pause as the one that ends the run stay for the shell.
void TypeAhead(const TmuxPane& pane) {
  ASSERT_TRUE(WaitForPicture(pane)) << pane.Capture();
  pane.SendKeys("-l 'qtyped ahead'");
  ASSERT_TRUE(AlternateScreen(pane, false));
  pane.SendKeys("Enter");
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return !pane.Note("rest").empty(); }, 10s));
  EXPECT_EQ(pane.Note("rest"), "typed ahead");
}

// However large the terminal says it is, the picture's memory stays bounded.
void HugeTerminal(const TmuxPane& pane) {
  ASSERT_TRUE(AlternateScreen(pane, true));
  std::this_thread::sleep_for(1s);  // a lamp change or so
  std::ifstream status("/proc/" + pane.Note("pid") + "/status");
  long peak_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
  }
  EXPECT_GT(peak_kib, 0);
  std::cout << "[ figures  ] peak resident size in a 65535 x 65535 terminal: " << peak_kib
            << " KiB\n";
#ifndef TRAFFIC_SIGNAL_PROGRAM_SANITIZED  // whose own memory grows with what was freed
  EXPECT_LT(peak_kib, 64 * 1024) << "peak memory in KiB";
#endif
  pane.SendKeys("q");
}

// An address-space limit breaks the sanitizers' own shadow memory.
#ifndef TRAFFIC_SIGNAL_PROGRAM_SANITIZED
#define TRAFFIC_SIGNAL_LIMITS_MEMORY 1
// With little memory the run either goes as usual or ends with a message (or,
// with less still, the loader cannot map its libraries and nothing runs: 127); the
// terminal comes back either way.
void LittleMemory(const TmuxPane& pane) {
  std::this_thread::sleep_for(1500ms);
  pane.SendKeys("q");
}
#endif

// The picture as usual, then a key.
void ShowThenKey(const TmuxPane& pane) {
  ASSERT_TRUE(WaitForPicture(pane)) << pane.Capture();
  pane.SendKeys("q");
}

PaneOptions Options(std::string before, std::string after = "", bool job_control = false) {
  PaneOptions options{80, 24, {"LANG=C.UTF-8"}};
  options.before = std::move(before);
  options.after = std::move(after);
  options.job_control = job_control;
  return options;
}

std::vector<FaultCase> Faults() {
  std::vector<FaultCase> cases = {
      {"StopAndContinueTwice",
       Options("",
               // Not a loop: bash breaks out of one when a job in it stops.
               "stty -g > $PANE_DIR/stopped1\n"
               "while [ ! -e $PANE_DIR/go1 ]; do sleep 0.05; done\n"
               "fg >/dev/null\n"
               "stty -g > $PANE_DIR/stopped2\n"
               "while [ ! -e $PANE_DIR/go2 ]; do sleep 0.05; done\n"
               "fg >/dev/null; status=$?",
               true),
       StopAndContinue,
       {0}},
      {"TypeAhead",
       Options("", "IFS= read -r line; printf %s \"$line\" > $PANE_DIR/rest"),
       TypeAhead,
       {0}},
      {"HugeTerminal", Options("stty rows 65535 cols 65535"), HugeTerminal, {0}},
  };
  // Far below what terminfo's reader alone needs: the host's deep work has a
  // stack of its own. Not lower: the environment's strings share the same stack
  // with the loader's own work before the program's first instruction (with 6 KB
  // of environment, 20 KiB fails there in 16 runs of 40, 16 KiB in 39).
  for (const char* kib : {"64", "32"}) {
    cases.push_back({"SmallStack", Options(std::string("ulimit -s ") + kib), ShowThenKey, {0}});
  }
#ifdef TRAFFIC_SIGNAL_LIMITS_MEMORY
  for (const char* kib : {"28000", "30000", "34000"}) {
    cases.push_back(
        {"MemoryLimit", Options(std::string("ulimit -v ") + kib), LittleMemory, {0, 1, 127}});
  }
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outside, TerminalFaults, ::testing::ValuesIn(Faults()),
                         [](const auto& test) {
                           return std::string(test.param.name) + std::to_string(test.index);
                         });

// A terminal that belongs to another user, as after su or runuser: the program,
// run as nobody, may not open the device anew, and uses the descriptors it was
// given. The picture shows, a key ends the run and the terminal comes back; the
// output it shares with the shell is left blocking, as the shell had it.
TEST(TerminalOfAnotherUser, IsUsedAsGiven) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody";
  FakeTerminalOptions options;
  options.environment = {"TERM=xterm-256color"};
  options.answers.device_attributes = "\x1b[?1;2c";
  // The shell shares the program's output; after the program it says how it
  // finds that output's flags.
  options.command = {"/usr/bin/setpriv",
                     "--reuid=" + std::to_string(nobody->pw_uid),
                     "--regid=" + std::to_string(nobody->pw_gid),
                     "--clear-groups",
                     "/bin/sh",
                     "-c",
                     "\"$0\"; s=$?; grep flags /proc/$$/fdinfo/1; exit $s",
                     TRAFFIC_SIGNAL_PROGRAM};
  FakeTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  const bool shown = terminal.WaitForOutput(
      [](const std::string& out) { return out.find("\x1b[?2026l") != std::string::npos; }, 10s);
  terminal.SendKeys("q");
  const std::optional<int> status = terminal.WaitForStatus(10s);
  ASSERT_TRUE(status) << "still running 10 s after the key";
  const std::string output = terminal.Output();
  if (WIFEXITED(*status) && WEXITSTATUS(*status) >= 126) {
    GTEST_SKIP() << "nobody cannot run the program where it was built: " << output;
  }
  ASSERT_TRUE(shown) << output;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(terminal.SettingsRestored());
  const std::size_t main_screen = output.rfind("\x1b[?1049l");
  ASSERT_NE(main_screen, std::string::npos);
  EXPECT_GT(main_screen, output.rfind("\x1b[?1049h"));
  const std::size_t flags = output.find("flags:", main_screen);
  ASSERT_NE(flags, std::string::npos) << output.substr(main_screen);
  const long value = std::strtol(output.c_str() + flags + 6, nullptr, 8);
  EXPECT_EQ(value & O_NONBLOCK, 0) << "the shell's output was left non-blocking";
}

// The program on a pseudo-terminal whose other side the test reads, or leaves
// unread to stall it: 300 x 100 cells.
FakeTerminalOptions Stall(std::vector<std::string> environment, bool stalled,
                          bool error_pipe_without_reader = false) {
  FakeTerminalOptions options;
  options.columns = 300;
  options.rows = 100;
  options.environment = std::move(environment);
  options.stalled = stalled;
  options.error_pipe_without_reader = error_pipe_without_reader;
  return options;
}

struct StallCase {
  const char* name;
  FakeTerminalOptions options;
  int signal;
  bool by_signal;  // ends by `signal` itself, else exits with `code`
  int code;
};

void PrintTo(const StallCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalStalls : public TerminalHostTest, public ::testing::WithParamInterface<StallCase> {};

// No way out waits on a terminal that takes nothing, nor on a message nobody reads.
TEST_P(TerminalStalls, NeverHoldUpTheEnd) {
  const StallCase& c = GetParam();
  FakeTerminal run(c.options);
  ASSERT_TRUE(run.Started());
  if (c.options.stalled) {
    // The terminal is full once it holds most of what its buffer can and that
    // stops growing.
    int last = -1;
    ASSERT_TRUE(TmuxPane::WaitUntil(
        [&] {
          const int now = run.Unread();
          const bool full = now >= 2048 && now == last;
          last = now;
          return full;
        },
        10s));
  } else {
    std::this_thread::sleep_for(1s);
  }
  const std::optional<std::chrono::microseconds> took = run.EndBy(c.signal);
  ASSERT_TRUE(took) << "still running 10 s after the signal";
  std::cout << c.name << ": ended " << took->count() / 1000.0 << " ms after the signal\n";
  // 100 ms is what a person notices; the rest is room for a loaded machine.
  EXPECT_LT(*took, 400ms);
  if (c.by_signal) {
    EXPECT_TRUE(WIFSIGNALED(run.Status()));
    EXPECT_EQ(WTERMSIG(run.Status()), c.signal);
  } else {
    EXPECT_TRUE(WIFEXITED(run.Status()));
    EXPECT_EQ(WEXITSTATUS(run.Status()), c.code);
  }
  EXPECT_TRUE(run.SettingsRestored());
}

// kitty images are the largest frames: the first fills the terminal at once.
const std::vector<std::string> kKitty = {"TERM=xterm-kitty"};

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalStalls,
    ::testing::Values(StallCase{"InterruptStalledImages", Stall(kKitty, true), SIGINT, false, 255},
                      StallCase{"TerminateStalledImages", Stall(kKitty, true), SIGTERM, true, 0},
                      StallCase{"HangUpStalledImages", Stall(kKitty, true), SIGHUP, true, 0},
                      StallCase{"InterruptStalledCells", Stall({}, true), SIGINT, false, 255},
                      StallCase{"InterruptWithoutErrorReader", Stall({}, false, true), SIGINT,
                                false, 255}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
