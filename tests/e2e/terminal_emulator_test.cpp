// The program in real terminal emulators, end to end: each row starts an emulator
// on a virtual display (or a headless sway) of its own, runs the program in it
// with no display, reads the emulator's window pixel by pixel and judges what a
// person would see there; then ends the run with a key or SIGINT and checks the
// terminal it gave back.
// After the program a swatch of the 16 colours, sent as the program sends them,
// checks the colours that the row expects the terminal to show.
//
// A check that fails today for a fault already known is named in the row's
// `known` with the fault; it then prints its figure instead of failing, and says
// so when it passes, so that the flag can be taken off once the fault is fixed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/terminal_emulator.h"
#include "tests/e2e/terminal_emulator_look.h"
#include "tests/e2e/terminal_emulator_shades.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Where the captures judged and the bytes each terminal was sent are kept for a
// look: the build folder's, whichever folder the test was started from.
const std::filesystem::path kKept = TRAFFIC_SIGNAL_KEPT_DIRECTORY;

// `bytes` kept as `name` in kKept: written beside it first and renamed, so that
// two cases of one row running side by side never leave a file half of each.
void Keep(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = kKept / name;
  const std::filesystem::path part = path.string() + "." + std::to_string(getpid());
  std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes;
  std::error_code error;
  std::filesystem::rename(part, path, error);
  if (error) std::filesystem::remove(part, error);
}

void Figure(const std::string& row, const std::string& text) {
  std::printf("[ figures  ] %s: %s\n", row.c_str(), text.c_str());
  std::fflush(stdout);
}

// The faults known today, by check; nullptr where the check must pass.
// Expected to change as the terminal host is reworked: each is a fault of the
// program, not of the emulator, and its flag goes once it is fixed.
struct KnownFaults {
  const char* shape = nullptr;     // the housing's shape and size; an image at a whole scale
  const char* lamp = nullptr;      // one lamp lit at its centre, the others dark
  const char* colours = nullptr;   // only the screen's colours there, as the terminal shows them
  const char* image = nullptr;     // an image sent where the terminal takes one
  const char* surround = nullptr;  // the cells around the picture black
  const char* codes = nullptr;     // only colour codes that the named terminal has
  const char* seams = nullptr;     // no line where cell rows meet
  const char* letters = nullptr;   // no cell that shows a letter
  const char* lines = nullptr;     // the shell's lines kept across a resize
};

// The lines the shell prints before the program where its lines are checked,
// from the terminal's first row down to near its last, as a shell's screen is
// after a while; and what the script waits for after the program.
constexpr int kShellLineCount = 12;
constexpr char kShellLines[] =
    "clear; n=1; while [ $n -le 12 ]; do echo line-$n; n=$((n + 1)); done";
constexpr char kWaitForLook[] =
    "n=0; while [ ! -e \"$PANE_DIR/looked\" ] && [ $n -lt 200 ]; do sleep 0.05; "
    "n=$((n + 1)); done\n";

// The colour codes in what a terminal was sent that a terminal of `colours`
// colours lacks: 256 and 24-bit colours below 256, the bright backgrounds
// (100-107) below 16; the text console, with 8, takes the bright text colours
// (90-97). By kind, with their counts.
std::map<std::string, long> CodesLacking(const std::string& log, int colours) {
  std::map<std::string, long> lacking;
  for (std::size_t at = log.find("\x1b["); at != std::string::npos;
       at = log.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < log.size() && (std::isdigit(static_cast<unsigned char>(log[end])) ||
                                log[end] == ';' || log[end] == ':')) {
      ++end;
    }
    if (end >= log.size() || log[end] != 'm') continue;
    std::vector<int> parameters;
    std::istringstream numbers(log.substr(at + 2, end - at - 2));
    for (std::string number; std::getline(numbers, number, ';');) {
      parameters.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const int n = parameters[i];
      if ((n == 38 || n == 48) && i + 1 < parameters.size()) {
        const int kind = parameters[i + 1];
        if (colours < 256) ++lacking[std::to_string(n) + ";" + std::to_string(kind)];
        i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
      } else if (colours < 16 && n >= 100 && n <= 107) {
        ++lacking["100-107"];
      }
    }
  }
  return lacking;
}

// The kind of image in what a terminal was sent: "sixel" (DCS, its parameters,
// then q), "kitty" (APC G that sends or places an image, not the query), or
// empty for none.
std::string ImageSent(const std::string& log) {
  for (std::size_t at = log.find("\x1b_G"); at != std::string::npos;
       at = log.find("\x1b_G", at + 3)) {
    const std::size_t end = log.find_first_of(";\x1b", at + 3);
    const std::string keys = log.substr(at + 3, end == std::string::npos ? 0 : end - at - 3);
    if (keys.find("a=q") == std::string::npos) return "kitty";
  }
  for (std::size_t at = log.find("\x1bP"); at != std::string::npos;
       at = log.find("\x1bP", at + 2)) {
    std::size_t end = at + 2;
    while (end < log.size() &&
           (std::isdigit(static_cast<unsigned char>(log[end])) || log[end] == ';')) {
      ++end;
    }
    if (end < log.size() && log[end] == 'q') return "sixel";
  }
  return "";
}

struct EmulatorRow {
  const char* name;
  const char* emulator;  // the executable that must be installed
  // Where its window shows; under sway the window fills the output, of
  // `output_width` x `output_height` pixels.
  DisplayServer server = DisplayServer::kX;
  int output_width = 0;
  int output_height = 0;
  std::vector<std::string> command;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  std::vector<std::string> program_environment{};
  std::vector<std::pair<std::string, std::string>> files{};
  // The WM_CLASS class its window is found by, where it sets no _NET_WM_PID.
  std::string window_class{};
  // The terminal's size in cells, as the command sets it.
  int columns = 80;
  int rows = 24;
  // Pixels between each edge of the window and the cells.
  int border = 2;
  // How the program colours cells here, and for 16 colours the emulator's own.
  CellMode cells = CellMode::kDirect;
  Theme theme = PaletteTheme();
  // The image kind the program should send: "sixel", "kitty" or none (cells).
  std::string image{};
  // What the emulator shows for sixel colour registers at the nearest percent of
  // each palette colour.
  Shades sixel_shades = kPalette;
  // The terminal says it takes sixel images (asked, and checked first).
  bool sixel_terminal = false;
  // Where the emulator logs every byte it is sent, so that what the program sent
  // can be seen: a file of the scratch directory, or a directory whose .log files
  // hold it (mlterm's); empty for none.
  std::string log{};
  // Shell lines before the program.
  std::string before{};
  // The colours of the terminal that TERM names, for the codes in the log.
  int named_colours = 256;
  KnownFaults known{};
  // The key that ends the run (xdotool's name): any key does, and the bytes of
  // one that the terminal sends as a sequence must all be taken.
  std::string key = "q";
  // The lamp changes judged, one after the other.
  int changes = 1;
  // The cells judged for lines where cell rows meet.
  bool seams = false;
  // What the terminal shows for the program's colours is not known beforehand (it
  // ignores some of the codes): the picture is judged by what shows there, in
  // whatever colours, with no swatch.
  bool shown_colours = false;
  // The shell's lines above the program checked after a resize, in the resize
  // test's row.
  bool lines_kept = false;
  // The size in cells that the resize test gives the window; 0: not resized.
  int resize_columns = 0;
  int resize_rows = 0;
};

void PrintTo(const EmulatorRow& row, std::ostream* out) {
  *out << row.name;
}

Shades ImageShades(const EmulatorRow& row, const std::string& kind) {
  return kind == "sixel" ? row.sixel_shades : kPalette;
}

// A check that passes or, for a known fault, is printed.
void Judge(const EmulatorRow& row, const char* known, bool passed, const std::string& what) {
  if (known == nullptr) {
    EXPECT_TRUE(passed) << what;
  } else if (passed) {
    Figure(row.name, "known fault no longer seen (" + std::string(known) + "): " + what);
  } else {
    Figure(row.name, "known fault (" + std::string(known) + "): " + what);
  }
}

// A picture judged in the way it was sent.
struct Judged {
  Sighting sighting;
  CellArea area;  // cells: where the picture is
  bool shape = false, colours = false, surround = false;
  std::string shape_text, colours_text, surround_text;
};

// Whether the housing's box in cells has the screen's housing shape (156 x 347 of
// the 640 x 480 screen), its width within 4 % and a cell of what its height
// gives, and its share of the cells' height when the 4:3 screen fits them,
// within 6 % (a cell picture is off by up to half a cell); the figures into
// `shape`.
bool HousingShaped(const Box& housing, const CellGrid& grid, std::ostream& shape) {
  const double cells_width = grid.columns * grid.width;
  const double cells_height = grid.rows * grid.height;
  const double screen_height = std::min(cells_height, cells_width * 3 / 4);
  const double ratio = housing.Width() / static_cast<double>(housing.Height());
  const double share = housing.Height() / (screen_height * 347 / 480.0);
  shape << ": shape " << ratio << " (156/347 = " << 156.0 / 347.0 << "), height " << share
        << " of the expected";
  // A cell at the housing's side is housing where most of it is: its width is
  // to the cell, on top of the 4% that the rest allows.
  const double expected_width = housing.Height() * 156.0 / 347.0;
  const bool wide_enough =
      std::abs(housing.Width() - expected_width) < 0.04 * expected_width + grid.width;
  return wide_enough && std::abs(share - 1) < 0.06;
}

Judged JudgePicture(const RgbImage& window, const EmulatorRow& row, const CellGrid& grid,
                    const std::string& kind) {
  Judged judged;
  const Shades cells = CellShades(row.cells, row.theme);
  const Shades image = ImageShades(row, kind);
  judged.sighting = See(window, {kind.empty() ? cells : image});
  if (!judged.sighting.housing) {
    judged.shape_text = judged.colours_text = judged.surround_text = "no housing";
    return judged;
  }
  const Box& housing = *judged.sighting.housing;
  std::ostringstream shape;
  shape << "housing " << housing.Width() << " x " << housing.Height() << " at " << housing.left
        << "," << housing.top;
  if (kind.empty()) {
    judged.shape = HousingShaped(housing, grid, shape);

    const CellVerdict verdict = JudgeCells(window, grid, cells, housing, judged.sighting.lit);
    judged.area = verdict.area;
    // Centred in the cells, to the cell (the area found may be a cell off).
    const bool centred =
        std::abs(2 * verdict.area.left + verdict.area.columns - grid.columns) <= 2 &&
        std::abs(2 * verdict.area.top + verdict.area.rows - grid.rows) <= 2;
    shape << (centred ? ", centred" : ", not centred in the cells");
    judged.shape = judged.shape && centred;
    std::ostringstream colours;
    colours << "cells " << verdict.area.columns << " x " << verdict.area.rows << " at "
            << verdict.area.left << "," << verdict.area.top << ": "
            << verdict.stray.Report("pixels of a colour not under their cell") << ", in "
            << verdict.stray_cells << " cells";
    for (const std::string& example : verdict.examples) colours << "; " << example;
    judged.colours = verdict.stray.pixels == 0;
    judged.colours_text = colours.str();
    judged.surround = verdict.around.pixels == 0;
    judged.surround_text = verdict.around.Report("pixels not black around the picture");
  } else {
    const ImageVerdict verdict = JudgeImage(window, grid, image, housing, judged.sighting.lit);
    shape << ": " << kind << " image ";
    if (verdict.scale == 0) {
      shape << "shrunk";
    } else {
      shape << "at scale " << verdict.scale;
    }
    shape << ", screen " << verdict.width << " x " << verdict.height << " at " << verdict.left
          << "," << verdict.top;
    // At a whole scale, the largest that the cells allow (up to 4), the housing
    // exactly that many times the screen's; shrunk, the screen 4:3 to a pixel
    // and as large as the cells allow; the bottom row left free.
    const int cells_width = grid.columns * grid.width;
    const int cells_height = (grid.rows - 1) * grid.height;
    const int fits = std::min(cells_width, cells_height * 4 / 3);
    const int largest = std::clamp(std::min(cells_width / 640, cells_height / 480), 1, 4);
    judged.shape = verdict.scale == 0
                       ? std::abs(verdict.width * 3 - verdict.height * 4) <= 4 &&
                             std::abs(verdict.width - fits) <= 4
                       : verdict.scale == largest && housing.Width() == 156 * verdict.scale &&
                             housing.Height() == 347 * verdict.scale;
    // Centred in the cells above the bottom row, to the cell: the image is whole
    // cells.
    const bool centred =
        std::abs(2 * (verdict.left - grid.left) + verdict.width - cells_width) <= 2 * grid.width &&
        std::abs(2 * (verdict.top - grid.top) + verdict.height - cells_height) <= 2 * grid.height;
    shape << (centred ? ", centred" : ", not centred in the cells");
    judged.shape = judged.shape && centred;
    judged.colours = verdict.stray.pixels == 0 && verdict.faults.Empty();
    judged.colours_text = verdict.stray.Report("pixels of none of the shown colours") + "; " +
                          (verdict.faults.Empty() ? "screen as drawn" : verdict.faults.Report());
    judged.surround = verdict.around.pixels == 0;
    judged.surround_text = verdict.around.Report("pixels not black around the screen");
  }
  judged.shape_text = shape.str();
  return judged;
}

class TerminalEmulatorTest : public ::testing::TestWithParam<EmulatorRow> {
 protected:
  void SetUp() override {
    const EmulatorRow& row = GetParam();
    kept_.emplace(__FILE__, __LINE__,
                  "what the row saw is kept as " + (kKept / row.name).string() + "*.ppm, *.log");
    for (const std::string& program : {std::string(row.emulator), row.command.front()}) {
      if (!TerminalEmulator::Installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (row.server == DisplayServer::kX) {
      for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!TerminalEmulator::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
      }
    }
    EmulatorOptions options;
    options.server = row.server;
    if (row.server == DisplayServer::kSway) {
      options.screen_width = row.output_width;
      options.screen_height = row.output_height;
    }
    options.command = row.command;
    options.environment = row.environment;
    options.program_environment = row.program_environment;
    options.files = row.files;
    options.window_class = row.window_class;
    options.before = row.before;
    if (row.sixel_terminal) options.before += std::string("\n") + kAskDeviceAttributes;
    const std::string suite =
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    keeps_lines_ = row.lines_kept && suite.find("Lines") != std::string::npos;
    if (keeps_lines_) {
      // Lines of the shell's before the program; after it, the script waits (10 s
      // at most) until the test has looked at them.
      options.before += std::string("\n") + kShellLines;
      options.after = kWaitForLook;
    }
    options.after += std::string(kKeepLeftover) + "\n" +
                     SwatchScript(row.cells, row.image == "sixel") + "touch \"$PANE_DIR/swatch\"";
    try {
      emulator_.emplace(options);
    } catch (const MissingCommand& missing) {
      GTEST_SKIP() << missing.what();
    } catch (const std::runtime_error& failed) {
      GTEST_SKIP() << "sway could not start here: " << failed.what();
    }
    if (!emulator_->WaitForWindow(20s)) {
      const bool running = emulator_->EmulatorRunning();
      const std::string error = emulator_->EmulatorError();
      emulator_.reset();
      GTEST_SKIP() << row.emulator << (running ? " showed no window" : " could not start")
                   << " here:\n"
                   << error;
    }
  }

  CellGrid Grid(const RgbImage& window) const {
    const EmulatorRow& row = GetParam();
    return {row.border,
            row.border,
            (window.width - 2 * row.border) / row.columns,
            (window.height - 2 * row.border) / row.rows,
            row.columns,
            row.rows};
  }

  // Every byte the terminal was sent so far, where it logs them.
  std::string Log() const {
    const EmulatorRow& row = GetParam();
    if (row.log.empty()) return "";
    const std::filesystem::path at = emulator_->Directory() / row.log;
    std::error_code error;
    if (!std::filesystem::is_directory(at, error)) return emulator_->File(row.log);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(at, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".log" || name.starts_with("msg")) continue;
      log += emulator_->File((std::filesystem::path(row.log) / name).string());
    }
    return log;
  }

  // Waits for the program's picture: a housing shown, and the same pixels in two
  // captures 100 ms apart, so that no frame is caught half drawn; other pixels
  // than `unlike`'s, when given. One with a lamp lit and the others dark if one
  // comes within `limit` (the first frames may have none lit), else the last such.
  // The picture judged is kept as NAME.ppm (NAME-next.ppm for a later one), for
  // a look.
  std::optional<RgbImage> WaitForPicture(const RgbImage* unlike = nullptr,
                                         std::chrono::milliseconds limit = 15s) {
    const EmulatorRow& row = GetParam();
    if (row.shown_colours) return WaitForStill(unlike, limit);
    const std::vector<Shades> shades = {CellShades(row.cells, row.theme),
                                        ImageShades(row, row.image)};
    std::optional<RgbImage> last;
    std::optional<RgbImage> stable;
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      std::optional<RgbImage> now = emulator_->Capture();
      if (now && last && now->pixels == last->pixels &&
          (unlike == nullptr || now->pixels != unlike->pixels)) {
        const Sighting sighting = See(*now, shades);
        if (sighting.housing) {
          stable = now;
          if ((sighting.lit >= 0 && sighting.dark == 2) || row.known.lamp != nullptr) break;
        }
      }
      last = std::move(now);
      std::this_thread::sleep_for(100ms);
    }
    const std::string suite =
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    const std::string name = std::string(row.name) +
                             (suite.find("Resize") != std::string::npos ? "-resized" : "") +
                             (suite.find("Lines") != std::string::npos ? "-lines" : "") +
                             (unlike == nullptr ? "" : "-next");
    if (stable || last) Save(stable ? *stable : *last, name + ".ppm");
    return stable;
  }

  // For a row of unknown colours: the window once two captures 100 ms apart agree,
  // from a second after the program started (it draws its first frame well
  // before), other than `unlike` when given, within `limit`. Kept as WaitForPicture
  // keeps its pictures.
  std::optional<RgbImage> WaitForStill(const RgbImage* unlike, std::chrono::milliseconds limit) {
    const EmulatorRow& row = GetParam();
    if (!TerminalEmulator::WaitUntil([&] { return emulator_->ProgramPid().has_value(); })) {
      return std::nullopt;
    }
    if (unlike == nullptr) std::this_thread::sleep_for(1s);
    std::optional<RgbImage> last;
    std::optional<RgbImage> still;
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline && !still) {
      std::optional<RgbImage> now = emulator_->Capture();
      if (now && last && now->pixels == last->pixels &&
          (unlike == nullptr || now->pixels != unlike->pixels)) {
        still = now;
      }
      last = std::move(now);
      std::this_thread::sleep_for(100ms);
    }
    if (still) Save(*still, std::string(row.name) + (unlike == nullptr ? "" : "-next") + ".ppm");
    return still;
  }

  // A picture of a row of unknown colours, as a person judges it: the housing in
  // a colour that is not black, in its shape and size and centred; one lamp lit,
  // the others dark; no letters in any cell. The lamp lit; -1 for none.
  int ExpectShown(const RgbImage& window, const std::string& when) {
    const EmulatorRow& row = GetParam();
    const CellGrid grid = Grid(window);
    const ShownSighting shown = SeeShown(window, grid);
    std::ostringstream shape;
    bool shaped = false;
    if (shown.sighting.housing) {
      const Box& housing = *shown.sighting.housing;
      char colour[8];
      std::snprintf(colour, sizeof colour, "%06X", shown.housing_colour);
      shape << "housing " << colour << ", " << housing.Width() << " x " << housing.Height()
            << " at " << housing.left << "," << housing.top;
      shaped = HousingShaped(housing, grid, shape);
      // The housing stands left of the screen's middle (x 203 to 358 of 640),
      // the screen in the middle of the cells.
      const double middle = housing.left + housing.Width() / 2.0 - grid.left;
      const double expected =
          grid.columns * grid.width / 2.0 + (280.5 - 320.0) * housing.Width() / 156.0;
      const bool centred = std::abs(middle - expected) <= grid.width;
      shape << (centred ? ", centred" : ", not centred in the cells");
      shaped = shaped && centred;
    } else {
      shape << "nothing but black";
    }
    Figure(row.name, when + shape.str());
    Judge(row, row.known.shape, shaped, when + shape.str());
    char lit[8];
    std::snprintf(lit, sizeof lit, "%06X", shown.lit_colour);
    const std::string lamps = "lamp lit " + std::to_string(shown.sighting.lit) + " (" + lit +
                              "), dark " + std::to_string(shown.sighting.dark);
    Figure(row.name, when + lamps);
    Judge(row, row.known.lamp, shown.sighting.lit >= 0 && shown.sighting.dark == 2, when + lamps);
    const std::vector<std::string> letters = LetterCells(window, grid);
    std::string listed = std::to_string(letters.size()) + " cells show no block";
    for (std::size_t i = 0; i < letters.size() && i < 6; ++i) {
      listed += (i == 0 ? ": " : ", ") + letters[i];
    }
    Figure(row.name, when + listed);
    Judge(row, row.known.letters, letters.empty(), when + listed);
    return shown.sighting.lit;
  }

  static void Save(const RgbImage& image, const std::string& name) {
    std::string ppm =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    ppm.reserve(ppm.size() + 3 * image.pixels.size());
    for (const std::uint32_t pixel : image.pixels) {
      ppm += static_cast<char>(pixel >> 16);
      ppm += static_cast<char>(pixel >> 8);
      ppm += static_cast<char>(pixel);
    }
    Keep(name, ppm);
  }

  // The terminal's settings as they were before the program, and nothing the
  // terminal answered left for the shell to read as typed.
  void ExpectRestored() {
    EXPECT_FALSE(emulator_->SettingsBefore().empty());
    EXPECT_EQ(emulator_->SettingsAfter(), emulator_->SettingsBefore());
    ASSERT_TRUE(TerminalEmulator::WaitUntil(
        [&] { return std::filesystem::exists(emulator_->Directory() / "swatch"); }, 5s))
        << "the script did not go on after the program";
    const std::string leftover = emulator_->File("leftover");
    std::string shown;
    for (const char c : leftover) {
      if (c >= 0x20 && c < 0x7F) {
        shown += c;
      } else {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
        shown += code;
      }
    }
    EXPECT_TRUE(leftover.empty()) << leftover.size() << " bytes left unread: " << shown;
  }

  // The swatch shown after the program, once two captures agree: the colours the
  // row expects the terminal to show must be the ones it shows.
  void ExpectSwatch() {
    const EmulatorRow& row = GetParam();
    // A terminal that draws on its own schedule (kitty) may show it a moment later.
    const Shades cells_expected = CellShades(row.cells, row.theme);
    Shades cells{}, sixels{};
    std::optional<RgbImage> now;
    TerminalEmulator::WaitUntil(
        [&] {
          now = emulator_->Capture();
          if (!now) return false;
          cells = MeasuredCells(*now, Grid(*now));
          sixels = MeasuredSixels(*now, Grid(*now));
          return cells == cells_expected && (row.image != "sixel" || sixels == row.sixel_shades);
        },
        3s);
    ASSERT_TRUE(now);
    Save(*now, std::string(row.name) + "-swatch.ppm");
    Figure(row.name, "swatch, cells: " + Listed(cells));
    EXPECT_EQ(Listed(cells), Listed(cells_expected))
        << "the terminal shows other colours for the cells' codes than the row expects";
    if (row.image == "sixel") {
      Figure(row.name, "swatch, sixel: " + Listed(sixels));
      EXPECT_EQ(Listed(sixels), Listed(row.sixel_shades))
          << "the terminal shows other colours for sixel registers than the row expects";
    }
    // Below the swatch, the terminal as the program left it once cleared: its own
    // background everywhere, no image or cell of the picture kept.
    const CellGrid grid = Grid(*now);
    const std::uint32_t background =
        now->At(grid.left + grid.columns * grid.width - 1, grid.top + grid.height / 2);
    Tally left;
    for (int y = grid.top + 4 * grid.height; y < grid.top + grid.rows * grid.height; ++y) {
      for (int x = grid.left; x < grid.left + grid.columns * grid.width; ++x) {
        if (now->At(x, y) != background) left.Add(now->At(x, y));
      }
    }
    EXPECT_EQ(left.pixels, 0) << left.Report("pixels other than the terminal's background") +
                                     " after the program, below the swatch";
    // The program's last bytes, before the swatch's: the screen and the cursor
    // given back.
    if (!row.log.empty()) {
      const std::string log = Log();
      const std::string program = log.substr(0, log.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J"));
      const auto after = [&](const char* restored, const char* taken) {
        const std::size_t at = program.rfind(restored);
        return at != std::string::npos &&
               (program.rfind(taken) == std::string::npos || program.rfind(taken) < at);
      };
      EXPECT_TRUE(after("\x1b[?1049l", "\x1b[?1049h")) << "the main screen is not given back";
      EXPECT_TRUE(after("\x1b[?25h", "\x1b[?25l")) << "the cursor is not shown again";
    }
  }

  // The lamp lit at its centre in a picture; -1 for none.
  int LitLamp(const RgbImage& image) const {
    const EmulatorRow& row = GetParam();
    return See(image, {CellShades(row.cells, row.theme), ImageShades(row, row.image)}).lit;
  }

  // A picture and the next one, judged in the way the program sent them, on
  // `grid`'s cells; `when` names them in the figures.
  void ExpectPictures(const RgbImage& image, const RgbImage& next, const std::string& sent,
                      const CellGrid& grid, const std::string& when) {
    const EmulatorRow& row = GetParam();
    const Judged first = JudgePicture(image, row, grid, sent);
    const Judged later = JudgePicture(next, row, grid, sent);
    for (const Judged* judged : {&first, &later}) {
      const std::string which = when + (judged == &first ? "" : "next: ");
      Figure(row.name, which + judged->shape_text);
      Figure(row.name, which + judged->colours_text);
      Figure(row.name, which + judged->surround_text);
    }
    Judge(row, row.known.shape, first.shape && later.shape,
          when + first.shape_text + "; next: " + later.shape_text);
    Judge(row, row.known.lamp,
          first.sighting.lit >= 0 && first.sighting.dark == 2 && later.sighting.lit >= 0 &&
              later.sighting.dark == 2 && later.sighting.lit != first.sighting.lit,
          when + "lamp lit " + std::to_string(first.sighting.lit) + " then " +
              std::to_string(later.sighting.lit) + ", dark " + std::to_string(first.sighting.dark) +
              " then " + std::to_string(later.sighting.dark));
    Judge(row, row.known.colours, first.colours && later.colours,
          when + "first: " + first.colours_text + "; next: " + later.colours_text);
    Judge(row, row.known.surround, first.surround && later.surround,
          when + "first: " + first.surround_text + "; next: " + later.surround_text);
    if (row.seams && sent.empty()) {
      std::string text;
      bool none = true;
      for (const auto& [judged, window] : {std::pair{&first, &image}, std::pair{&later, &next}}) {
        const SeamVerdict seams = JudgeSeams(*window, grid, judged->area);
        text += (text.empty() ? "" : "; next: ") +
                seams.pixels.Report("pixels of lines where cell rows meet") + ", at " +
                std::to_string(seams.meetings) + " of " + std::to_string(judged->area.rows - 1) +
                " meetings";
        for (const std::string& example : seams.examples) text += "; " + example;
        none = none && seams.pixels.pixels == 0;
      }
      Figure(row.name, when + text);
      Judge(row, row.known.seams, none, when + text);
    }
  }

  // The shell's lines are printed before the program and looked at after it.
  bool keeps_lines_ = false;
  std::optional<TerminalEmulator> emulator_;
  // Names, in every failure of the case, where its captures are kept.
  std::optional<::testing::ScopedTrace> kept_;
};

TEST_P(TerminalEmulatorTest, ShowsTheSignalAndEndsOnAKey) {
  const EmulatorRow& row = GetParam();
  if (row.shown_colours) {
    const std::optional<RgbImage> image = WaitForPicture();
    ASSERT_TRUE(image) << "the window did not hold still";
    const std::optional<RgbImage> next = WaitForPicture(&*image, 5s);
    ASSERT_TRUE(next) << "the window did not change within 5 s";
    const int first = ExpectShown(*image, "");
    const int later = ExpectShown(*next, "next: ");
    Judge(row, row.known.lamp, first >= 0 && later >= 0 && first != later,
          "lamp lit " + std::to_string(first) + " then " + std::to_string(later));
    emulator_->Type(row.key);
    EXPECT_EQ(emulator_->WaitForStatus(5s), 0);
    ExpectRestored();
    return;
  }
  if (row.sixel_terminal) {
    // The set-up itself: the terminal must say it takes sixels.
    ASSERT_TRUE(TerminalEmulator::WaitUntil([&] { return emulator_->ProgramPid().has_value(); }))
        << "the program did not start";
    const std::string attributes = emulator_->File("attributes");
    std::string parameters = attributes.substr(0, attributes.find('c')) + ";";
    ASSERT_NE(parameters.find(";4;"), std::string::npos)
        << "the terminal does not say it takes sixels: " << attributes.size() << " bytes";
  }
  const std::optional<RgbImage> image = WaitForPicture();
  ASSERT_TRUE(image) << "no picture with the housing in its colour";
  const auto shown = SteadyClock::now();
  Figure(row.name, "window " + std::to_string(image->width) + " x " +
                       std::to_string(image->height) + ", picture after " +
                       std::to_string((shown - emulator_->Started()) / 1ms) + " ms");
  // The next lamp: a picture other than the first.
  const std::optional<RgbImage> next = WaitForPicture(&*image, 5s);
  ASSERT_TRUE(next) << "the picture did not change within 5 s";

  // Both judged in the way the program sent them, where that can be seen.
  const std::string log = Log();
  if (!log.empty()) Keep(std::string(row.name) + ".log", log);
  const std::string sent = row.log.empty() ? row.image : ImageSent(log);
  if (!row.log.empty()) {
    Figure(row.name, std::to_string(log.size()) + " bytes sent, " +
                         (sent.empty() ? "no image" : "with a " + sent + " image"));
    Judge(row, row.known.image, sent == row.image,
          sent.empty() ? "cells were sent, no image" : "a " + sent + " image was sent");
  }
  ExpectPictures(*image, *next, sent, Grid(*image), "");
  std::vector<int> lit = {LitLamp(*image), LitLamp(*next)};
  // More lamp changes, where each is drawn over the last (images in pieces).
  std::optional<RgbImage> last = next;
  std::size_t logged = Log().size();
  for (int change = 2; change <= row.changes; ++change) {
    std::optional<RgbImage> later = WaitForPicture(&*last, 5s);
    ASSERT_TRUE(later) << "the picture did not change within 5 s after change " << change - 1;
    if (!row.log.empty()) {
      const std::size_t now = Log().size();
      Figure(row.name, "change " + std::to_string(change) + ": " + std::to_string(now - logged) +
                           " bytes sent for it");
      logged = now;
    }
    ExpectPictures(*last, *later, sent, Grid(*later), "change " + std::to_string(change) + ": ");
    lit.push_back(LitLamp(*later));
    last = std::move(later);
  }
  // The lamps lit in the cycle's order: yellow, green, yellow, red, and again.
  constexpr int kCycle[4] = {1, 2, 1, 0};
  bool in_order = false;
  for (int start = 0; start < 4 && !in_order; ++start) {
    in_order = true;
    for (std::size_t i = 0; i < lit.size(); ++i) {
      if (lit[i] != kCycle[(static_cast<std::size_t>(start) + i) % 4]) in_order = false;
    }
  }
  std::string order;
  for (const int lamp : lit) order += " " + std::to_string(lamp);
  Figure(row.name, "lamps lit in turn (0 red, 1 yellow, 2 green):" + order);
  Judge(row, row.known.lamp, in_order, "lamps lit in turn (0 red, 1 yellow, 2 green):" + order);

  if (!row.log.empty()) {
    std::string lacking;
    for (const auto& [code, count] : CodesLacking(log, row.named_colours)) {
      lacking += " " + code + " x" + std::to_string(count);
    }
    const std::string codes = "colour codes that a terminal of " +
                              std::to_string(row.named_colours) +
                              " colours lacks:" + (lacking.empty() ? " none" : lacking);
    Figure(row.name, codes);
    Judge(row, row.known.codes, lacking.empty(), codes);
  }

  const auto typing = SteadyClock::now();
  emulator_->Type(row.key);
  const auto typed = SteadyClock::now();
  const std::optional<int> status = emulator_->WaitForStatus(5s);
  EXPECT_EQ(status, 0);
  // As in a window: the key is taken at the program's next look at the keyboard,
  // within one pause.
  EXPECT_LT(SteadyClock::now() - typed, 2s);
  Figure(row.name, row.key + " typed in " + std::to_string((typed - typing) / 1ms) +
                       " ms, the run ended " + std::to_string((SteadyClock::now() - typed) / 1ms) +
                       " ms later");
  ExpectRestored();
  ExpectSwatch();
}

TEST_P(TerminalEmulatorTest, EndsOnInterrupt) {
  ASSERT_TRUE(WaitForPicture()) << "no picture with the housing in its colour";
  const auto sent = SteadyClock::now();
  emulator_->SignalProgram(SIGINT);
  EXPECT_EQ(emulator_->WaitForStatus(5s), 255);
  Figure(GetParam().name,
         "ended on SIGINT after " + std::to_string((SteadyClock::now() - sent) / 1ms) + " ms");
  ExpectRestored();
}

// The rows whose window is resized, with its new size in cells.
class TerminalEmulatorResizeTest : public TerminalEmulatorTest {
 protected:
  // The window resized to `columns` x `rows` cells of `grid`'s size, and the
  // picture judged there, as a window manager and a person would.
  std::optional<RgbImage> ResizedPicture(const RgbImage& before, CellGrid& grid, int columns,
                                         int rows) {
    const EmulatorRow& row = GetParam();
    emulator_->Resize(2 * row.border + columns * grid.width, 2 * row.border + rows * grid.height);
    if (!TerminalEmulator::WaitUntil(
            [&] {
              const std::optional<RgbImage> now = emulator_->Capture();
              return now && (now->width != before.width || now->height != before.height);
            },
            5s)) {
      ADD_FAILURE() << "the window kept its size";
      return std::nullopt;
    }
    // The program redraws within a pause; what the terminal shows before is not
    // the program's.
    std::this_thread::sleep_for(900ms);
    std::optional<RgbImage> after = WaitForPicture();
    if (after) {
      grid.columns = (after->width - 2 * row.border) / grid.width;
      grid.rows = (after->height - 2 * row.border) / grid.height;
    }
    return after;
  }
};

TEST_P(TerminalEmulatorResizeTest, ShowsTheSignalAgainAfterAResize) {
  const EmulatorRow& row = GetParam();
  const std::optional<RgbImage> image = WaitForPicture();
  ASSERT_TRUE(image) << "no picture with the housing in its colour";
  CellGrid grid = Grid(*image);
  emulator_->Resize(2 * row.border + row.resize_columns * grid.width,
                    2 * row.border + row.resize_rows * grid.height);
  ASSERT_TRUE(TerminalEmulator::WaitUntil(
      [&] {
        const std::optional<RgbImage> now = emulator_->Capture();
        return now && (now->width != image->width || now->height != image->height);
      },
      5s))
      << "the window kept its size";
  const auto resized = SteadyClock::now();
  // The program redraws within a pause; what the terminal shows before is not
  // the program's.
  std::this_thread::sleep_for(900ms);
  const std::optional<RgbImage> after = WaitForPicture();
  ASSERT_TRUE(after) << "no picture after the resize";
  grid.columns = (after->width - 2 * row.border) / grid.width;
  grid.rows = (after->height - 2 * row.border) / grid.height;
  Figure(row.name, "resized to " + std::to_string(grid.columns) + " x " +
                       std::to_string(grid.rows) + " cells, picture judged " +
                       std::to_string((SteadyClock::now() - resized) / 1ms) + " ms later");
  const std::optional<RgbImage> next = WaitForPicture(&*after, 5s);
  ASSERT_TRUE(next) << "the picture did not change within 5 s";
  ASSERT_EQ(next->width, after->width);
  const std::string sent = row.log.empty() ? row.image : ImageSent(Log());
  ExpectPictures(*after, *next, sent, grid, "resized: ");
  emulator_->Type(row.key);
  EXPECT_EQ(emulator_->WaitForStatus(5s), 0);
  ExpectRestored();
}

// The shell's lines kept across a resize in the middle of a run: the window made
// smaller, the picture drawn there, then its size given back; once the run has
// ended, the main screen must show the lines the shell printed before the
// program, where they were. Judged by the cells of those rows: each shows text
// (pixels other than the terminal's background) where its line was printed.
class TerminalEmulatorLinesTest : public TerminalEmulatorResizeTest {};

TEST_P(TerminalEmulatorLinesTest, KeepsTheShellsLinesAcrossAResize) {
  const EmulatorRow& row = GetParam();
  const std::optional<RgbImage> image = WaitForPicture();
  ASSERT_TRUE(image) << "no picture with the housing in its colour";
  CellGrid grid = Grid(*image);
  const std::optional<RgbImage> smaller =
      ResizedPicture(*image, grid, row.columns * 3 / 4, row.rows * 3 / 4);
  ASSERT_TRUE(smaller) << "no picture after the window was made smaller";
  const std::optional<RgbImage> again = ResizedPicture(*smaller, grid, row.columns, row.rows);
  ASSERT_TRUE(again) << "no picture after the window was given its size back";
  emulator_->Type(row.key);
  ASSERT_EQ(emulator_->WaitForStatus(5s), 0);
  // The main screen as the terminal shows it once the program's last bytes are
  // drawn: two captures 100 ms apart that agree.
  std::optional<RgbImage> shown;
  std::optional<RgbImage> last;
  TerminalEmulator::WaitUntil(
      [&] {
        std::optional<RgbImage> now = emulator_->Capture();
        const bool still = now && last && now->pixels == last->pixels;
        last = std::move(now);
        if (still) shown = last;
        return still;
      },
      5s);
  std::ofstream(emulator_->Directory() / "looked").close();
  ASSERT_TRUE(shown) << "the window did not hold still after the run";
  Save(*shown, std::string(row.name) + "-lines-after.ppm");
  grid = Grid(*shown);
  // The terminal's background, from the last cell of the last row, where nothing
  // was printed.
  const std::uint32_t background =
      shown->At(grid.left + grid.columns * grid.width - 2, grid.top + grid.rows * grid.height - 2);
  std::string rows_text;
  int kept = 0;
  for (int line = 0; line < kShellLineCount; ++line) {
    long ink = 0;
    for (int y = grid.top + line * grid.height; y < grid.top + (line + 1) * grid.height; ++y) {
      for (int x = grid.left; x < grid.left + 6 * grid.width; ++x) {
        if (shown->At(x, y) != background) ++ink;
      }
    }
    kept += ink > 0;
    rows_text += " " + std::to_string(ink);
  }
  const std::string text =
      std::to_string(kept) + " of " + std::to_string(kShellLineCount) +
      " lines of the shell's shown after the run (pixels of text by row:" + rows_text + ")";
  Figure(row.name, text);
  Judge(row, row.known.lines, kept == kShellLineCount, text);
  ExpectRestored();
}

// xterm's own 16 colours, and the same set to the screen's, in the terminal's
// order (red before blue).
constexpr Theme kXtermTheme = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                               0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                               0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// mlterm's: xterm's but for a darker grey for bright black.
constexpr Theme kMltermTheme = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                0x00CDCD, 0xE5E5E5, 0x505050, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// The colours a sixel register at a percent shows: xterm rounds the percent's
// 0-255 value, mlterm drops its fraction (67 % is AB in xterm, AA in mlterm; 33 %
// is 54 in both).
Shades SixelShades(int sixty_seven, int thirty_three) {
  Shades shades{};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t colour = 0;
    for (const int shift : {16, 8, 0}) {
      const int channel = static_cast<int>(kPalette[static_cast<std::size_t>(i)] >> shift & 0xFF);
      const int shown = channel == 0xAA ? sixty_seven : channel == 0x55 ? thirty_three : channel;
      colour |= static_cast<std::uint32_t>(shown) << shift;
    }
    shades[static_cast<std::size_t>(i)] = colour;
  }
  return shades;
}
std::vector<std::string> PaletteColours() {
  const Theme theme = PaletteTheme();
  std::vector<std::string> options;
  for (int i = 0; i < 16; ++i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06X", theme[static_cast<std::size_t>(i)]);
    options.insert(options.end(), {"-xrm", "XTerm*color" + std::to_string(i) + ": " + colour});
  }
  return options;
}

// The emulators' fonts and sizes are fixed, so that the cells' place is known:
// DejaVu Sans Mono (8 x 17 pixels a cell in xterm and kitty at 10 points, 10 x 19
// in mlterm at 16 pixels); 80 x 24 cells, more where an image is to fit whole.
std::vector<std::string> Xterm(std::vector<std::string> more, const char* geometry = "80x24") {
  std::vector<std::string> command = {
      "xterm", "-l", "-lf",       "$DIR/log", "-fa", "DejaVu Sans Mono:antialias=false",
      "-fs",   "10", "-geometry", geometry};
  command.insert(command.end(), more.begin(), more.end());
  command.push_back("-e");
  return command;
}

// GNU screen in such an xterm, which says it has 256 colours so that screen passes
// them on; screen logs what the program writes into it.
std::vector<std::string> ScreenInXterm(std::vector<std::string> more) {
  more.insert(more.begin(), {"-tn", "xterm-256color"});
  std::vector<std::string> command = Xterm(more);
  command.insert(command.end(), {"screen", "-c", "$DIR/screenrc"});
  return command;
}
constexpr char kScreenrc[] =
    "startup_message off\nautodetach off\nterm screen-256color\n"
    "logfile $DIR/screen.log\nlogfile flush 0\ndeflog on\n";

// konsole with the built-in profile, changed on its command line: DejaVu Sans Mono
// at 10 points without anti-aliasing (8 x 17 pixels a cell), no margin, no
// scroll bar and no marks of scrolled lines beside the cells, so that the cells
// fill the window, and no note of the size over the cells when the window takes
// it. Its window state, in konsolerc, hides both tool bars; the
// state is what konsole saves itself, with each bar's shown flag cleared.
std::vector<std::string> Konsole(int columns, int rows) {
  return {"konsole",
          "--nofork",
          "--builtin-profile",
          "--hide-menubar",
          "--hide-tabbar",
          "--notransparency",
          "-p",
          "Font=DejaVu Sans Mono,10",
          "-p",
          "AntiAliasFonts=false",
          "-p",
          "TerminalColumns=" + std::to_string(columns),
          "-p",
          "TerminalRows=" + std::to_string(rows),
          "-p",
          "TerminalMargin=0",
          "-p",
          "ScrollBarPosition=2",
          "-p",
          "HighlightScrolledLines=false",
          "-p",
          "BlinkingCursorEnabled=false",
          "-p",
          "ShowTerminalSizeHint=false",
          "-e"};
}
const std::pair<std::string, std::string> kKonsoleConfiguration = {
    "config/konsolerc",
    "[MainWindow]\nMenuBar=Disabled\nState="
    "AAAA/"
    "wAAAAD9AAAAAQAAAAAAAAAAAAAAAPwCAAAAAvsAAAAiAFEAdQBpAGMAawBDAG8AbQBtAGEAbgBkAHMARABvAGMAawAA"
    "AAAA/////wAAATcA////+wAAABwAUwBTAEgATQBhAG4AYQBnAGUAcgBEAG8AYwBrAAAAAAD/////AAAA5gD///"
    "8AAALYAAAB"
    "/gAAAAQAAAAEAAAACAAAAAj8AAAAAQAAAAIAAAACAAAAFgBtAGEAaQBuAFQAbwBvAGwAQgBhAHIAAAAAAP////"
    "8AAAAAAAAA"
    "AAAAABwAcwBlAHMAcwBpAG8AbgBUAG8AbwBsAGIAYQByAAAAAKD/////AAAAAAAAAAA=\n"};
// Its runtime directory is the scratch directory (private, as it must be); no
// session bus, so no instance of another test is reused.
const std::vector<std::pair<std::string, std::optional<std::string>>> kKonsoleEnvironment = {
    {"XDG_RUNTIME_DIR", "$DIR"}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};

// Eterm without its scroll bar, button bar and background image, on the core
// font that every X server has, also for the wide characters it would look for.
std::vector<std::string> EtermCommand() {
  std::vector<std::string> command = {"Eterm",         "-g", "80x24", "--scrollbar=0",
                                      "--buttonbar=0", "-P", "",      "-F",
                                      "fixed",         "-M", "fixed"};
  for (const char* font : {"--mfont1", "--mfont2", "--mfont3", "--mfont4"}) {
    command.insert(command.end(), {font, "fixed"});
  }
  command.push_back("-e");
  return command;
}

// A user's fontconfig settings (the scratch directory's) that turn anti-aliasing
// off, for a terminal that has no setting of its own for it.
const std::pair<std::string, std::string> kNoAntialiasing = {
    "config/fontconfig/fonts.conf",
    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
    "  <match target=\"font\"><edit name=\"antialias\" mode=\"assign\"><bool>false</bool>"
    "</edit></match>\n</fontconfig>\n"};

// PuTTY's own 16 colours.
constexpr Theme kPuttyTheme = {0x000000, 0xBB0000, 0x00BB00, 0xBBBB00, 0x0000BB, 0xBB00BB,
                               0x00BBBB, 0xBBBBBB, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                               0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// foot's font in points at 96 dots an inch whatever the output says, no padding,
// a steady cursor.
const std::pair<std::string, std::string> kFootConfiguration = {
    "foot.ini", "font=DejaVu Sans Mono:size=10\ndpi-aware=no\npad=0x0\n[cursor]\nblink=no\n"};

const EmulatorRow kRows[] = {
    // TERM=xterm: 8 colours named, so the 16 basic and bright ones, in xterm's theme.
    {.name = "Xterm",
     .emulator = "xterm",
     .command = Xterm({}),
     .cells = CellMode::k16,
     .theme = kXtermTheme,
     .log = "log",
     .named_colours = 16,
     .lines_kept = true,
     .resize_columns = 100,
     .resize_rows = 30},
    // TERM=xterm-256color: the nearest of the 240 fixed colours.
    {.name = "Xterm256",
     .emulator = "xterm",
     .command = Xterm({"-tn", "xterm-256color"}),
     .cells = CellMode::k256,
     .log = "log",
     .key = "Escape"},
    // TERM=xterm-direct: 24-bit colour, which xterm shows exactly.
    {.name = "XtermDirect",
     .emulator = "xterm",
     .command = Xterm({"-tn", "xterm-direct"}),
     .log = "log",
     .key = "ctrl+c"},
    // A 16-colour terminal whose colours are the screen's: every colour exact.
    {.name = "Xterm16",
     .emulator = "xterm",
     .command = Xterm(PaletteColours()),
     .program_environment = {"TERM=xterm-16color"},
     .cells = CellMode::k16,
     .log = "log",
     .named_colours = 16,
     .key = "F1"},
    // The text console's name in xterm, with the same colours.
    {.name = "XtermAsLinux",
     .emulator = "xterm",
     .command = Xterm(PaletteColours()),
     .program_environment = {"TERM=linux"},
     .cells = CellMode::k16,
     .log = "log",
     .named_colours = 8,
     .key = "Up"},
    // A VT340 with sixels and 256 colour registers, room for the screen whole.
    {.name = "XtermSixel",
     .emulator = "xterm",
     .command = Xterm({"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                       "XTerm*numColorRegisters: 256", "-xrm", "XTerm*sixelScrolling: true"},
                      "90x30"),
     .columns = 90,
     .rows = 30,
     .cells = CellMode::k16,
     .theme = kXtermTheme,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAB, 0x54),
     .sixel_terminal = true,
     .log = "log",
     .named_colours = 16,
     .key = "ctrl+c",
     .changes = 4,
     .resize_columns = 110,
     .resize_rows = 36},
    // The same with the VT340's own 16 colour registers.
    {.name = "XtermSixel16",
     .emulator = "xterm",
     .command = Xterm({"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340"}, "90x30"),
     .columns = 90,
     .rows = 30,
     .cells = CellMode::k16,
     .theme = kXtermTheme,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAB, 0x54),
     .sixel_terminal = true,
     .log = "log",
     .named_colours = 16,
     .key = "space"},
    // GNU screen inside xterm: a multiplexer, so cells; screen logs what the
    // program writes into it.
    {.name = "ScreenInXterm",
     .emulator = "screen",
     .command = ScreenInXterm({}),
     .environment = {{"SCREENDIR", "$DIR/screens"}},
     .files = {{"screenrc", kScreenrc}},
     .cells = CellMode::k256,
     .log = "screen.log",
     .key = "Escape",
     .resize_columns = 100,
     .resize_rows = 30},
    // The same in an xterm that takes sixels: screen does not pass them on, so
    // cells still.
    {.name = "ScreenInXtermSixel",
     .emulator = "screen",
     .command = ScreenInXterm({"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                               "XTerm*numColorRegisters: 256"}),
     .environment = {{"SCREENDIR", "$DIR/screens"}},
     .files = {{"screenrc", kScreenrc}},
     .cells = CellMode::k256,
     .log = "screen.log",
     .key = "F1"},
    // Sixel images, room for the screen whole; mlterm logs what it is sent.
    {.name = "Mlterm",
     .emulator = "mlterm",
     .command = {"mlterm", "--sb=false", "--restart=false", "--logmsg=false", "--logseq=true", "-g",
                 "90x28", "-w", "16", "-e"},
     .columns = 90,
     .rows = 28,
     .cells = CellMode::k16,
     .theme = kMltermTheme,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAA, 0x54),
     .log = ".mlterm",
     .key = "F1",
     .changes = 4,
     .resize_columns = 80,
     .resize_rows = 24},
    // kitty images; kitty needs OpenGL, which Mesa's software renderer gives it.
    {.name = "Kitty",
     .emulator = "kitty",
     .command = {"kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o",
                 "font_size=10", "-o", "initial_window_width=90c", "-o",
                 "initial_window_height=30c", "-o", "remember_window_size=no", "-o",
                 "window_padding_width=0", "-o", "placement_strategy=top-left", "--dump-bytes",
                 "$DIR/log"},
     .columns = 90,
     .rows = 30,
     .border = 0,
     .image = "kitty",
     .log = "log",
     .key = "Escape",
     .changes = 4,
     .resize_columns = 80,
     .resize_rows = 24},
    // Too small for the screen whole: 80 x 24 cells of 10 x 19 pixels.
    {.name = "MltermSmall",
     .emulator = "mlterm",
     .command = {"mlterm", "--sb=false", "--restart=false", "--logmsg=false", "--logseq=true", "-g",
                 "80x24", "-w", "16", "-e"},
     .cells = CellMode::k16,
     .theme = kMltermTheme,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAA, 0x54),
     .log = ".mlterm",
     .key = "ctrl+c"},
    {.name = "KittySmall",
     .emulator = "kitty",
     .command = {"kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o",
                 "font_size=10", "-o", "initial_window_width=80c", "-o",
                 "initial_window_height=24c", "-o", "remember_window_size=no", "-o",
                 "window_padding_width=0", "-o", "placement_strategy=top-left", "--dump-bytes",
                 "$DIR/log"},
     .border = 0,
     .image = "kitty",
     .log = "log",
     .key = "Up",
     .resize_columns = 100,
     .resize_rows = 32},
    // konsole answers kitty's graphics query: kitty images, no log of its own.
    {.name = "Konsole",
     .emulator = "konsole",
     .command = Konsole(90, 30),
     .environment = kKonsoleEnvironment,
     .files = {kKonsoleConfiguration},
     .columns = 90,
     .rows = 30,
     .border = 0,
     .image = "kitty",
     .key = "F1",
     .changes = 4,
     .resize_columns = 80,
     .resize_rows = 24},
    // Too small for the screen whole: 640 x 408 pixels.
    {.name = "KonsoleSmall",
     .emulator = "konsole",
     .command = Konsole(80, 24),
     .environment = kKonsoleEnvironment,
     .files = {kKonsoleConfiguration},
     .border = 0,
     .image = "kitty",
     .key = "Escape"},
    // A Wayland terminal under headless sway, its window the whole output: sixel
    // images (it says so when asked); 8 x 17 pixels a cell.
    {.name = "FootOnSway",
     .emulator = "foot",
     .server = DisplayServer::kSway,
     .output_width = 90 * 8,
     .output_height = 30 * 17,
     .command = {"foot", "--config", "$DIR/foot.ini"},
     .files = {kFootConfiguration},
     .columns = 90,
     .rows = 30,
     .border = 0,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAA, 0x54),
     .sixel_terminal = true,
     .key = "Up",
     .changes = 4,
     .resize_columns = 80,
     .resize_rows = 24},
    // Too small for the screen whole: 640 x 408 pixels.
    {.name = "FootOnSwaySmall",
     .emulator = "foot",
     .server = DisplayServer::kSway,
     .output_width = 80 * 8,
     .output_height = 24 * 17,
     .command = {"foot", "--config", "$DIR/foot.ini"},
     .files = {kFootConfiguration},
     .border = 0,
     .image = "sixel",
     .sixel_shades = SixelShades(0xAA, 0x54),
     .key = "q",
     .resize_columns = 100,
     .resize_rows = 32},
    // st, which draws block elements from its font: Nimbus Mono PS has none (as
    // st's own Liberation Mono, which fontconfig gives it where Liberation is not
    // installed), so they come from DejaVu Sans Mono, whose glyphs are not the
    // cell's height; without anti-aliasing, so that only where they fall is
    // judged. 7 x 13 pixels a cell; st keeps every byte it is sent with -o.
    {.name = "St",
     .emulator = "st",
     .command = {"st", "-f", "Nimbus Mono PS:pixelsize=12:antialias=false", "-g", "80x24", "-o",
                 "$DIR/log", "-e"},
     .cells = CellMode::k256,
     .log = "log",
     .seams = true,
     .lines_kept = true},
    // Eterm in the C locale, on the display's one core font (fixed, 6 x 13): TERM
    // names 8 colours and it ignores the bright backgrounds, so what it shows for
    // the program's colours is judged by sight.
    {.name = "EtermC",
     .emulator = "Eterm",
     .command = EtermCommand(),
     .environment = {{"LC_ALL", std::nullopt}, {"LANG", "C"}},
     .window_class = "Eterm",
     .border = 5,
     .shown_colours = true},
    // The same in a UTF-8 locale, which Eterm does not decode.
    {.name = "EtermUtf8",
     .emulator = "Eterm",
     .command = EtermCommand(),
     .window_class = "Eterm",
     .border = 5,
     .shown_colours = true},
    // PuTTY's terminal, which says its whole window is 14 x 46 pixels until its
    // first resize; 8 x 17 pixels a cell, its scroll bar on the right.
    {.name = "Pterm",
     .emulator = "pterm",
     .command = {"pterm", "-geometry", "80x24", "-fn", "client:DejaVu Sans Mono 10", "-e"},
     .files = {kNoAntialiasing},
     .border = 1,
     .cells = CellMode::k16,
     .theme = kPuttyTheme,
     .key = "Escape",
     // TERM=xterm, whose entry says 8 colours, and no answer with its name: the
     // housing in light grey.
     .shown_colours = true},
    // VTE, through GTK; no session bus, so no server of its own.
    {.name = "Xfce4Terminal",
     .emulator = "xfce4-terminal",
     .command = {"xfce4-terminal", "--disable-server", "--geometry", "80x24", "--font",
                 "DejaVu Sans Mono 10", "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
                 "--hide-borders", "-x"},
     .environment = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"NO_AT_BRIDGE", "1"}},
     .border = 1,
     // VTE sets IUTF8 on its terminal a moment after the command starts; set here
     // first, so that the settings noted before the program are the terminal's.
     .before = "stty iutf8",
     .key = "Escape",
     .resize_columns = 100,
     .resize_rows = 30},
};

std::string RowName(const ::testing::TestParamInfo<EmulatorRow>& row) {
  return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalEmulatorTest, ::testing::ValuesIn(kRows), RowName);

std::vector<EmulatorRow> ResizedRows() {
  std::vector<EmulatorRow> rows;
  for (const EmulatorRow& row : kRows) {
    if (row.resize_columns > 0) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalEmulatorResizeTest, ::testing::ValuesIn(ResizedRows()),
                         RowName);

std::vector<EmulatorRow> LinesKeptRows() {
  std::vector<EmulatorRow> rows;
  for (const EmulatorRow& row : kRows) {
    if (row.lines_kept) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalEmulatorLinesTest, ::testing::ValuesIn(LinesKeptRows()),
                         RowName);

}  // namespace
}  // namespace e2e
