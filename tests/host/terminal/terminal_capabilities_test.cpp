// What each terminal is sent, from its terminfo entry and the environment.
#include "platform/host/terminal/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace platform {

void PrintTo(CellColours colours, std::ostream* out) {
  constexpr const char* kNames[] = {"24-bit", "256 colours", "16 colours",
                                    "16 colours, 8 backgrounds"};
  *out << kNames[static_cast<int>(colours)];
}

}  // namespace platform

namespace {

using platform::CellColours;
using platform::CellSymbols;
using platform::TerminalAbilities;
using platform::TerminalFacts;

struct AbilityCase {
  const char* name;
  TerminalFacts facts;
  TerminalAbilities expected;
};

void PrintTo(const AbilityCase& c, std::ostream* out) {
  *out << c.name;
}

// The entries as ncurses has them: colours, bce, RGB.
TerminalFacts Entry(std::string_view term, int colours, bool bce, bool direct = false) {
  TerminalFacts facts;
  facts.term = term;
  facts.entry = true;
  facts.colours = colours;
  facts.bce = bce;
  facts.direct = direct;
  facts.utf8 = true;
  return facts;
}

TerminalFacts NoEntry(std::string_view term) {
  TerminalFacts facts;
  facts.term = term;
  facts.utf8 = true;
  return facts;
}

TerminalFacts With(TerminalFacts facts, void (*change)(TerminalFacts&)) {
  change(facts);
  return facts;
}

constexpr auto kDirect = CellColours::kDirect;
constexpr auto k256 = CellColours::kIndexed256;
constexpr auto k16 = CellColours::kIndexed16;
constexpr auto k8Background = CellColours::kIndexed8Background;
constexpr auto kBlocks = CellSymbols::kBlocks;

class ChooseAbilities : public ::testing::TestWithParam<AbilityCase> {};

TEST_P(ChooseAbilities, FollowTerminfoAndTheEnvironment) {
  const AbilityCase& c = GetParam();
  const TerminalAbilities got = platform::ChooseAbilities(c.facts);
  EXPECT_EQ(got.colours, c.expected.colours);
  EXPECT_EQ(got.symbols, c.expected.symbols);
  EXPECT_EQ(got.bce, c.expected.bce);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ChooseAbilities,
    ::testing::Values(
        // Eight colours in terminfo, yet every emulator that calls itself xterm
        // has the bright ones too; never 256-colour codes where none were said.
        AbilityCase{"Xterm", Entry("xterm", 8, true), {k16, kBlocks, true}},
        AbilityCase{"Xterm256", Entry("xterm-256color", 256, true), {k256, kBlocks, true}},
        AbilityCase{"Xterm16", Entry("xterm-16color", 16, true), {k16, kBlocks, true}},
        AbilityCase{"Xterm16WithoutEntry", NoEntry("xterm-16color"), {k16, kBlocks, false}},
        AbilityCase{"XtermColor", Entry("xterm-color", 8, false), {k16, kBlocks, false}},
        AbilityCase{"Vt100", Entry("vt100", -1, false), {k16, kBlocks, false}},
        AbilityCase{"Ansi", Entry("ansi", 8, false), {k16, kBlocks, false}},
        // The console: dark backgrounds only, and a font with the half blocks.
        AbilityCase{"Linux", Entry("linux", 8, true), {k8Background, CellSymbols::kHalves, true}},
        AbilityCase{"LinuxNotUtf8",
                    With(Entry("linux", 8, true), [](TerminalFacts& f) { f.utf8 = false; }),
                    {k8Background, CellSymbols::kAscii, true}},
        AbilityCase{
            "LinuxIgnoresColorterm",
            With(Entry("linux", 8, true), [](TerminalFacts& f) { f.colorterm = "truecolor"; }),
            {k8Background, CellSymbols::kHalves, true}},
        // GNU screen: no bce, and COLORTERM is the outer terminal's, not screen's.
        AbilityCase{
            "Screen",
            With(Entry("screen", 8, false), [](TerminalFacts& f) { f.colorterm = "truecolor"; }),
            {k16, kBlocks, false}},
        AbilityCase{"Screen256", Entry("screen-256color", 256, false), {k256, kBlocks, false}},
        // tmux takes 24-bit colour whatever terminfo says.
        AbilityCase{
            "TmuxInside",
            With(Entry("tmux-256color", 256, false), [](TerminalFacts& f) { f.tmux = true; }),
            {kDirect, kBlocks, false}},
        AbilityCase{"ScreenInsideTmux",
                    With(Entry("screen", 8, false), [](TerminalFacts& f) { f.tmux = true; }),
                    {kDirect, kBlocks, false}},
        AbilityCase{
            "TmuxTermOutside", Entry("tmux-256color", 256, false), {kDirect, kBlocks, false}},
        AbilityCase{"KittyWithoutEntry", NoEntry("xterm-kitty"), {kDirect, kBlocks, false}},
        AbilityCase{"FootWithoutEntry", NoEntry("foot"), {kDirect, kBlocks, false}},
        AbilityCase{"Colorterm",
                    With(Entry("xterm-256color", 256, true),
                         [](TerminalFacts& f) { f.colorterm = "truecolor"; }),
                    {kDirect, kBlocks, true}},
        AbilityCase{"Colorterm24bit",
                    With(Entry("xterm", 8, true), [](TerminalFacts& f) { f.colorterm = "24bit"; }),
                    {kDirect, kBlocks, true}},
        AbilityCase{"TermProgram",
                    With(Entry("xterm-256color", 256, true),
                         [](TerminalFacts& f) { f.term_program = "iTerm.app"; }),
                    {kDirect, kBlocks, true}},
        AbilityCase{
            "RgbFlag", Entry("xterm-direct", 16777216, true, true), {kDirect, kBlocks, true}},
        // No entry: the name tells what it can; nothing is taken for granted.
        AbilityCase{"NoEntry", NoEntry("nosuch"), {k16, kBlocks, false}},
        AbilityCase{"NoEntry256", NoEntry("nosuch-256color"), {k256, kBlocks, false}},
        AbilityCase{
            "NotUtf8",
            With(Entry("xterm-256color", 256, true), [](TerminalFacts& f) { f.utf8 = false; }),
            {k256, CellSymbols::kAscii, true}}),
    [](const auto& test) { return std::string(test.param.name); });

// Every terminal known by name to take 24-bit colour, whether it is named by
// TERM (with no terminfo entry where the program runs, as over ssh) or by
// TERM_PROGRAM (over an entry that says 256 colours); and the same facts without
// the name, which must not be taken for 24-bit.
TEST(ChooseAbilities, TakeEveryTerminalNamedForDirectColour) {
  constexpr std::string_view kTerms[] = {"xterm-kitty", "foot",    "alacritty",  "xterm-ghostty",
                                         "wezterm",     "contour", "foot-extra", "mlterm-direct"};
  for (const std::string_view term : kTerms) {
    SCOPED_TRACE(std::string(term));
    EXPECT_EQ(platform::ChooseAbilities(NoEntry(term)).colours, kDirect);
  }
  EXPECT_EQ(platform::ChooseAbilities(NoEntry("xterm")).colours, k16);
  EXPECT_EQ(platform::ChooseAbilities(NoEntry("xterm-foot")).colours, k16);

  constexpr std::string_view kPrograms[] = {"iTerm.app", "WezTerm", "vscode",
                                            "Hyper",     "ghostty", "Tabby"};
  for (const std::string_view program : kPrograms) {
    SCOPED_TRACE(std::string(program));
    TerminalFacts facts = Entry("xterm-256color", 256, true);
    facts.term_program = program;
    EXPECT_EQ(platform::ChooseAbilities(facts).colours, kDirect);
    // GNU screen and the console show no 24-bit colour, whoever started them.
    facts.term = "screen-256color";
    EXPECT_EQ(platform::ChooseAbilities(facts).colours, k256);
  }
  for (const std::string_view program : {"Apple_Terminal", "wezterm", ""}) {
    SCOPED_TRACE(std::string(program));
    TerminalFacts facts = Entry("xterm-256color", 256, true);
    facts.term_program = program;
    EXPECT_EQ(platform::ChooseAbilities(facts).colours, k256);
  }
}

// Which images a terminal is sent: its answers over the environment.
TEST(ChooseImages, TrustTheTerminalsAnswersOverTheEnvironment) {
  using platform::ImageFacts;
  using platform::ImageProtocol;
  struct Case {
    const char* name;
    ImageFacts facts;
    ImageProtocol expected;
  };
  constexpr ImageProtocol kNone = ImageProtocol::kNone;
  constexpr ImageProtocol kKitty = ImageProtocol::kKitty;
  constexpr ImageProtocol kSixel = ImageProtocol::kSixel;
  constexpr ImageProtocol kIterm2 = ImageProtocol::kIterm2;
  const Case cases[] = {
      {"KittyAnswers", {.answered = true, .kitty = true}, kKitty},
      // kitty's answer wins over sixel where a terminal has both.
      {"KittyAndSixel", {.answered = true, .kitty = true, .sixel = true}, kKitty},
      // A terminal that answers kitty's query but not the device attributes.
      {"KittyWithoutAttributes", {.kitty = true}, kKitty},
      {"SixelAnswers", {.answered = true, .sixel = true}, kSixel},
      // The environment names kitty, the terminal answering is another (ssh, an
      // emulator started from kitty): what it answers holds.
      {"KittyNamedButNotAnswered", {.by_environment = kKitty, .answered = true}, kNone},
      {"SixelNamedButNotAnswered", {.by_environment = kSixel, .answered = true}, kNone},
      {"Iterm2AnswersNothingOfImages", {.by_environment = kIterm2, .answered = true}, kIterm2},
      // No answer in time: the environment.
      {"NoAnswerKitty", {.by_environment = kKitty}, kKitty},
      {"NoAnswerSixel", {.by_environment = kSixel}, kSixel},
      {"NoAnswerNothing", {}, kNone},
      // A multiplexer: only what it says of itself; kitty's answer would be the
      // outer terminal's.
      {"MultiplexerNamedKitty", {.multiplexer = true, .by_environment = kKitty}, kNone},
      {"MultiplexerPassesKitty", {.multiplexer = true, .answered = true, .kitty = true}, kNone},
      {"MultiplexerWithSixel", {.multiplexer = true, .answered = true, .sixel = true}, kSixel},
      {"MultiplexerIterm2",
       {.multiplexer = true, .by_environment = kIterm2, .answered = true},
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ChooseImages(c.facts), c.expected);
  }
}

}  // namespace
