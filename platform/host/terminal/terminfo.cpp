#include "platform/host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace platform {

TerminfoEntry ReadTerminfo(const char* term, int fd) {
  TerminfoEntry entry;
  int error = 0;
  // With somewhere to put the error, a missing entry is reported, not fatal.
  if (setupterm(term, fd, &error) != OK) return entry;
  entry.found = true;
  entry.colours = tigetnum("colors");
  if (entry.colours < 0) entry.colours = -1;
  entry.bce = tigetflag("bce") > 0;
  entry.direct = tigetflag("RGB") > 0 || tigetflag("Tc") > 0;
  TERMINAL* read = set_curterm(nullptr);
  if (read != nullptr) del_curterm(read);
  return entry;
}

const void* TerminfoCode() {
  return reinterpret_cast<const void*>(&setupterm);
}

}  // namespace platform
