// What a terminal can show, decided from what its terminfo entry says, what the
// environment adds and what the terminal answers: the colours of its cells, the
// characters its font is sure to have, and whether erasing fills with the
// current background; and which images it shows. The environment is inherited
// (from the terminal an emulator was started in, or over ssh), so what it names
// counts only where TERM or the terminal's own answers agree. Pure: the terminal
// host reads terminfo, the environment and the answers and hands the values in.
#pragma once

#include <string_view>

namespace platform {

// How a cell's colours are written.
enum class CellColours {
  kDirect,              // 24-bit: every palette colour exactly
  kIndexed256,          // the 240 fixed colours of the 256 (the first 16 follow a theme)
  kIndexed16,           // the 16 basic colours, bright ones for text and background
  kIndexed8Background,  // 16 for text, only the 8 dark ones for the background
  kIndexed8,            // the 8 dark ones only: a bright colour is the nearest of them
};

// Which characters the cells are drawn with.
enum class CellSymbols {
  kBlocks,  // the Unicode block elements
  kHalves,  // the half blocks and the full block only (a console font has no more)
  kSpaces,  // spaces only, one colour a cell, for a terminal that is not UTF-8
};

// What is known of the terminal. Numbers and flags that terminfo does not have
// are -1 and false.
struct TerminalFacts {
  std::string_view term;          // TERM
  bool entry = false;             // terminfo has an entry for it
  int colours = -1;               // terminfo "colors"
  bool bce = false;               // terminfo "bce": erase fills with the background
  bool direct = false;            // terminfo "RGB" or "Tc"
  std::string_view colorterm;     // COLORTERM
  std::string_view term_program;  // TERM_PROGRAM
  bool tmux = false;              // TMUX is set: inside tmux
  bool utf8 = false;              // the locale's character set is UTF-8
  bool named = false;             // the terminal answered with its name and version
  std::string_view name;          // that answer, such as "XTerm(379)"
};

struct TerminalAbilities {
  CellColours colours = CellColours::kIndexed16;
  CellSymbols symbols = CellSymbols::kSpaces;
  bool bce = false;
  friend constexpr bool operator==(const TerminalAbilities&, const TerminalAbilities&) = default;
};

TerminalAbilities ChooseAbilities(const TerminalFacts& facts);

// How the picture is sent as an image, if at all.
enum class ImageProtocol { kNone, kKitty, kIterm2, kSixel };

// What is known of a terminal's images.
struct ImageFacts {
  bool multiplexer = false;                             // inside tmux or GNU screen
  std::string_view term{};                              // TERM
  ImageProtocol by_term = ImageProtocol::kNone;         // what TERM alone names
  ImageProtocol by_environment = ImageProtocol::kNone;  // what TERM and the rest name
  bool answered = false;    // the terminal answered the device-attributes query
  bool kitty = false;       // it answered the kitty graphics query
  bool sixel = false;       // its device attributes name sixel graphics
  bool named = false;       // it answered with its name and version
  std::string_view name{};  // that answer
};

// The terminal's own answers decide where it gave them, TERM where it did not: a
// terminal that answers is the one the program is looking at, while the rest of
// the environment may be another's. What only the rest names (iTerm2 by
// TERM_PROGRAM) counts where the terminal's name says so, or where it gave no
// name and TERM is the plain xterm such a terminal sets. A multiplexer shows
// only what it says of itself.
ImageProtocol ChooseImages(const ImageFacts& facts);

// Whether `term` is one of the plain xterm names that many terminals set (xterm,
// xterm-256color, ...), rather than a terminal's own (xterm-kitty, ...).
bool PlainXterm(std::string_view term);

}  // namespace platform
