#include "platform/host/terminal/terminal_capabilities.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Terminals that take 24-bit colour, by the TERM they set and by TERM_PROGRAM;
// their own terminfo entries are often missing where the program runs (over ssh).
constexpr std::array<std::string_view, 6> kDirectTerms = {"xterm-kitty",   "foot",    "alacritty",
                                                          "xterm-ghostty", "wezterm", "contour"};
// TERM_PROGRAM is inherited by whatever is started from the terminal that set it:
// each counts only with a plain xterm TERM (the one such a terminal sets) and,
// where the terminal gave its name, when that name is the program's.
struct DirectProgram {
  std::string_view program;  // TERM_PROGRAM
  std::string_view name;     // how its name answer starts
};
constexpr std::array<DirectProgram, 6> kDirectPrograms = {{{"iTerm.app", "iTerm2"},
                                                           {"WezTerm", "WezTerm"},
                                                           {"vscode", "xterm.js"},
                                                           {"Hyper", "xterm.js"},
                                                           {"ghostty", "ghostty"},
                                                           {"Tabby", "xterm.js"}}};

bool DirectByName(std::string_view term) {
  return EndsWith(term, "-direct") ||
         std::any_of(kDirectTerms.begin(), kDirectTerms.end(),
                     [&](std::string_view name) { return StartsWith(term, name); });
}

bool DirectByProgram(const TerminalFacts& facts) {
  if (!PlainXterm(facts.term)) return false;
  return std::any_of(kDirectPrograms.begin(), kDirectPrograms.end(), [&](const DirectProgram& p) {
    return facts.term_program == p.program && (!facts.named || StartsWith(facts.name, p.name));
  });
}

}  // namespace

bool PlainXterm(std::string_view term) {
  if (term == "xterm") return true;
  if (!StartsWith(term, "xterm-")) return false;
  const std::string_view rest = term.substr(6);
  // xterm-256color, xterm-16color, xterm-direct, xterm-new, ...: what the
  // colours or the version are, never whose terminal it is.
  constexpr std::string_view kPlain[] = {"color", "direct", "new", "truecolor", "mono", "basic"};
  return (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') ||
         std::any_of(std::begin(kPlain), std::end(kPlain),
                     [&](std::string_view plain) { return StartsWith(rest, plain); });
}

TerminalAbilities ChooseAbilities(const TerminalFacts& facts) {
  const std::string_view term = facts.term;
  // tmux passes on 24-bit colour whatever its own terminal is.
  const bool tmux = facts.tmux || StartsWith(term, "tmux");
  // GNU screen keeps the environment of the terminal it was started from, which
  // says nothing of what screen itself shows.
  const bool screen = !tmux && StartsWith(term, "screen");
  const bool console = StartsWith(term, "linux");
  const bool said_direct =
      !screen && !console &&
      (facts.colorterm == "truecolor" || facts.colorterm == "24bit" || DirectByProgram(facts));

  TerminalAbilities abilities;
  if (tmux || said_direct || facts.direct || facts.colours >= (1 << 24) || DirectByName(term)) {
    abilities.colours = CellColours::kDirect;
  } else if (facts.colours >= 256 || (!facts.entry && term.find("256color") != term.npos)) {
    abilities.colours = CellColours::kIndexed256;
  } else if (console) {
    // The console's backgrounds are the 8 dark colours only; its own font draws
    // the blocks that show the bright ones as text exactly.
    abilities.colours = CellColours::kIndexed8Background;
  } else if (facts.entry && facts.colours < 16 && !facts.named) {
    // So are those of terminals whose entry says 8 colours or none (Eterm,
    // xiterm, and the terminals that say they are a plain xterm), unless the
    // terminal answers with its name: every terminal that does has the bright
    // backgrounds too. Their fonts' blocks need not fill a cell, so the bright
    // colours become the nearest dark ones, which spaces show.
    abilities.colours = CellColours::kIndexed8;
  } else {
    // 16 said, or no entry to say anything: the bright 8 come with the same
    // sequences in the terminal emulators in use.
    abilities.colours = CellColours::kIndexed16;
  }
  // Eterm shows each byte of a UTF-8 character as a character of its own.
  if (!facts.utf8 || StartsWith(term, "Eterm")) {
    abilities.symbols = CellSymbols::kSpaces;
  } else if (console) {
    abilities.symbols = CellSymbols::kHalves;
  } else {
    abilities.symbols = CellSymbols::kBlocks;
  }
  abilities.bce = facts.entry && facts.bce;
  return abilities;
}

ImageProtocol ChooseImages(const ImageFacts& facts) {
  // kitty's answer is the terminal's own, whatever else it answers or not; inside
  // a multiplexer it would be the outer terminal's.
  if (facts.kitty && !facts.multiplexer) return ImageProtocol::kKitty;
  if (facts.answered && facts.sixel) return ImageProtocol::kSixel;
  if (facts.multiplexer) return ImageProtocol::kNone;
  // iTerm2 says nothing of its images in its device attributes; its name does.
  if (facts.named && StartsWith(facts.name, "iTerm2")) return ImageProtocol::kIterm2;
  // What only the rest of the environment names, where TERM agrees and no name
  // says that the terminal is another.
  ImageProtocol guess = facts.by_term;
  if (facts.by_environment != facts.by_term && !facts.named && PlainXterm(facts.term)) {
    guess = facts.by_environment;
  }
  if (guess == ImageProtocol::kIterm2) return guess;
  // A terminal that answered and named neither kitty nor sixel shows neither.
  return facts.answered ? ImageProtocol::kNone : guess;
}

}  // namespace platform
