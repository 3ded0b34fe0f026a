// The program in real terminal emulators, end to end: each row starts an emulator
// on a virtual display of its own, runs the program in it with no display, reads
// the emulator's window pixel by pixel and judges what a person would see there;
// then ends the run with a key or SIGINT and checks the terminal it gave back.
//
// A check that fails today for a fault already known is named in the row's
// `known` with the fault; it then prints its figure instead of failing, and says
// so when it passes, so that the flag can be taken off once the fault is fixed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/terminal_emulator.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The screen's colours that the picture shows.
constexpr std::uint32_t kBlack = 0x000000, kDarkGray = 0x555555, kLightGray = 0xAAAAAA;
constexpr std::uint32_t kLit[3] = {0xAA0000, 0xFFFF55, 0x00AA00};
// Where things are on the 640 x 480 screen: the housing's box, the lamps' centres.
constexpr int kHousingLeft = 203, kHousingTop = 7, kHousingWidth = 156, kHousingHeight = 347;
constexpr int kLampX = 282;
constexpr int kLampY[3] = {70, 180, 290};

// How a terminal shows the screen's colours: exactly, or as the nearest of the 240
// colours of the 256-colour cube and grey ramp (0-15 follow the terminal's theme).
enum class Shades { kExact, kNearest240 };

std::uint32_t Shown(std::uint32_t colour, Shades shades) {
  if (shades == Shades::kExact) return colour;
  const auto channel = [&](int shift) { return static_cast<int>(colour >> shift & 0xFF); };
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  std::uint32_t best = 0;
  long best_distance = -1;
  for (int n = 16; n < 256; ++n) {
    int r, g, b;
    if (n < 232) {
      r = kLevels[(n - 16) / 36];
      g = kLevels[(n - 16) / 6 % 6];
      b = kLevels[(n - 16) % 6];
    } else {
      r = g = b = 8 + 10 * (n - 232);
    }
    const long dr = r - channel(16), dg = g - channel(8), db = b - channel(0);
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    }
  }
  return best;
}

std::string Hex(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFF);
  return colour & kInexact ? std::string(text) + "~" : std::string(text);
}

void Figure(const std::string& row, const std::string& text) {
  std::printf("[ figures  ] %s: %s\n", row.c_str(), text.c_str());
  std::fflush(stdout);
}

// The faults known today, by check; nullptr where the check must pass.
// Expected to change as the terminal host is reworked: each is a fault of the
// program, not of the emulator, and its flag goes once it is fixed.
struct KnownFaults {
  const char* shape = nullptr;     // the housing's shape and size
  const char* lamp = nullptr;      // one lamp lit at its centre, the others dark
  const char* colours = nullptr;   // no colour in the picture but the screen's
  const char* image = nullptr;     // an image sent where the terminal takes one
  const char* surround = nullptr;  // the cells around the picture black
  const char* codes = nullptr;     // only colour codes that the named terminal has
};

// The colour codes in what a terminal was sent that a terminal of `colours`
// colours lacks: 256 and 24-bit colours below 256, the bright ones (90-97,
// 100-107) below 16. By kind, with their counts.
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
      } else if (colours < 16 && ((n >= 90 && n <= 97) || (n >= 100 && n <= 107))) {
        ++lacking[n < 100 ? "90-97" : "100-107"];
      }
    }
  }
  return lacking;
}

struct EmulatorRow {
  const char* name;
  const char* emulator;  // the executable that must be installed
  std::vector<std::string> command;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{};
  std::vector<std::string> program_environment{};
  std::vector<std::pair<std::string, std::string>> files{};
  Shades shades = Shades::kExact;
  // Pixels between each edge of the window and the cells.
  int border = 2;
  // The terminal says it takes sixel images (asked, and checked first).
  bool sixel_terminal = false;
  // $DIR/log holds every byte the terminal was sent (xterm's -l, kitty's
  // --dump-bytes), so that what the program sent can be seen.
  bool logged = false;
  // The image kind the program should send here: "sixel", "kitty" or none.
  std::string image{};
  // Shell lines before the program.
  std::string before{};
  // The colours of the terminal that TERM names, for the codes in the log.
  int named_colours = 256;
  KnownFaults known{};
};

void PrintTo(const EmulatorRow& row, std::ostream* out) {
  *out << row.name;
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

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// What the window shows, judged against the screen's picture.
struct Look {
  std::optional<Box> housing;
  double scale_x = 0, scale_y = 0;
  int lit = -1;                         // the lamp whose centre shows its lit colour
  int dark = 0;                         // lamps whose centre is black
  Box picture;                          // where the screen is, from the housing, within the cells
  long pixels = 0;                      // in the picture
  std::map<std::uint32_t, long> stray;  // colours that are not the screen's there
  long stray_pixels = 0;
  std::map<std::uint32_t, long> around;  // colours other than black around it
  long around_pixels = 0;

  Look(const RgbImage& image, const EmulatorRow& row) {
    // The housing, in the grey the terminal shows or one close to it (sixel
    // colours are in percent).
    const std::uint32_t dark_gray = Shown(kDarkGray, row.shades);
    const auto housing_grey = [&](std::uint32_t colour) {
      for (const int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>(colour >> shift & 0xFF) -
                     static_cast<int>(dark_gray >> shift & 0xFF)) > 4) {
          return false;
        }
      }
      return (colour & kInexact) == 0;
    };
    // Its box: the rows and columns that hold a quarter as many of its pixels as
    // the fullest do, so that a stray pixel of its grey elsewhere does not widen it.
    std::vector<int> in_column(static_cast<std::size_t>(image.width));
    std::vector<int> in_row(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (!housing_grey(image.At(x, y))) continue;
        ++in_column[static_cast<std::size_t>(x)];
        ++in_row[static_cast<std::size_t>(y)];
      }
    }
    const auto span = [](const std::vector<int>& counts, int& first, int& last) {
      const int most = *std::max_element(counts.begin(), counts.end());
      first = -1;
      for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (most == 0 || counts[static_cast<std::size_t>(i)] * 4 < most) continue;
        if (first < 0) first = i;
        last = i;
      }
      return first >= 0;
    };
    Box box;
    if (span(in_column, box.left, box.right) && span(in_row, box.top, box.bottom)) housing = box;
    if (!housing) return;
    scale_x = housing->Width() / static_cast<double>(kHousingWidth);
    scale_y = housing->Height() / static_cast<double>(kHousingHeight);
    for (int lamp = 0; lamp < 3; ++lamp) {
      const int x = housing->left + static_cast<int>((kLampX - kHousingLeft) * scale_x);
      const int y = housing->top + static_cast<int>((kLampY[lamp] - kHousingTop) * scale_y);
      if (x >= image.width || y >= image.height) continue;
      const std::uint32_t centre = image.At(x, y);
      if (centre == Shown(kLit[lamp], row.shades)) lit = lamp;
      if (centre == Shown(kBlack, row.shades)) ++dark;
    }

    // The screen's place, from the housing's, within the cells.
    const auto at = [](int from, int screen, double scale) {
      return from + static_cast<int>(screen * scale + (screen < 0 ? -0.5 : 0.5));
    };
    picture.left = std::max(row.border, at(housing->left, -kHousingLeft, scale_x));
    picture.top = std::max(row.border, at(housing->top, -kHousingTop, scale_y));
    picture.right =
        std::min(image.width - 1 - row.border, at(housing->left, 640 - kHousingLeft, scale_x) - 1);
    picture.bottom =
        std::min(image.height - 1 - row.border, at(housing->top, 480 - kHousingTop, scale_y) - 1);
    std::vector<std::uint32_t> allowed = {Shown(kBlack, row.shades), dark_gray,
                                          Shown(kLightGray, row.shades)};
    for (int lamp = 0; lamp < 3; ++lamp) {
      if (lit < 0 || lit == lamp) allowed.push_back(Shown(kLit[lamp], row.shades));
    }
    // The picture's place is known to a few pixels (a cell picture is off by up
    // to half a cell): its colours are counted that far inside it, black is
    // looked for that far outside.
    constexpr int kMargin = 5;
    for (int y = row.border; y < image.height - row.border; ++y) {
      for (int x = row.border; x < image.width - row.border; ++x) {
        const std::uint32_t colour = image.At(x, y);
        const bool inside = x >= picture.left + kMargin && x <= picture.right - kMargin &&
                            y >= picture.top + kMargin && y <= picture.bottom - kMargin;
        const bool outside = x < picture.left - kMargin || x > picture.right + kMargin ||
                             y < picture.top - kMargin || y > picture.bottom + kMargin;
        if (inside) {
          ++pixels;
          if (std::find(allowed.begin(), allowed.end(), colour) != allowed.end()) continue;
          ++stray[colour];
          ++stray_pixels;
        } else if (outside && colour != Shown(kBlack, row.shades)) {
          ++around[colour];
          ++around_pixels;
        }
      }
    }
  }

  std::string Stray() const { return Counted(stray, stray_pixels, "stray pixels in the picture"); }
  std::string Around() const {
    return Counted(around, around_pixels, "pixels not black around the picture");
  }

  std::string Counted(const std::map<std::uint32_t, long>& colours, long count,
                      const char* what) const {
    std::vector<std::pair<long, std::uint32_t>> by_count;
    for (const auto& [colour, n] : colours) by_count.emplace_back(n, colour);
    std::sort(by_count.rbegin(), by_count.rend());
    std::ostringstream out;
    out << count << " " << what << " (of " << pixels << " inside) in " << colours.size()
        << " colours";
    for (std::size_t i = 0; i < by_count.size() && i < 8; ++i) {
      out << (i == 0 ? ": " : ", ") << Hex(by_count[i].second) << " x" << by_count[i].first;
    }
    return out.str();
  }
};

// The kind of image in what a terminal was sent: "sixel" (DCS, its parameters,
// then q), "kitty" (APC G), or empty for none.
std::string ImageSent(const std::string& log) {
  if (log.find("\x1b_G") != std::string::npos) return "kitty";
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

class TerminalEmulatorTest : public ::testing::TestWithParam<EmulatorRow> {
 protected:
  void SetUp() override {
    const EmulatorRow& row = GetParam();
    for (const std::string& program : {std::string(row.emulator), row.command.front()}) {
      if (!TerminalEmulator::Installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    EmulatorOptions options;
    options.command = row.command;
    options.environment = row.environment;
    options.program_environment = row.program_environment;
    options.files = row.files;
    options.before = row.before;
    if (row.sixel_terminal) options.before += std::string("\n") + kAskDeviceAttributes;
    emulator_.emplace(options);
    if (!emulator_->WaitForWindow(20s)) {
      const bool running = emulator_->EmulatorRunning();
      const std::string error = emulator_->EmulatorError();
      emulator_.reset();
      GTEST_SKIP() << row.emulator << (running ? " showed no window" : " could not start")
                   << " here:\n"
                   << error;
    }
  }

  // Waits for the program's picture: a housing shown, and the same pixels in two
  // captures 100 ms apart, so that no frame is caught half drawn; other pixels
  // than `unlike`'s, when given. One with a lamp lit and the others dark if one
  // comes within `limit` (the first frames may have none lit), else the last such.
  // The picture judged is left as NAME.ppm (NAME-next.ppm for a later one) in the
  // working directory, for a look.
  std::optional<RgbImage> WaitForPicture(const RgbImage* unlike = nullptr,
                                         std::chrono::milliseconds limit = 15s) {
    const EmulatorRow& row = GetParam();
    std::optional<RgbImage> last;
    std::optional<RgbImage> stable;
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      std::optional<RgbImage> now = emulator_->Capture();
      if (now && last && now->pixels == last->pixels &&
          (unlike == nullptr || now->pixels != unlike->pixels)) {
        const Look look(*now, row);
        if (look.housing) {
          stable = now;
          if ((look.lit >= 0 && look.dark == 2) || row.known.lamp != nullptr) break;
        }
      }
      last = std::move(now);
      std::this_thread::sleep_for(100ms);
    }
    const std::string name = std::string(row.name) + (unlike == nullptr ? "" : "-next");
    if (stable || last) Save(stable ? *stable : *last, name + ".ppm");
    return stable;
  }

  static void Save(const RgbImage& image, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    std::fprintf(out, "P6\n%d %d\n255\n", image.width, image.height);
    for (const std::uint32_t pixel : image.pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                    static_cast<unsigned char>(pixel >> 8),
                                    static_cast<unsigned char>(pixel)};
      std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
  }

  // The terminal's settings as they were before the program.
  void ExpectRestored() {
    EXPECT_FALSE(emulator_->SettingsBefore().empty());
    EXPECT_EQ(emulator_->SettingsAfter(), emulator_->SettingsBefore());
  }

  std::optional<TerminalEmulator> emulator_;
};

TEST_P(TerminalEmulatorTest, ShowsTheSignalAndEndsOnAKey) {
  const EmulatorRow& row = GetParam();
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
  const Look look(*image, row);
  const Box& housing = *look.housing;
  Figure(row.name, "window " + std::to_string(image->width) + " x " +
                       std::to_string(image->height) + ", picture after " +
                       std::to_string((shown - emulator_->Started()) / 1ms) + " ms");

  // The housing's shape: 156 x 347 of the 640 x 480 screen, within 4 % (measured:
  // 0.3 % in xterm, 1.5 % with TERM=linux's half blocks, 0.2 % in kitty), and its
  // share of the cells' height when the 4:3 screen fits them, within 6 % (a cell
  // picture is off by up to half a cell; images leave the last row free, 4.6 % in
  // kitty).
  const int cells_width = image->width - 2 * row.border;
  const int cells_height = image->height - 2 * row.border;
  const double screen_height = std::min(cells_height, cells_width * 3 / 4);
  const double shape = housing.Width() / static_cast<double>(housing.Height());
  const double share = housing.Height() / (screen_height * kHousingHeight / 480.0);
  std::ostringstream measured;
  measured << "housing " << housing.Width() << " x " << housing.Height() << " at " << housing.left
           << "," << housing.top << ": shape " << shape << " (156/347 = " << 156.0 / 347.0
           << "), height " << share << " of the expected";
  Figure(row.name, measured.str());
  Judge(row, row.known.shape,
        std::abs(shape / (156.0 / 347.0) - 1) < 0.04 && std::abs(share - 1) < 0.06, measured.str());

  // One lamp lit at its centre, the other two dark.
  Judge(row, row.known.lamp, look.lit >= 0 && look.dark == 2,
        "lamp lit " + std::to_string(look.lit) + ", dark " + std::to_string(look.dark));

  Figure(row.name, look.Stray());
  Figure(row.name, look.Around());

  // The next lamp: a picture other than the first, its colours judged the same.
  const std::optional<RgbImage> next = WaitForPicture(&*image, 5s);
  ASSERT_TRUE(next) << "the picture did not change within 5 s";
  const Look later(*next, row);
  Judge(row, row.known.lamp, later.lit >= 0 && later.dark == 2 && later.lit != look.lit,
        "next lamp lit " + std::to_string(later.lit) + " after " + std::to_string(look.lit) +
            ", dark " + std::to_string(later.dark));
  Figure(row.name, "next: " + later.Stray());
  Figure(row.name, "next: " + later.Around());

  // In both pictures: inside, only the screen's colours there; around, the
  // screen's black, wherever the cells are.
  Judge(row, row.known.colours, look.stray_pixels == 0 && later.stray_pixels == 0,
        "first: " + look.Stray() + "; next: " + later.Stray());
  Judge(row, row.known.surround, look.around_pixels == 0 && later.around_pixels == 0,
        "first: " + look.Around() + "; next: " + later.Around());

  if (row.logged) {
    const std::string log = emulator_->File("log");
    const std::string sent = ImageSent(log);
    Figure(row.name, std::to_string(log.size()) + " bytes sent, " +
                         (sent.empty() ? "no image" : "with a " + sent + " image"));
    Judge(row, row.known.image, sent == row.image,
          sent.empty() ? "cells were sent, no image" : "a " + sent + " image was sent");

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
  emulator_->Type("q");
  const auto typed = SteadyClock::now();
  const std::optional<int> status = emulator_->WaitForStatus(5s);
  EXPECT_EQ(status, 0);
  // As in a window: the key is taken at the program's next look at the keyboard,
  // within one pause.
  EXPECT_LT(SteadyClock::now() - typed, 2s);
  Figure(row.name, "q typed in " + std::to_string((typed - typing) / 1ms) + " ms, the run ended " +
                       std::to_string((SteadyClock::now() - typed) / 1ms) + " ms later");
  ExpectRestored();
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

// xterm's 16 colours set to the screen's, in the terminal's order (red before blue).
std::vector<std::string> PaletteColours() {
  constexpr const char* kColours[16] = {
      "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
      "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};
  std::vector<std::string> options;
  for (int i = 0; i < 16; ++i) {
    options.insert(options.end(), {"-xrm", "XTerm*color" + std::to_string(i) + ": " + kColours[i]});
  }
  return options;
}

// The emulators' fonts and sizes are fixed, so that the cells' place is known:
// 80 x 24 cells of DejaVu Sans Mono (8 x 17 pixels in xterm and kitty at 10 points,
// 10 x 19 in mlterm at 16 pixels).
std::vector<std::string> Xterm(std::vector<std::string> more) {
  std::vector<std::string> command = {
      "xterm", "-l", "-lf",       "$DIR/log", "-fa", "DejaVu Sans Mono:antialias=false",
      "-fs",   "10", "-geometry", "80x24"};
  command.insert(command.end(), more.begin(), more.end());
  command.push_back("-e");
  return command;
}

constexpr char kStrayEdges[] =
    "stray colours at the lamps' edges: cells of a colour that is not there (light green in the "
    "green lamp with 256 colours, brown with 16)";
constexpr char kCodesLacking[] = "TERM=linux and 16-colour terminals get codes they lack";

const EmulatorRow kRows[] = {
    // TERM=xterm: 256 colours; TERM=xterm-256color: 24-bit colour.
    {.name = "Xterm",
     .emulator = "xterm",
     .command = Xterm({}),
     .shades = Shades::kNearest240,
     .logged = true,
     .known = {.colours = kStrayEdges}},
    {.name = "Xterm256",
     .emulator = "xterm",
     .command = Xterm({"-tn", "xterm-256color"}),
     .logged = true},
    // A 16-colour terminal whose colours are the screen's: every colour exact.
    {.name = "Xterm16",
     .emulator = "xterm",
     .command = Xterm(PaletteColours()),
     .program_environment = {"TERM=xterm-16color"},
     .logged = true,
     .named_colours = 16,
     .known = {.lamp = kCodesLacking, .colours = kCodesLacking, .codes = kCodesLacking}},
    // The text console's name in xterm, with the same colours.
    {.name = "XtermAsLinux",
     .emulator = "xterm",
     .command = Xterm(PaletteColours()),
     .program_environment = {"TERM=linux"},
     .logged = true,
     .named_colours = 8,
     .known = {.colours = kStrayEdges, .codes = kCodesLacking}},
    // A VT340 with sixels and 256 colour registers.
    {.name = "XtermSixel",
     .emulator = "xterm",
     .command = Xterm({"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                       "XTerm*numColorRegisters: 256", "-xrm", "XTerm*sixelScrolling: true"}),
     .shades = Shades::kNearest240,
     .sixel_terminal = true,
     .logged = true,
     .image = "sixel",
     .known = {.colours = kStrayEdges,
               .image = "the image kind is chosen from the environment alone, the terminal is "
                        "never asked"}},
    // GNU screen inside xterm: a multiplexer, so cells.
    {.name = "ScreenInXterm",
     .emulator = "screen",
     .command =
         [] {
           // xterm says it has 256 colours, so that screen passes them on.
           std::vector<std::string> command = Xterm({"-tn", "xterm-256color"});
           command.insert(command.end(), {"screen", "-c", "$DIR/screenrc"});
           return command;
         }(),
     .environment = {{"SCREENDIR", "$DIR/screens"}},
     .files = {{"screenrc", "startup_message off\nautodetach off\nterm screen-256color\n"}},
     .shades = Shades::kNearest240,
     .known = {.colours = kStrayEdges,
               .surround = "the black around the picture is left to the terminal's erase in the "
                           "background colour, which screen does not do: its own white shows"}},
    // Sixel images.
    {.name = "Mlterm",
     .emulator = "mlterm",
     .command = {"mlterm", "--sb=false", "--restart=false", "--logmsg=false", "-g", "80x24", "-w",
                 "16", "-e"},
     .known = {.shape = "sixel images sheared when width * 3 % 4 != 0",
               .lamp = "sixel images sheared when width * 3 % 4 != 0",
               .colours = "sixel greys not AAAAAA; stray colours at the lamps' edges",
               // Not in the first picture; in the next.
               .surround = "a white strip under the sixel image at 80 x 24"}},
    // kitty images; kitty needs OpenGL, which Mesa's software renderer gives it.
    {.name = "Kitty",
     .emulator = "kitty",
     .command = {"kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o",
                 "font_size=10", "-o", "initial_window_width=80c", "-o",
                 "initial_window_height=24c", "-o", "remember_window_size=no", "-o",
                 "window_padding_width=0", "-o", "placement_strategy=top-left", "--dump-bytes",
                 "$DIR/log"},
     .border = 0,
     .logged = true,
     .image = "kitty",
     .known = {.colours =
                   "kitty images: a pixel every 16 along diagonals a shade off (515151, "
                   "F3F351, A2A2A2); perhaps the row fault that shears images when width * 3 % 4 "
                   "!= 0"}},
    // VTE, through GTK; no session bus, so no server of its own.
    {.name = "Xfce4Terminal",
     .emulator = "xfce4-terminal",
     .command = {"xfce4-terminal", "--disable-server", "--geometry", "80x24", "--font",
                 "DejaVu Sans Mono 10", "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
                 "--hide-borders", "-x"},
     .environment = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"NO_AT_BRIDGE", "1"}},
     .border = 0,
     // VTE sets IUTF8 on its terminal a moment after the command starts; set here
     // first, so that the settings noted before the program are the terminal's.
     .before = "stty iutf8",
     .known = {.shape = "cells taken as twice as high as wide where the terminal gives no pixel "
                        "size (VTE gives 0 x 0; its cells are 8 x 17): the picture 6 % narrow"}},
};

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalEmulatorTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<EmulatorRow>& row) {
                           return std::string(row.param.name);
                         });

// The judge itself, on pictures drawn here as a terminal would show the screen at
// `scale` in a window with a 2-pixel border: the housing, three lamps (the middle
// one lit) and their rims.
RgbImage DrawnPicture(double scale, int shear = 0) {
  RgbImage image{644, 412, std::vector<std::uint32_t>(644 * 412, 0xFFFFFF)};
  for (int y = 2; y < 410; ++y) {
    for (int x = 2; x < 642; ++x) {
      const double sx = (x - 2) / scale - shear * (y - 2) / 480.0, sy = (y - 2) / scale;
      std::uint32_t colour = kBlack;
      if (sx >= kHousingLeft && sx < kHousingLeft + kHousingWidth && sy >= kHousingTop &&
          sy < kHousingTop + kHousingHeight) {
        colour = kDarkGray;
      }
      for (int lamp = 0; lamp < 3; ++lamp) {
        const double d = std::hypot(sx - kLampX, sy - kLampY[lamp]);
        if (d < 50) colour = lamp == 1 ? kLit[1] : kBlack;
        if (d >= 50 && d < 51) colour = kLightGray;
      }
      image.pixels[static_cast<std::size_t>(y) * 644 + static_cast<std::size_t>(x)] = colour;
    }
  }
  return image;
}

TEST(TerminalLook, FindsTheHousingTheLitLampAndNothingStray) {
  const EmulatorRow row{.name = "drawn", .emulator = "", .command = {}};
  const Look look(DrawnPicture(0.85), row);
  ASSERT_TRUE(look.housing);
  EXPECT_NEAR(look.housing->Width(), 156 * 0.85, 1.5);
  EXPECT_NEAR(look.housing->Height(), 347 * 0.85, 1.5);
  EXPECT_EQ(look.lit, 1);
  EXPECT_EQ(look.dark, 2);
  EXPECT_EQ(look.stray_pixels, 0) << look.Stray();
  // The window's own white border is neither in the picture nor around it.
  EXPECT_EQ(look.around_pixels, 0) << look.Around();
}

TEST(TerminalLook, CountsStrayColoursAndWhatIsNotBlackAroundThePicture) {
  const EmulatorRow row{.name = "drawn", .emulator = "", .command = {}};
  // At 0.7 the screen is 448 x 336 and the terminal's cells go on right of it and
  // below it.
  RgbImage image = DrawnPicture(0.7);
  image.pixels[100 * 644 + 230] = 0xFF55FF;  // in the housing
  image.pixels[200 * 644 + 30] = 0x545454;   // left of it, on the screen's black
  for (int x = 100; x < 200; ++x) image.pixels[380 * 644 + x] = 0xFFFFFF;  // below the screen
  image.pixels[50 * 644 + 600] = 0x555555;                                 // right of it
  const Look look(image, row);
  EXPECT_EQ(look.stray_pixels, 2) << look.Stray();
  EXPECT_EQ(look.stray.count(0xFF55FF), 1u);
  EXPECT_EQ(look.around_pixels, 101) << look.Around();
  EXPECT_EQ(look.around.at(0xFFFFFF), 100);
}

TEST(TerminalLook, TellsAShearedPictureByItsShape) {
  const EmulatorRow row{.name = "drawn", .emulator = "", .command = {}};
  const Look look(DrawnPicture(0.85, 120), row);
  ASSERT_TRUE(look.housing);
  EXPECT_GT(look.housing->Width() / static_cast<double>(look.housing->Height()),
            156.0 / 347.0 * 1.2);
}

}  // namespace
}  // namespace e2e
