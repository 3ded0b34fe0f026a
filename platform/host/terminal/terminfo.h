// What the terminfo database says of a terminal: the numbers and flags that tell
// what its cells can show. Apart from the terminal host because <term.h> makes
// macros of every capability's name (columns, lines, ...).
#pragma once

namespace platform {

struct TerminfoEntry {
  bool found = false;   // the database has the terminal
  int colours = -1;     // "colors", -1 when it has none
  bool bce = false;     // "bce": erase fills with the current background
  bool direct = false;  // "RGB" or "Tc": 24-bit colour
};

// The entry of `term`, as ncurses reads it for the terminal on `fd`.
TerminfoEntry ReadTerminfo(const char* term, int fd);

// A function of the library that reads it, to name that library by.
const void* TerminfoCode();

}  // namespace platform
