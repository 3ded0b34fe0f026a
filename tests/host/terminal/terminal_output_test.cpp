// The program on a terminal played by the test: what it writes is replayed on a
// model of the terminal's screen after the first frame and after each lamp
// change, and compared with the screen memory of that lamp state. Images must show
// the screen at a whole scale in the palette's colours with black around; cells
// only colours of the picture under them. The terminal's answers to the program's
// questions decide what it sends, and never reach its keys.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "platform/graphics/graphics_state.h"
#include "platform/host/terminal/terminal_picture.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/open_screen.h"
#include "tests/support/terminal_screen.h"

namespace testing_support {

void PrintTo(Query query, std::ostream* out) {
  constexpr const char* kNames[] = {"kitty", "cell pixels", "window pixels", "attributes",
                                    "version"};
  *out << kNames[static_cast<int>(query)];
}

}  // namespace testing_support

namespace {

using namespace std::chrono_literals;
using platform::DefaultPalette;
using platform::Rect;
using platform::Screen;
using platform::Size;
using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;
using testing_support::SgrColour;
using testing_support::TerminalAnswers;
using testing_support::TerminalScreen;

constexpr std::string_view kFrameEnd = "\x1b[?2026l";
const std::string kSixelAttributes = "\x1b[?62;4;22c";
const std::string kPlainAttributes = "\x1b[?1;2c";

// How the picture is shown.
enum class Shown { kKitty, kSixel, kCells, kIterm2 };

void PrintTo(Shown shown, std::ostream* out) {
  constexpr const char* kNames[] = {"kitty images", "sixel images", "cells", "iTerm2 images"};
  *out << kNames[static_cast<int>(shown)];
}

std::uint32_t Rgb(int index) {
  const platform::Rgb& c = DefaultPalette[static_cast<std::size_t>(index)];
  return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

struct OutputCase {
  std::string name;
  FakeTerminalOptions terminal;
  Shown shown;                  // in the last frame
  Shown first = Shown::kCells;  // in the first frame, when `redrawn`
  bool redrawn = false;         // the first frames are in another way
  // The cell's true size in pixels, whether or not the program is told it.
  int cell_width = 10, cell_height = 20;
  SgrColour::Kind colours = SgrColour::Kind::kDirect;  // of cells
  bool dark_backgrounds = false;                       // no bright background
  // Resized to this many cells of the same size after the second frame.
  int resized_columns = 0, resized_rows = 0;
  bool bright_backgrounds = false;  // bright backgrounds must be among the cells
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

// Whether the terminal has the 8 dark colours only, text and background: then
// the cells show each bright colour as the nearest dark one. The console has
// the bright ones for text.
bool EightColours(const OutputCase& c) {
  const std::vector<std::string>& env = c.terminal.environment;
  return c.dark_backgrounds && std::find(env.begin(), env.end(), "TERM=linux") == env.end();
}

// The palette colours a terminal of 8 colours shows for `present`: light grey
// for dark grey and white, the dark twin for the other bright ones.
std::uint16_t AsEightColours(std::uint16_t present) {
  std::uint16_t shown = present & 0xFF;
  if ((present & (1 << 8 | 1 << 15)) != 0) shown |= 1 << 7;
  shown |= static_cast<std::uint16_t>((present >> 8) & 0x7E);
  return shown;
}

int Count(const std::string& text, std::string_view part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A stream replayed: the screen at its end, and for each frame the way it
// showed the picture and the lamp state it showed (-1 none).
struct Replayed {
  TerminalScreen screen;
  std::vector<Shown> ways;
  std::vector<int> states;
};

class TerminalReplay : public testing_support::OpenScreen,
                       public ::testing::WithParamInterface<OutputCase> {
 protected:
  void SetUp() override {
    OpenScreen::SetUp();
    // Every picture a run shows: the head with all lamps dark, then each lamp lit.
    DrawSignalHead();
    InitSequencer();
    states_.push_back(platform::LiveScreen());
    for (int tick = 0; tick < 4; ++tick) {
      SequencerTick();
      const Screen& now = platform::LiveScreen();
      if (std::none_of(states_.begin(), states_.end(), [&](const Screen& s) {
            return std::equal(s.Row(0), s.Row(0) + 640 * 480, now.Row(0));
          })) {
        states_.push_back(now);
      }
    }
  }

  // The terminal's pixels expected for `state` shown as an image.
  std::vector<std::uint32_t> ImagePixels(const Screen& state, bool sixel,
                                         const TerminalScreen& terminal) const {
    const OutputCase& c = GetParam();
    const int width = terminal.PixelWidth();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * terminal.PixelHeight());
    const platform::PixelPicture picture = Picture(terminal);
    std::vector<std::uint8_t> rgb;
    platform::ScreenToRgb(state, DefaultPalette, picture.image.width, picture.image.height,
                          picture.screen, rgb);
    const int left = picture.cells.left * c.cell_width, top = picture.cells.top * c.cell_height;
    for (int y = 0; y < picture.image.height; ++y) {
      for (int x = 0; x < picture.image.width; ++x) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * picture.image.width + x) * 3];
        std::uint32_t colour = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        if (sixel) colour = testing_support::FromPercent(testing_support::PercentOf(colour));
        out[static_cast<std::size_t>(top + y) * width + left + x] = colour;
      }
    }
    return out;
  }

  platform::PixelPicture Picture(const TerminalScreen& terminal) const {
    const OutputCase& c = GetParam();
    return platform::FitPixels(terminal.Columns(), terminal.Rows(), {c.cell_width, c.cell_height});
  }

  // Checks the image against every lamp state: the index of the one it shows,
  // or -1 with a failure saying where it differs from the nearest.
  int MatchImage(const TerminalScreen& terminal, bool sixel) const {
    const std::vector<std::uint32_t> got = terminal.Pixels();
    std::size_t fewest = got.size() + 1;
    std::string where;
    for (std::size_t s = 0; s < states_.size(); ++s) {
      // The same every frame of a size: made once.
      std::vector<std::uint32_t>& want =
          expected_[{terminal.Columns(), terminal.Rows(), sixel, static_cast<int>(s)}];
      if (want.empty()) want = ImagePixels(states_[s], sixel, terminal);
      std::size_t wrong = 0;
      std::size_t first = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && wrong++ == 0) first = i;
      }
      if (wrong == 0) return static_cast<int>(s);
      if (wrong < fewest) {
        fewest = wrong;
        char text[160];
        std::snprintf(text, sizeof text,
                      "%zu pixels differ from lamp state %zu, first at %zu,%zu: %06X, not %06X",
                      wrong, s, first % terminal.PixelWidth(), first / terminal.PixelWidth(),
                      got[first], want[first]);
        where = text;
      }
    }
    ADD_FAILURE() << where;
    return -1;
  }

  // The colours a cell may show in this terminal: those of the palette colours
  // under it, as the cell's kind of colour gives them.
  static bool Allowed(const SgrColour& colour, bool foreground, std::uint16_t present) {
    for (int index = 0; index < 16; ++index) {
      if ((present >> index & 1) == 0) continue;
      const std::uint32_t rgb = Rgb(index);
      if (colour.kind == SgrColour::Kind::kIndexed) {
        // The nearest of the 240 colours that every terminal has alike.
        int best = 16;
        long best_distance = -1;
        for (int i = 16; i < 256; ++i) {
          const std::uint32_t c = testing_support::Xterm256(i);
          auto d = [&](int shift) {
            return static_cast<long>(c >> shift & 0xFF) - static_cast<long>(rgb >> shift & 0xFF);
          };
          const long distance = d(16) * d(16) + d(8) * d(8) + d(0) * d(0);
          if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
          }
        }
        if (colour.value == static_cast<std::uint32_t>(best)) return true;
      } else if (testing_support::ShownRgb(colour, foreground) == rgb) {
        return true;
      }
    }
    return false;
  }

  // The palette colours of the screen pixels under cell `x`, `y` of a picture of
  // `area`; black only outside it.
  static std::uint16_t Under(const Screen& state, const Rect& area, int x, int y) {
    const int cx = x - area.left, cy = y - area.top;
    const int columns = area.Width(), rows = area.Height();
    if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return 1;
    const int x0 = cx * 640 / columns, x1 = ((cx + 1) * 640 + columns - 1) / columns;
    const int y0 = cy * 480 / rows, y1 = ((cy + 1) * 480 + rows - 1) / rows;
    std::uint16_t present = 0;
    for (int sy = y0; sy < y1; ++sy) {
      for (int sx = x0; sx < x1; ++sx) present |= static_cast<std::uint16_t>(1 << state.At(sx, sy));
    }
    return present;
  }

  // Checks the cells against every lamp state: the index of the one whose
  // colours they keep to, or -1 with a failure for the nearest.
  int MatchCells(const TerminalScreen& terminal) const {
    const OutputCase& c = GetParam();
    const Rect area =
        platform::FitCells(terminal.Columns(), terminal.Rows(), {c.cell_width, c.cell_height});
    int fewest = -1;
    std::string where;
    for (std::size_t s = 0; s < states_.size(); ++s) {
      int wrong = 0;
      std::string first;
      for (int y = 0; y < terminal.Rows(); ++y) {
        for (int x = 0; x < terminal.Columns(); ++x) {
          const testing_support::ScreenCell& cell = terminal.At(x, y);
          std::uint16_t present = Under(states_[s], area, x, y);
          if (EightColours(c)) present = AsEightColours(present);
          const bool ink_shows = cell.text != " ";
          const bool paper_shows = cell.text != "\u2588";
          const bool ok = (!ink_shows || Allowed(cell.ink, true, present)) &&
                          (!paper_shows || Allowed(cell.paper, false, present));
          if (!ok && wrong++ == 0) {
            first = "column " + std::to_string(x) + " row " + std::to_string(y) + " '" + cell.text +
                    "' ink " + std::to_string(cell.ink.value) + " paper " +
                    std::to_string(cell.paper.value) + ", colours under it " +
                    std::to_string(present);
          }
        }
      }
      if (wrong == 0) return static_cast<int>(s);
      if (fewest < 0 || wrong < fewest) {
        fewest = wrong;
        where = std::to_string(wrong) + " cells of colours not under them in lamp state " +
                std::to_string(s) + ", first " + first;
      }
    }
    ADD_FAILURE() << where;
    return -1;
  }

  Replayed Replay(std::string_view bytes, int columns, int rows) const;

  std::vector<Screen> states_;
  // Expected pixels by columns, rows, sixel or not, lamp state.
  mutable std::map<std::tuple<int, int, bool, int>, std::vector<std::uint32_t>> expected_;
};

// The housing's box in cells: the cells that show dark grey (light grey where
// the terminal has only the 8 dark colours).
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box Housing(const TerminalScreen& terminal, bool eight_colours) {
  Box box;
  for (int y = 0; y < terminal.Rows(); ++y) {
    for (int x = 0; x < terminal.Columns(); ++x) {
      const testing_support::ScreenCell& cell = terminal.At(x, y);
      auto grey = [&](const SgrColour& colour, bool foreground) {
        const std::uint32_t rgb = testing_support::ShownRgb(colour, foreground);
        if (eight_colours) return rgb == 0xAAAAAA;
        return rgb == 0x555555 || rgb == 0x585858 || rgb == 0x5F5F5F;
      };
      if ((cell.text != " " && grey(cell.ink, true)) ||
          (cell.text != "\u2588" && grey(cell.paper, false))) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

Replayed TerminalReplay::Replay(std::string_view bytes, int columns, int rows) const {
  const OutputCase& c = GetParam();
  Replayed r{TerminalScreen(columns, rows, c.cell_width, c.cell_height), {}, {}};
  TerminalScreen& screen = r.screen;
  screen.Feed(bytes, [&] {
    if (::testing::Test::HasFatalFailure()) return;
    const Shown way = screen.KittyPlacements() > 0 ? Shown::kKitty
                      : screen.Iterm2Images() > 0  ? Shown::kIterm2
                      : screen.SixelImages() > 0   ? Shown::kSixel
                                                   : Shown::kCells;
    r.ways.push_back(way);
    const int frame = static_cast<int>(r.ways.size()) - 1;
    if (way == Shown::kCells) {
      r.states.push_back(MatchCells(screen));
      const Box box = Housing(screen, EightColours(c));
      ASSERT_GE(box.right, box.left) << "no housing in frame " << frame;
      // The housing keeps its shape, 156 x 347 pixels: its box of cells holds it
      // with at most a part of a cell over at the top and bottom (half cells);
      // a cell of its side edge is in the box where most of it is housing, so
      // the box is up to half a cell over or short there.
      const double width = (box.right - box.left + 1.0) * c.cell_width;
      const double height = (box.bottom - box.top + 1.0) * c.cell_height;
      const double shape = 156.0 / 347.0;
      EXPECT_GE(shape, (width - c.cell_width) / height) << "frame " << frame;
      EXPECT_LE(shape, (width + c.cell_width) / (height - 2 * c.cell_height)) << "frame " << frame;
    } else {
      EXPECT_EQ(screen.NonBlankCells(), 0) << "text beside the image in frame " << frame;
      r.states.push_back(MatchImage(screen, way == Shown::kSixel));
    }
  });
  return r;
}

int Changes(const std::vector<int>& states) {
  int changes = 0;
  for (std::size_t i = 1; i < states.size(); ++i) changes += states[i] != states[i - 1];
  return changes;
}

TEST_P(TerminalReplay, ShowsEachLampStateAsTheScreenHasIt) {
  const OutputCase& c = GetParam();
  FakeTerminal terminal(c.terminal);
  ASSERT_TRUE(terminal.Started());
  // The first frame and at least four lamp changes after it; more for a redraw.
  int frames = c.redrawn ? 7 : 5;
  std::size_t resized_at = std::string::npos;  // the bytes read before the resize
  if (c.resized_columns > 0) {
    ASSERT_TRUE(terminal.WaitForOutput(
        [&](const std::string& out) { return Count(out, kFrameEnd) >= 2; }, 10s));
    resized_at = terminal.Output().size();
    terminal.Resize(c.resized_columns, c.resized_rows, c.resized_columns * c.cell_width,
                    c.resized_rows * c.cell_height);
    frames = 2 + 6;
  }
  const bool enough = terminal.WaitForOutput(
      [&](const std::string& out) { return Count(out, kFrameEnd) >= frames; }, 20s);
  // Any answer taken for a key would have ended the run by now.
  terminal.SendKeys("x");
  const std::optional<int> status = terminal.WaitForStatus(10s);
  ASSERT_TRUE(status) << "still running 10 s after the key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(terminal.SettingsRestored());
  const std::string output = terminal.Output();
  ASSERT_TRUE(enough) << Count(output, kFrameEnd) << " frames in " << output.size() << " bytes";

  // What the program asked: whether kitty images are shown (not of the console,
  // nor inside tmux or screen, which would pass the question on),
  // the sizes in pixels when the kernel has none, the device's attributes.
  std::vector<testing_support::Query> asked;
  const bool kitty_asked = std::none_of(
      c.terminal.environment.begin(), c.terminal.environment.end(), [](const std::string& setting) {
        return setting == "TERM=linux" || setting.starts_with("TMUX=") ||
               setting.starts_with("TERM=tmux") || setting.starts_with("TERM=screen");
      });
  if (kitty_asked) {
    asked.push_back(testing_support::Query::kKitty);
    asked.push_back(testing_support::Query::kVersion);
  }
  // Pixels fewer than cells are no size.
  if (c.terminal.x_pixels < c.terminal.columns || c.terminal.y_pixels < c.terminal.rows) {
    asked.push_back(testing_support::Query::kCellPixels);
    asked.push_back(testing_support::Query::kWindowPixels);
  }
  asked.push_back(testing_support::Query::kDeviceAttributes);
  EXPECT_EQ(terminal.Queries(), asked);

  // After a resize, the first whole redraw is replayed on a terminal of the new size.
  std::size_t split = output.size();
  if (resized_at != std::string::npos) {
    for (std::size_t at = output.find("\x1b[?2026h", resized_at); at != std::string::npos;
         at = output.find("\x1b[?2026h", at + 1)) {
      if (output.substr(at, output.find(kFrameEnd, at) - at).find("\x1b[2J") != std::string::npos) {
        split = at;
        break;
      }
    }
    ASSERT_LT(split, output.size()) << "no whole redraw after the resize";
  }
  const Replayed before =
      Replay(std::string_view(output).substr(0, split), c.terminal.columns, c.terminal.rows);
  ASSERT_FALSE(before.ways.empty());
  std::optional<Replayed> after;
  if (split < output.size()) {
    after.emplace(
        Replay(std::string_view(output).substr(split), c.resized_columns, c.resized_rows));
    ASSERT_FALSE(after->ways.empty());
  }
  const Replayed& last = after ? *after : before;
  EXPECT_EQ(last.ways.back(), c.shown);
  if (c.redrawn) {
    EXPECT_EQ(before.ways.front(), c.first);
  } else {
    for (const Replayed* r : {&before, after ? &*after : &before}) {
      EXPECT_TRUE(std::all_of(r->ways.begin(), r->ways.end(), [&](Shown w) {
        return w == c.shown;
      })) << ::testing::PrintToString(r->ways);
    }
  }
  EXPECT_GE(Changes(last.states), 4) << ::testing::PrintToString(last.states);

  if (c.bright_backgrounds) {
    const auto& sgrs = last.screen.Sgr();
    EXPECT_TRUE(std::any_of(sgrs.begin(), sgrs.end(), [](const std::vector<int>& sgr) {
      return std::any_of(sgr.begin(), sgr.end(), [](int n) { return n >= 100 && n <= 107; });
    })) << "no bright background";
  }
  for (const Replayed* r : {&before, &last}) {
    for (const std::vector<int>& sgr : r->screen.Sgr()) {
      for (std::size_t i = 0; i < sgr.size(); ++i) {
        const int n = sgr[i];
        if (c.colours == SgrColour::Kind::kBasic) {
          // With dark backgrounds only, bright ink is bold.
          EXPECT_TRUE(n == 0 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47) ||
                      (c.dark_backgrounds ? n == 1 || n == 22
                                          : (n >= 90 && n <= 97) || (n >= 100 && n <= 107)))
              << ::testing::PrintToString(sgr);
        } else {
          // 24-bit or 256 colours, and nothing of the 16 whose shades vary.
          EXPECT_TRUE(n == 0 || n == 38 || n == 48) << ::testing::PrintToString(sgr);
          if (n != 38 && n != 48) continue;
          EXPECT_EQ(i + 1 < sgr.size() ? sgr[i + 1] : -1,
                    c.colours == SgrColour::Kind::kDirect ? 2 : 5)
              << ::testing::PrintToString(sgr);
          i += c.colours == SgrColour::Kind::kDirect ? 4 : 2;
        }
      }
    }
  }
  // Cells that tile in any font: a space, or the upper half for two colours
  // one above the other (the console's exact font may have the rest).
  if (!c.dark_backgrounds) {
    for (const Replayed* r : {&before, &last}) {
      int others = 0;
      std::string first;
      for (int y = 0; y < r->screen.Rows(); ++y) {
        for (int x = 0; x < r->screen.Columns(); ++x) {
          const std::string& text = r->screen.At(x, y).text;
          if (text == " " || text == "\u2580") continue;
          if (others++ == 0) first = text;
        }
      }
      EXPECT_EQ(others, 0) << "cells of other characters, the first " << first;
    }
  }
  // Each frame is followed by the question where the cursor is, the next frame
  // waiting for its answer; the cursor is then at the picture's top left.
  for (const Replayed* r : {&before, &last}) {
    EXPECT_EQ(static_cast<int>(r->screen.AskedAt().size()), r->screen.Frames());
    const int columns = r->screen.Columns(), rows = r->screen.Rows();
    const Rect cells = platform::FitCells(columns, rows, {c.cell_width, c.cell_height});
    const Rect image = platform::FitPixels(columns, rows, {c.cell_width, c.cell_height}).cells;
    for (const auto& [column, row] : r->screen.AskedAt()) {
      EXPECT_TRUE((column == cells.left && row == cells.top) ||
                  (column == image.left && row == image.top))
          << "the cursor at column " << column << ", row " << row;
    }
  }
  // The terminal as it was: main screen, cursor shown, no image kept.
  EXPECT_FALSE(last.screen.Alternate());
  EXPECT_TRUE(last.screen.CursorShown());
  EXPECT_EQ(last.screen.OpenFrames(), 0);
  EXPECT_EQ(last.screen.Kitty().images.size(), 0U);
}

// A terminal of `columns` x `rows` cells of `cw` x `ch` pixels that says so.
FakeTerminalOptions Sized(int columns, int rows, int cw, int ch, std::vector<std::string> env,
                          TerminalAnswers answers) {
  FakeTerminalOptions options;
  options.columns = columns;
  options.rows = rows;
  options.x_pixels = columns * cw;
  options.y_pixels = rows * ch;
  options.environment = std::move(env);
  options.answers = std::move(answers);
  return options;
}

// One that says no size in pixels.
FakeTerminalOptions Unsized(int columns, int rows, std::vector<std::string> env,
                            TerminalAnswers answers) {
  FakeTerminalOptions options = Sized(columns, rows, 0, 0, std::move(env), std::move(answers));
  return options;
}

const std::vector<std::string> kXterm = {"TERM=xterm-256color", "COLORTERM=truecolor"};
const TerminalAnswers kKittyAnswers{testing_support::kKittyOk, {}, {}, "\x1b[?62;22c"};
const TerminalAnswers kSixelAnswers{{}, {}, {}, kSixelAttributes};
const TerminalAnswers kCellAnswers{{}, {}, {}, kPlainAttributes};

std::vector<OutputCase> Cases() {
  struct Terminal {
    const char* name;
    Size cells;  // the terminal's
    Size cell;   // a cell's pixels
  };
  // Odd sizes: rows of RGB that are no multiple of 4 bytes, cells 17 pixels wide,
  // a picture shrunk to fit, the largest scale.
  const Terminal terminals[] = {{"80x24at10x20", {80, 24}, {10, 20}},
                                {"97x31at9x17", {97, 31}, {9, 17}},
                                {"155x45at9x22", {155, 45}, {9, 22}},
                                {"75x30at17x33", {75, 30}, {17, 33}},
                                {"300x100at10x20", {300, 100}, {10, 20}}};
  std::vector<OutputCase> cases;
  for (const Terminal& s : terminals) {
    OutputCase kitty{
        "",
        Sized(s.cells.width, s.cells.height, s.cell.width, s.cell.height, kXterm, kKittyAnswers),
        Shown::kKitty};
    kitty.cell_width = s.cell.width;
    kitty.cell_height = s.cell.height;
    OutputCase sixel = kitty;
    sixel.terminal.answers = kSixelAnswers;
    sixel.shown = Shown::kSixel;
    kitty.name = std::string("Kitty") + s.name;
    sixel.name = std::string("Sixel") + s.name;
    cases.push_back(kitty);
    cases.push_back(sixel);
  }
  auto add = [&](OutputCase c) { cases.push_back(std::move(c)); };

  // Cells in each kind of colour the terminal takes.
  add({"Direct80x24", Sized(80, 24, 10, 20, kXterm, kCellAnswers), Shown::kCells});
  add({"Direct300x100", Sized(300, 100, 10, 20, kXterm, kCellAnswers), Shown::kCells});
  add({"Colours256",
       Sized(120, 40, 10, 20, {"TERM=xterm-256color"}, kCellAnswers),
       Shown::kCells,
       {},
       false,
       10,
       20,
       SgrColour::Kind::kIndexed});
  add({"Colours16",
       Sized(120, 40, 10, 20, {"TERM=xterm-16color"}, kCellAnswers),
       Shown::kCells,
       {},
       false,
       10,
       20,
       SgrColour::Kind::kBasic});
  add({"Console",
       Sized(80, 25, 8, 16, {"TERM=linux"}, {}),
       Shown::kCells,
       {},
       false,
       8,
       16,
       SgrColour::Kind::kBasic,
       true});

  // The choice: attributes without sixels and no kitty answer mean cells, whatever
  // TERM says.
  add({"NoKittyAnswerMeansCells", Sized(80, 24, 10, 20, {"TERM=xterm-kitty"}, kCellAnswers),
       Shown::kCells});
  // No answer at all: the environment's choice.
  add({"SilentKittyByTerm", Sized(80, 24, 10, 20, {"TERM=xterm-kitty"}, {}), Shown::kKitty});
  add({"SilentSixelByTerm", Sized(80, 24, 10, 20, {"TERM=foot"}, {}), Shown::kSixel});
  add({"SilentIterm2", Sized(80, 24, 10, 20, {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, {}),
       Shown::kIterm2});
  {
    OutputCase iterm2{
        "Iterm2WithoutSixels",
        Sized(97, 31, 9, 17, {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, kCellAnswers),
        Shown::kIterm2};
    iterm2.cell_width = 9;
    iterm2.cell_height = 17;
    add(iterm2);
  }
  // An image protocol that only the inherited environment names is used where
  // the terminal's name or TERM agrees: alacritty started from iTerm2's shell
  // shows cells, answered or not, and so does xterm that names itself.
  const std::string xterm_version = "\x1bP>|XTerm(379)\x1b\\";
  const std::vector<std::string> alacritty_from_iterm2 = {"TERM=alacritty",
                                                          "TERM_PROGRAM=iTerm.app"};
  add({"AlacrittyFromIterm2Silent", Sized(80, 24, 10, 20, alacritty_from_iterm2, {}),
       Shown::kCells});
  add({"AlacrittyFromIterm2Answering", Sized(80, 24, 10, 20, alacritty_from_iterm2, kCellAnswers),
       Shown::kCells});
  {
    // Cells of 10 x 20 pixels in the colours of `kind`, on 8 dark backgrounds or not.
    auto cells = [&](const char* name, FakeTerminalOptions options, Shown shown,
                     SgrColour::Kind kind, bool dark_backgrounds = false) {
      OutputCase c{name, std::move(options), shown};
      c.colours = kind;
      c.dark_backgrounds = dark_backgrounds;
      add(std::move(c));
    };
    TerminalAnswers xterm = kCellAnswers;
    xterm.version = xterm_version;
    cells("Iterm2InheritedByXterm",
          Sized(80, 24, 10, 20, {"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, xterm),
          Shown::kCells, SgrColour::Kind::kIndexed);
    TerminalAnswers iterm2 = kCellAnswers;
    iterm2.version = "\x1bP>|iTerm2 3.5.0\x1b\\";
    cells("Iterm2ByItsName", Sized(80, 24, 10, 20, {"TERM=xterm-256color"}, iterm2), Shown::kIterm2,
          SgrColour::Kind::kIndexed);
    // Eight colours in terminfo: no bright backgrounds, unless the terminal
    // names itself.
    cells("Eterm", Sized(80, 24, 10, 20, {"TERM=Eterm"}, kCellAnswers), Shown::kCells,
          SgrColour::Kind::kBasic, true);
    cells("XtermEightColours", Sized(80, 24, 10, 20, {"TERM=xterm"}, kCellAnswers), Shown::kCells,
          SgrColour::Kind::kBasic, true);
    OutputCase named{"XtermEightColoursNamed", Sized(80, 24, 10, 20, {"TERM=xterm"}, xterm),
                     Shown::kCells};
    named.colours = SgrColour::Kind::kBasic;
    named.bright_backgrounds = true;
    add(named);
    // A window of fewer pixels than cells: the cell size answered is taken.
    TerminalAnswers cell = kCellAnswers;
    cell.cell_pixels = std::pair{17, 8};
    OutputCase pterm{"FewerPixelsThanCells", Sized(80, 24, 10, 20, kXterm, cell), Shown::kCells};
    pterm.terminal.x_pixels = 14;
    pterm.terminal.y_pixels = 46;
    pterm.cell_width = 8;
    pterm.cell_height = 17;
    add(pterm);
  }
  // A kitty answer that is not OK, and attributes that are not 4 though they hold
  // its digit, mean no such images; 4 among others means sixels.
  add({"KittyRefuses",
       Sized(80, 24, 10, 20, kXterm,
             {"\x1b_Gi=31;ENOTSUPPORTED:graphics\x1b\\", {}, {}, kSixelAttributes}),
       Shown::kSixel});
  add({"KittyWithoutAttributes",
       Sized(80, 24, 10, 20, kXterm, {testing_support::kKittyOk, {}, {}, ""}), Shown::kKitty});
  add({"AttributeFourteenIsNotSixel",
       Sized(80, 24, 10, 20, kXterm, {{}, {}, {}, "\x1b[?62;14;24c"}), Shown::kCells});
  add({"SixelAmongManyAttributes",
       Sized(80, 24, 10, 20, kXterm, {{}, {}, {}, "\x1b[?64;1;2;6;9;15;18;21;22;4c"}),
       Shown::kSixel});
  // Inside tmux kitty is not asked of; what tmux answers for itself stands.
  add({"InsideTmux",
       Sized(80, 24, 10, 20, {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, kKittyAnswers),
       Shown::kCells});
  // The console's own answer.
  add({"ConsoleAnswers",
       Sized(80, 25, 8, 16, {"TERM=linux"}, {{}, {}, {}, "\x1b[?6c"}),
       Shown::kCells,
       {},
       false,
       8,
       16,
       SgrColour::Kind::kBasic,
       true});
  // Answers after the first frame: the picture is drawn again as images.
  {
    TerminalAnswers late = kSixelAnswers;
    late.delay = 300ms;
    add({"LateAttributesRedraw", Sized(80, 24, 10, 20, kXterm, late), Shown::kSixel, Shown::kCells,
         true});
    TerminalAnswers later = kSixelAnswers;
    later.delay = 2000ms;
    add({"AttributesAfterTwoSeconds", Sized(80, 24, 10, 20, kXterm, later), Shown::kSixel,
         Shown::kCells, true});
    TerminalAnswers late_kitty = kKittyAnswers;
    late_kitty.delay = 300ms;
    add({"LateKittyRedraw", Sized(80, 24, 10, 20, kXterm, late_kitty), Shown::kKitty, Shown::kCells,
         true});
  }
  // The cell size from the answers when the kernel has no pixels.
  {
    TerminalAnswers cell = kSixelAnswers;
    cell.cell_pixels = std::pair{20, 10};
    add({"SixelCellSizeAsked", Unsized(80, 24, kXterm, cell), Shown::kSixel});
    TerminalAnswers window = kSixelAnswers;
    window.window_pixels = std::pair{24 * 17, 97 * 9};
    OutputCase c{"SixelWindowSizeAsked", Unsized(97, 24, kXterm, window), Shown::kSixel};
    c.cell_width = 9;
    c.cell_height = 17;
    add(c);
    // Sixels need a size: without one, cells.
    add({"SixelWithoutSizeIsCells", Unsized(80, 24, kXterm, kSixelAnswers), Shown::kCells});
    // Cells 1:1 keep the shape too.
    TerminalAnswers square = kCellAnswers;
    square.cell_pixels = std::pair{12, 12};
    OutputCase s{"SquareCellsAsked", Unsized(80, 40, kXterm, square), Shown::kCells};
    s.cell_width = 12;
    s.cell_height = 12;
    add(s);
    // Or from the text area's size, over the rows and columns.
    TerminalAnswers wide = kCellAnswers;
    wide.window_pixels = std::pair{40 * 9, 100 * 18};
    OutputCase w{"WideCellsFromTheWindow", Unsized(100, 40, kXterm, wide), Shown::kCells};
    w.cell_width = 18;
    w.cell_height = 9;
    add(w);
  }
  // A new size: the picture drawn again to fit it.
  {
    OutputCase cells{"ResizedCells", Sized(80, 24, 10, 20, kXterm, kCellAnswers), Shown::kCells};
    cells.resized_columns = 120;
    cells.resized_rows = 40;
    add(cells);
    OutputCase kitty{"ResizedKitty", Sized(80, 24, 10, 20, kXterm, kKittyAnswers), Shown::kKitty};
    kitty.resized_columns = 97;
    kitty.resized_rows = 31;
    add(kitty);
    OutputCase sixel{"ResizedSixel", Sized(97, 31, 10, 20, kXterm, kSixelAnswers), Shown::kSixel};
    sixel.resized_columns = 80;
    sixel.resized_rows = 24;
    add(sixel);
  }
  // Answers a byte at a time are still no keys.
  {
    TerminalAnswers split = kKittyAnswers;
    split.split = true;
    split.cell_pixels = std::pair{20, 10};
    add({"SplitAnswers", Sized(80, 24, 10, 20, kXterm, split), Shown::kKitty});
  }
  return cases;
}

// A key typed while the program waits for the terminal's answers is a key: the
// run ends at once, the terminal put back.
TEST(TerminalQuestions, AKeyTypedBeforeTheAnswersEndsTheRun) {
  FakeTerminalOptions options;
  options.environment = {"TERM=xterm-256color"};
  options.answers = {testing_support::kKittyOk, {}, {}, "\x1b[?62;4;22c", 60ms};
  FakeTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForOutput(
      [](const std::string& out) { return out.find("\x1b[c") != std::string::npos; }, 5s));
  terminal.SendKeys("x");
  const std::optional<int> status = terminal.WaitForStatus(2s);
  ASSERT_TRUE(status) << "still running 2 s after the key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(terminal.SettingsRestored());
  const std::string output = terminal.Output();
  EXPECT_LE(Count(output, kFrameEnd), 2) << "frames after the key";
  EXPECT_TRUE(output.ends_with("\x1b[?1049l")) << output.substr(output.size() - 20);
}

// A terminal that reads slowly takes a whole frame in many pieces: the rest goes
// out as it takes it, not with the next lamp change. So the whole redraw after a
// resize, made just after a lamp change, is whole before the next change's frame
// begins, with a silence between; held back until the change, its rest would
// come together with that frame. The silence is judged against the program's
// own pause, between that frame and the next: a tenth of it, where it is most
// of it on an idle machine and none with the fault.
TEST(TerminalOutput, SendsTheRestOfAFrameAsASlowTerminalTakesIt) {
  FakeTerminalOptions options;
  options.columns = 300;
  options.rows = 100;
  options.environment = {"TERM=xterm-256color"};
  options.answers.device_attributes = kPlainAttributes;
  options.slow_read_bytes = 4096;
  FakeTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  // The head, then the first lamp.
  ASSERT_TRUE(terminal.WaitForOutput(
      [](const std::string& out) { return Count(out, kFrameEnd) >= 2; }, 20s));
  const int before = Count(terminal.Output(), kFrameEnd);
  terminal.Resize(299, 100, 0, 0);
  // The redraw, the next change and the one after.
  ASSERT_TRUE(terminal.WaitForOutput(
      [&](const std::string& out) { return Count(out, kFrameEnd) >= before + 3; }, 20s));
  terminal.SendKeys("x");
  ASSERT_TRUE(terminal.WaitForStatus(5s));
  const std::string output = terminal.Output();
  const std::vector<testing_support::Read> reads = terminal.Reads();
  // Where the nth (from 1) `part` is, and when the read that held it came.
  const auto where = [&](std::string_view part, int n) {
    std::size_t at = output.find(part);
    for (int i = 1; i < n && at != std::string::npos; ++i) at = output.find(part, at + 1);
    return at;
  };
  const auto when = [&](std::string_view part, int n) {
    const std::size_t at = where(part, n);
    std::size_t so_far = 0;
    for (const testing_support::Read& read : reads) {
      so_far += read.bytes.size();
      if (so_far > at) return read.at;
    }
    return std::chrono::steady_clock::time_point::max();
  };
  constexpr std::string_view kFrameBegin = "\x1b[?2026h";
  const auto ms = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
  };
  const std::size_t redraw = where(kFrameEnd, before + 1) - where(kFrameBegin, before + 1);
  const auto gap = ms(when(kFrameBegin, before + 2) - when(kFrameEnd, before + 1));
  const auto pause = ms(when(kFrameBegin, before + 3) - when(kFrameBegin, before + 2));
  std::cout << "the redraw, " << redraw << " bytes, was whole " << gap.count()
            << " ms before the next frame began; the pause after that " << pause.count() << " ms\n";
  ASSERT_GT(redraw, 4u * 4096) << "the redraw fits a few reads: the case shows nothing";
  EXPECT_GT(gap, pause / 10) << "the redraw's rest waited for the next lamp change";
}

// The terminal answers a question however it is split over writes, and only once.
TEST(TerminalQuestions, AreAnsweredWhenTheyComeInPieces) {
  FakeTerminalOptions options;
  options.answers.cell_pixels = std::pair{20, 10};
  options.answers.device_attributes = "\x1b[?62;4c";
  // Asks in three writes, then writes the 18 bytes of the answers back, ESC as E.
  options.command = {"/bin/sh", "-c",
                     "stty raw -echo; printf '\\033['; sleep 0.05; printf '1'; sleep 0.05; "
                     "printf '6t\\033'; sleep 0.05; printf '[c'; head -c 18 | tr '\\033' E; "
                     "stty sane"};
  FakeTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  const std::optional<int> status = terminal.WaitForStatus(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(terminal.Queries(), (std::vector{testing_support::Query::kCellPixels,
                                             testing_support::Query::kDeviceAttributes}));
  EXPECT_NE(terminal.Output().find("E[6;20;10tE[?62;4c"), std::string::npos) << terminal.Output();
  EXPECT_GE(terminal.Reads().size(), 3U);
}

// When the time of the read that held `part` is, from the start; nothing if none did.
std::optional<std::chrono::milliseconds> ReadTime(const FakeTerminal& terminal,
                                                  std::string_view part) {
  std::string so_far;
  for (const testing_support::Read& read : terminal.Reads()) {
    so_far += read.bytes;
    if (so_far.find(part) != std::string::npos) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(read.at - terminal.StartTime());
    }
  }
  return std::nullopt;
}

// A terminal that answers nothing holds up the first picture a moment only; one
// that answers, not even that.
TEST(TerminalQuestions, HoldUpTheFirstFrameATenthOfASecondAtMost) {
  std::chrono::milliseconds waits[2];
  for (const bool answers : {false, true}) {
    FakeTerminalOptions options;
    options.environment = {"TERM=xterm-256color"};
    if (answers) options.answers.device_attributes = kPlainAttributes;
    FakeTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitForOutput(
        [](const std::string& out) { return out.find(kFrameEnd) != std::string::npos; }, 5s));
    terminal.SendKeys("x");
    ASSERT_TRUE(terminal.WaitForStatus(5s));
    const auto asked = ReadTime(terminal, "\x1b[c");
    const auto shown = ReadTime(terminal, kFrameEnd);
    ASSERT_TRUE(asked && shown);
    const std::chrono::milliseconds wait = *shown - *asked;
    std::cout << (answers ? "answered" : "silent") << " terminal: first frame " << wait.count()
              << " ms after the question\n";
    // 100 ms of waiting, and room for drawing on a loaded machine.
    EXPECT_LT(wait, answers ? 300ms : 400ms);
    waits[answers] = wait;
  }
  // The answer ends the wait.
  EXPECT_LT(waits[true], waits[false]);
}

// The images above are compared with the screen as fitted to the terminal; the
// fit itself keeps the screen's shape: a whole scale, or shrunk to the nearest
// pixel of 4:3.
TEST(ImageFit, KeepsTheScreensShape) {
  struct Terminal {
    Size cells;  // the terminal's
    Size cell;   // a cell's pixels
  };
  for (const Terminal s : {Terminal{{80, 24}, {10, 20}}, Terminal{{97, 31}, {9, 17}},
                           Terminal{{155, 45}, {9, 22}}, Terminal{{75, 30}, {17, 33}},
                           Terminal{{300, 100}, {10, 20}}, Terminal{{97, 24}, {9, 17}}}) {
    const platform::PixelPicture picture =
        platform::FitPixels(s.cells.width, s.cells.height, s.cell);
    const int width = picture.screen.Width(), height = picture.screen.Height();
    EXPECT_LE(std::abs(width * 3 - height * 4), 1)
        << width << " x " << height << " in " << s.cells.width << " x " << s.cells.height
        << " cells of " << s.cell.width << " x " << s.cell.height;
    EXPECT_TRUE(width < 640 || (width % 640 == 0 && height % 480 == 0)) << width << " x " << height;
  }
}

// Outside a UTF-8 locale the picture is spaces, one colour each: never a letter.
// Where the background has only the dark colours, the housing is light grey, to
// stay apart from black, and the lit yellow lamp brown, to stay apart from the
// dark one.
TEST(TerminalSpaces, ShowTheHousingAndEachLampInColoursThatStayApart) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string version;  // the terminal's answer with its name
    std::uint32_t housing;
    std::uint32_t lit[3];  // red, yellow, green
  };
  const Case cases[] = {
      {"Direct",
       {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C"},
       "",
       0x555555,
       {0xAA0000, 0xFFFF55, 0x00AA00}},
      {"EightColours", {"TERM=xterm", "LANG=C"}, "", 0xAAAAAA, {0xAA0000, 0xAA5500, 0x00AA00}},
      {"EightColoursNamed",
       {"TERM=xterm", "LANG=C"},
       "\x1bP>|XTerm(379)\x1b\\",
       0x555555,
       {0xAA0000, 0xFFFF55, 0x00AA00}},
  };
  constexpr int kColumns = 80, kRows = 24;
  const Rect area = platform::FitCells(kColumns, kRows, {10, 20});
  auto cell_at = [&](int x, int y) {
    return std::pair{area.left + x * area.Width() / 640, area.top + y * area.Height() / 480};
  };
  const std::pair<int, int> lamps[] = {cell_at(282, 70), cell_at(282, 180), cell_at(282, 290)};
  const std::pair<int, int> housing = cell_at(215, 180);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalAnswers answers = kCellAnswers;
    answers.version = c.version;
    FakeTerminal terminal(Sized(kColumns, kRows, 10, 20, c.environment, answers));
    ASSERT_TRUE(terminal.Started());
    terminal.WaitForOutput([&](const std::string& out) { return Count(out, kFrameEnd) >= 4; }, 20s);
    terminal.SendKeys("x");
    ASSERT_TRUE(terminal.WaitForStatus(10s));
    TerminalScreen screen(kColumns, kRows, 10, 20);
    int frames = 0;
    bool lit_seen[3] = {};
    screen.Feed(terminal.Output(), [&] {
      ++frames;
      int letters = 0;
      for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) letters += screen.At(x, y).text != " ";
      }
      EXPECT_EQ(letters, 0) << "frame " << frames;
      auto paper = [&](std::pair<int, int> at) {
        return testing_support::ShownRgb(screen.At(at.first, at.second).paper, false);
      };
      EXPECT_EQ(paper(housing), c.housing) << "frame " << frames;
      for (int lamp = 0; lamp < 3; ++lamp) {
        const std::uint32_t shown = paper(lamps[lamp]);
        EXPECT_TRUE(shown == 0 || shown == c.lit[lamp])
            << "lamp " << lamp << " frame " << frames << std::hex << ": " << shown;
        lit_seen[lamp] = lit_seen[lamp] || shown == c.lit[lamp];
      }
    });
    EXPECT_GE(frames, 4);
    // The run starts with yellow, then green.
    EXPECT_TRUE(lit_seen[1] && lit_seen[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalReplay, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
