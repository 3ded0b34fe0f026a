// Prints the keystroke table as Markdown: what each key queues alone, with Shift,
// Ctrl and Alt, as character/scan code in hex, then the characters that no key
// types and the codes they queue. docs/keystrokes.md is its output.
#include <cstdio>
#include <string>

#include "platform/console/keystroke.h"
#include "tools/command_line.h"

namespace {

// The key's second value, where given as true, tells apart two keys with one scan code: 0x35 alone
// is the / ? key, with true it is the keypad's /.
struct NamedKey {
  const char* name;
  platform::PhysicalKey key;
};

// The order here is the order of the printed rows. Names go into Markdown cells as they are, so a
// pipe in a name needs a backslash before it, or it would end the cell.
constexpr NamedKey kKeys[] = {
    {"Esc", {0x01}},
    {"1 !", {0x02}},
    {"2 @", {0x03}},
    {"3 #", {0x04}},
    {"4 $", {0x05}},
    {"5 %", {0x06}},
    {"6 ^", {0x07}},
    {"7 &", {0x08}},
    {"8 *", {0x09}},
    {"9 (", {0x0A}},
    {"0 )", {0x0B}},
    {"- _", {0x0C}},
    {"= +", {0x0D}},
    {"Backspace", {0x0E}},
    {"Tab", {0x0F}},
    {"Q", {0x10}},
    {"W", {0x11}},
    {"E", {0x12}},
    {"R", {0x13}},
    {"T", {0x14}},
    {"Y", {0x15}},
    {"U", {0x16}},
    {"I", {0x17}},
    {"O", {0x18}},
    {"P", {0x19}},
    {"[ {", {0x1A}},
    {"] }", {0x1B}},
    {"Enter", {0x1C}},
    {"A", {0x1E}},
    {"S", {0x1F}},
    {"D", {0x20}},
    {"F", {0x21}},
    {"G", {0x22}},
    {"H", {0x23}},
    {"J", {0x24}},
    {"K", {0x25}},
    {"L", {0x26}},
    {"; :", {0x27}},
    {"' \"", {0x28}},
    {"` ~", {0x29}},
    {"\\ \\|", {0x2B}},
    {"Z", {0x2C}},
    {"X", {0x2D}},
    {"C", {0x2E}},
    {"V", {0x2F}},
    {"B", {0x30}},
    {"N", {0x31}},
    {"M", {0x32}},
    {", <", {0x33}},
    {". >", {0x34}},
    {"/ ?", {0x35}},
    {"Keypad *", {0x37}},
    {"Space", {0x39}},
    {"F1", {0x3B}},
    {"F2", {0x3C}},
    {"F3", {0x3D}},
    {"F4", {0x3E}},
    {"F5", {0x3F}},
    {"F6", {0x40}},
    {"F7", {0x41}},
    {"F8", {0x42}},
    {"F9", {0x43}},
    {"F10", {0x44}},
    {"F11", {0x57}},
    {"F12", {0x58}},
    {"Keypad 7 Home", {0x47}},
    {"Keypad 8 Up", {0x48}},
    {"Keypad 9 PgUp", {0x49}},
    {"Keypad -", {0x4A}},
    {"Keypad 4 Left", {0x4B}},
    {"Keypad 5", {0x4C}},
    {"Keypad 6 Right", {0x4D}},
    {"Keypad +", {0x4E}},
    {"Keypad 1 End", {0x4F}},
    {"Keypad 2 Down", {0x50}},
    {"Keypad 3 PgDn", {0x51}},
    {"Keypad 0 Ins", {0x52}},
    {"Keypad . Del", {0x53}},
    {"102nd key (ISO, left of Z)", {0x56}},
    {"Keypad /", {0x35, true}},
    {"Keypad Enter", {0x1C, true}},
    {"Home", {0x47, true}},
    {"Up", {0x48, true}},
    {"PgUp", {0x49, true}},
    {"Left", {0x4B, true}},
    {"Right", {0x4D, true}},
    {"End", {0x4F, true}},
    {"Down", {0x50, true}},
    {"PgDn", {0x51, true}},
    {"Insert", {0x52, true}},
    {"Delete", {0x53, true}},
    {"Pause", {0x46, true}},
    {"Scroll Lock", {0x46}},
};

// Turns one translation into the text of a table cell. Character 00 with scan code 3B becomes
// 00/3B, and the returned string is a copy, so the local buffer may go.
std::string Cell(platform::Translation t) {
  char text[16];
  switch (t.kind) {
    case platform::Translation::Kind::kNothing:
      return "-";
    case platform::Translation::Kind::kBreak:
      return "Break";
    case platform::Translation::Kind::kKeystroke:
      std::snprintf(text, sizeof text, "%02X/%02X", t.keystroke.character, t.keystroke.scan);
      return text;
  }
  return "?";
}

// Encodes one character in one, two or three bytes, which is enough up to FFFF, where the caller
// stops. In each lead byte the shift binds tighter than the or.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For é, E9: the top bits are 3, giving C3, and the low six are 29, giving A9.
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // For the full block, 2588: 2 gives E2, the middle six bits 16 give 96 and the low six 08 give
    // 88.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The code page as a grid of the rows that hold characters no key types: for each
// code, the character that queues it.
void PrintCharacters() {
  // Indexed by code page code. The table is filled backwards, by asking the translation what each
  // character queues, so it cannot drift from what the program does. A code that no character
  // reaches stays an empty cell.
  std::string cells[256];
  // Starts above ASCII and covers every value of up to 16 bits. Should two characters queue the
  // same code, the later one stays in the cell.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    const platform::Translation t = platform::TranslateKey(platform::KeyEvent{{}, {}, c});
    // A question mark is the answer for a character the code page lacks. The real one is ASCII and
    // lies below the loop's start, so skipping it here loses nothing.
    if (t.keystroke.character == '?') continue;
    // A no-break space would look like an empty cell, so its name is printed instead.
    cells[t.keystroke.character] = c == 0xA0 ? "NBSP" : Utf8(c);
  }
  std::printf("| | 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | A | B | C | D | E | F |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int row = 0; row < 16; ++row) {
    // Leaves out codes 20 to 6F. Row 7 stays because 7F is not a printable ASCII character.
    if (row >= 2 && row <= 6) continue;  // ASCII: the keys above
    std::printf("| %Xx |", row);
    for (int column = 0; column < 16; ++column) {
      // The high digit is the row and the low digit the column: é, code 82, is found at 8 * 16 + 2
      // = 130.
      std::printf(" %s |", cells[row * 16 + column].c_str());
    }
    std::printf("\n");
  }
}

constexpr char kUsage[] =
    "usage: print-keystrokes\n"
    "Prints the keystroke table as Markdown on standard output.\n";

}  // namespace

int main(int argc, char** argv) {
  // The temporary does its whole work here: a wrong call ends the run before any of the table is
  // printed.
  tools::CommandLine(argc, argv, "print-keystrokes", kUsage).ExpectOperands(0, 0);
  // The text is itself the format string, so a percent sign added to it must be doubled.
  std::printf(
      "# Keystrokes\n\n"
      "What each key of a US PC keyboard queues, as character/scan code in hexadecimal:\n"
      "alone, with Shift, with Ctrl, with Alt; `-` is nothing. Alt wins over Ctrl, Ctrl\n"
      "over Shift. Caps Lock turns Shift round for letters, Num Lock for the keypad's\n"
      "digits. Shift, Ctrl, Alt and the lock keys alone queue nothing. `ReadKey` returns\n"
      "the character; for character 00 it returns 0 and keeps the scan code for the next\n"
      "call. Break (Ctrl with Pause or Scroll Lock) notes a break and queues 00/00.\n\n"
      "This file is the output of `build/print-keystrokes`.\n\n"
      "| Key | Alone | Shift | Ctrl | Alt |\n"
      "|---|---|---|---|---|\n");
  for (const NamedKey& k : kKeys) {
    // Each modifier is tried alone, never in combination. The strings from Cell live until the
    // whole printf statement ends, so their pointers hold while it prints.
    std::printf("| %s | %s | %s | %s | %s |\n", k.name,
                Cell(platform::TranslateKey(k.key, {})).c_str(),
                Cell(platform::TranslateKey(k.key, {.shift = true})).c_str(),
                Cell(platform::TranslateKey(k.key, {.ctrl = true})).c_str(),
                Cell(platform::TranslateKey(k.key, {.alt = true})).c_str());
  }
  std::printf(
      "\n## Characters that no key types\n\n"
      "A character that comes as text rather than as a key (é or £ typed in a terminal)\n"
      "queues its code in code page 437 with scan code 00, as typing that code with Alt\n"
      "and the keypad's digits does: é 82/00, £ 9C/00, ß E1/00. Modifiers held with it\n"
      "do not change it. A character that the code page lacks (€, say) queues 3F/00, a\n"
      "question mark. The characters of the codes:\n\n");
  PrintCharacters();
  return 0;
}
