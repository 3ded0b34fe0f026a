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

// As the terminal answered with its name and version.
TerminalFacts Named(TerminalFacts facts, std::string_view name) {
  facts.named = true;
  facts.name = name;
  return facts;
}

constexpr auto kDirect = CellColours::kDirect;
constexpr auto k256 = CellColours::kIndexed256;
constexpr auto k16 = CellColours::kIndexed16;
constexpr auto k8Background = CellColours::kIndexed8Background;
constexpr auto k8 = CellColours::kIndexed8;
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
        // Eight colours in terminfo or none: bright backgrounds only for a
        // terminal that answers with its name; never 256-colour codes where none
        // were said.
        AbilityCase{"Xterm", Entry("xterm", 8, true), {k8, kBlocks, true}},
        AbilityCase{
            "XtermNamed", Named(Entry("xterm", 8, true), "XTerm(379)"), {k16, kBlocks, true}},
        AbilityCase{"Eterm", Entry("Eterm", 8, true), {k8, CellSymbols::kSpaces, true}},
        AbilityCase{"Xterm256", Entry("xterm-256color", 256, true), {k256, kBlocks, true}},
        AbilityCase{"Xterm16", Entry("xterm-16color", 16, true), {k16, kBlocks, true}},
        AbilityCase{"Xterm16WithoutEntry", NoEntry("xterm-16color"), {k16, kBlocks, false}},
        AbilityCase{"XtermColor", Entry("xterm-color", 8, false), {k8, kBlocks, false}},
        AbilityCase{"Vt100", Entry("vt100", -1, false), {k8, kBlocks, false}},
        AbilityCase{"Vt100Named", Named(Entry("vt100", -1, false), ""), {k16, kBlocks, false}},
        AbilityCase{"Ansi", Entry("ansi", 8, false), {k8, kBlocks, false}},
        // The console: dark backgrounds only, and a font with the half blocks.
        AbilityCase{"Linux", Entry("linux", 8, true), {k8Background, CellSymbols::kHalves, true}},
        AbilityCase{"LinuxNotUtf8",
                    With(Entry("linux", 8, true), [](TerminalFacts& f) { f.utf8 = false; }),
                    {k8Background, CellSymbols::kSpaces, true}},
        AbilityCase{
            "LinuxIgnoresColorterm",
            With(Entry("linux", 8, true), [](TerminalFacts& f) { f.colorterm = "truecolor"; }),
            {k8Background, CellSymbols::kHalves, true}},
        // GNU screen: no bce, and COLORTERM is the outer terminal's, not screen's.
        AbilityCase{
            "Screen",
            With(Entry("screen", 8, false), [](TerminalFacts& f) { f.colorterm = "truecolor"; }),
            {k8, kBlocks, false}},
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
        // TERM_PROGRAM is inherited: it counts with the plain xterm TERM that its
        // terminal sets, and only where the terminal's name, if it gave one, is
        // that terminal's.
        AbilityCase{"TermProgramUnderOwnTerm",
                    With(Entry("st-256color", 256, true),
                         [](TerminalFacts& f) { f.term_program = "iTerm.app"; }),
                    {k256, kBlocks, true}},
        AbilityCase{"TermProgramNamedSame",
                    Named(With(Entry("xterm-256color", 256, true),
                               [](TerminalFacts& f) { f.term_program = "iTerm.app"; }),
                          "iTerm2 3.5.0"),
                    {kDirect, kBlocks, true}},
        AbilityCase{"TermProgramNamedOther",
                    Named(With(Entry("xterm-256color", 256, true),
                               [](TerminalFacts& f) { f.term_program = "iTerm.app"; }),
                          "XTerm(379)"),
                    {k256, kBlocks, true}},
        AbilityCase{
            "RgbFlag", Entry("xterm-direct", 16777216, true, true), {kDirect, kBlocks, true}},
        // No entry: the name tells what it can; nothing is taken for granted.
        AbilityCase{"NoEntry", NoEntry("nosuch"), {k16, kBlocks, false}},
        AbilityCase{"NoEntry256", NoEntry("nosuch-256color"), {k256, kBlocks, false}},
        AbilityCase{
            "NotUtf8",
            With(Entry("xterm-256color", 256, true), [](TerminalFacts& f) { f.utf8 = false; }),
            {k256, CellSymbols::kSpaces, true}}),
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

// Which images a terminal is sent: its answers over TERM, and TERM over the
// rest of the environment, which may be another terminal's.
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
  // As libchafa's table has them: kitty and sixel by TERM, iTerm2 (and WezTerm's
  // sixels) by TERM_PROGRAM alone.
  auto facts = [](std::string_view term, ImageProtocol by_term, ImageProtocol by_environment) {
    ImageFacts f;
    f.term = term;
    f.by_term = by_term;
    f.by_environment = by_environment;
    return f;
  };
  auto answered = [](ImageFacts f, bool sixel = false) {
    f.answered = true;
    f.sixel = sixel;
    return f;
  };
  auto named = [](ImageFacts f, std::string_view name) {
    f.named = true;
    f.name = name;
    return f;
  };
  auto in_multiplexer = [](ImageFacts f) {
    f.multiplexer = true;
    return f;
  };
  auto with_kitty = [](ImageFacts f) {
    f.kitty = true;
    return f;
  };
  const ImageFacts plain = facts("xterm-256color", kNone, kNone);
  const ImageFacts kitty_term = facts("xterm-kitty", kKitty, kKitty);
  const ImageFacts foot = facts("foot", kSixel, kSixel);
  const ImageFacts iterm2 = facts("xterm-256color", kNone, kIterm2);
  const ImageFacts alacritty_from_iterm2 = facts("alacritty", kNone, kIterm2);
  const ImageFacts wezterm = facts("xterm-256color", kNone, kSixel);
  const Case cases[] = {
      {"KittyAnswers", answered(with_kitty(plain)), kKitty},
      // kitty's answer wins over sixel where a terminal has both.
      {"KittyAndSixel", answered(with_kitty(plain), true), kKitty},
      // A terminal that answers kitty's query but not the device attributes.
      {"KittyWithoutAttributes", with_kitty(plain), kKitty},
      {"SixelAnswers", answered(plain, true), kSixel},
      // TERM names kitty or sixel, the terminal answering is another (ssh, an
      // emulator started from kitty): what it answers holds.
      {"KittyNamedButNotAnswered", answered(kitty_term), kNone},
      {"SixelNamedButNotAnswered", answered(foot), kNone},
      // No answer in time: TERM.
      {"NoAnswerKitty", kitty_term, kKitty},
      {"NoAnswerSixel", foot, kSixel},
      {"NoAnswerNothing", plain, kNone},
      // iTerm2 says nothing of its images in its device attributes: TERM_PROGRAM
      // counts under the plain xterm TERM it sets, unless the name is another's.
      {"Iterm2Silent", iterm2, kIterm2},
      {"Iterm2AnswersNothingOfImages", answered(iterm2), kIterm2},
      {"Iterm2ByItsName", answered(named(plain, "iTerm2 3.5.0")), kIterm2},
      {"Iterm2NamedTogether", answered(named(iterm2, "iTerm2 3.5.0")), kIterm2},
      {"Iterm2InheritedByXterm", answered(named(iterm2, "XTerm(379)")), kNone},
      {"Iterm2InheritedByXtermSilentOtherwise", named(iterm2, "XTerm(379)"), kNone},
      // An emulator started from iTerm2's shell sets a TERM of its own.
      {"Iterm2InheritedByAlacritty", alacritty_from_iterm2, kNone},
      {"Iterm2InheritedByAlacrittyAnswering", answered(alacritty_from_iterm2), kNone},
      {"Iterm2InheritedByKitty", facts("xterm-kitty", kKitty, kIterm2), kKitty},
      {"Iterm2InheritedByXtermGhostty", facts("xterm-ghostty", kNone, kIterm2), kNone},
      // Sixels named by TERM_PROGRAM alone: used where the terminal says so, or
      // with a plain TERM and no other answer.
      {"WezTermSilent", wezterm, kSixel},
      {"WezTermAnswersSixel", answered(wezterm, true), kSixel},
      {"WezTermInheritedByAnotherAnswering", answered(wezterm), kNone},
      {"WezTermInheritedByAlacritty", facts("alacritty", kNone, kSixel), kNone},
      {"WezTermInheritedByANamedTerminal", named(wezterm, "XTerm(379)"), kNone},
      // A multiplexer: only what it says of itself; kitty's answer would be the
      // outer terminal's.
      {"MultiplexerNamedKitty", in_multiplexer(kitty_term), kNone},
      {"MultiplexerPassesKitty", in_multiplexer(answered(with_kitty(plain))), kNone},
      {"MultiplexerWithSixel", in_multiplexer(answered(plain, true)), kSixel},
      {"MultiplexerIterm2", in_multiplexer(answered(iterm2)), kNone},
      {"MultiplexerNamedIterm2", in_multiplexer(named(plain, "iTerm2 3.5.0")), kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ChooseImages(c.facts), c.expected);
  }
}

// The plain xterm names that many terminals set, and terminals' own names.
TEST(PlainXterm, TellsThePlainNamesFromTerminalsOwn) {
  for (const std::string_view term :
       {"xterm", "xterm-256color", "xterm-16color", "xterm-color", "xterm-direct", "xterm-new"}) {
    EXPECT_TRUE(platform::PlainXterm(term)) << term;
  }
  for (const std::string_view term :
       {"xterm-kitty", "xterm-ghostty", "xterm-termite", "alacritty", "xtermx", "xterm-", ""}) {
    EXPECT_FALSE(platform::PlainXterm(term)) << term;
  }
}

}  // namespace
