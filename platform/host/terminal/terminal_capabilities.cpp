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
constexpr std::array<std::string_view, 6> kDirectPrograms = {"iTerm.app", "WezTerm", "vscode",
                                                             "Hyper",     "ghostty", "Tabby"};

bool DirectByName(std::string_view term) {
  return EndsWith(term, "-direct") ||
         std::any_of(kDirectTerms.begin(), kDirectTerms.end(),
                     [&](std::string_view name) { return StartsWith(term, name); });
}

}  // namespace

TerminalAbilities ChooseAbilities(const TerminalFacts& facts) {
  const std::string_view term = facts.term;
  // tmux passes on 24-bit colour whatever its own terminal is.
  const bool tmux = facts.tmux || StartsWith(term, "tmux");
  // GNU screen keeps the environment of the terminal it was started from, which
  // says nothing of what screen itself shows.
  const bool screen = !tmux && StartsWith(term, "screen");
  const bool console = StartsWith(term, "linux");
  const bool said_direct = !screen && !console &&
                           (facts.colorterm == "truecolor" || facts.colorterm == "24bit" ||
                            std::find(kDirectPrograms.begin(), kDirectPrograms.end(),
                                      facts.term_program) != kDirectPrograms.end());

  TerminalAbilities abilities;
  if (tmux || said_direct || facts.direct || facts.colours >= (1 << 24) || DirectByName(term)) {
    abilities.colours = CellColours::kDirect;
  } else if (facts.colours >= 256 || (!facts.entry && term.find("256color") != term.npos)) {
    abilities.colours = CellColours::kIndexed256;
  } else if (console) {
    // The console's backgrounds are the 8 dark colours only.
    abilities.colours = CellColours::kIndexed8Background;
  } else {
    // Whatever says fewer, 8 colours, none or nothing at all: the bright 8 come
    // with the same sequences in every terminal emulator in use.
    abilities.colours = CellColours::kIndexed16;
  }
  if (!facts.utf8) {
    abilities.symbols = CellSymbols::kAscii;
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
  if (facts.answered) {
    if (facts.sixel) return ImageProtocol::kSixel;
    // iTerm2 says nothing of its images in its answers.
    if (facts.by_environment == ImageProtocol::kIterm2 && !facts.multiplexer) {
      return ImageProtocol::kIterm2;
    }
    return ImageProtocol::kNone;
  }
  return facts.multiplexer ? ImageProtocol::kNone : facts.by_environment;
}

}  // namespace platform
