// The program's options and its answers to them: the usage, the version and the
// line that refuses an argument.
#include "app/command_line.h"

#include <cstdio>

#include "app/version.h"

namespace {

// Turns the program's arguments into one request and builds the text and exit status that answer
// it, without writing or exiting itself. main passes the arguments to ReadCommandLine, hands any
// result other than kRun to AnswerTo and writes the strings it gets back. The usage text is kept
// in two halves because AnswerTo joins the last entries of the driver search list in between them.
constexpr std::string_view kUsageTop =
    "Usage: traffic-signal [--help | --version]\n"
    "\n"
    "Shows a road traffic signal on a 640 x 480, 16-colour screen: a housing with\n"
    "three lamps that step yellow, green, yellow, red, one step every 800 ms,\n"
    "until a key is pressed.\n"
    "\n"
    "Keys:\n"
    "  any key      ends the run once the pause runs out (Shift, Ctrl, Alt or a\n"
    "               lock key alone do nothing)\n"
    "  Ctrl+Pause   interrupts the run, as SIGINT does\n"
    "\n"
    "Exit status:\n"
    "  0    ended by a key, or the window was closed\n"
    "  1    graphics not initialised (no driver file, or neither a display nor a\n"
    "       terminal), or memory, the stack or the display ran out\n"
    "  2    the display went away during the run, or an argument was not understood\n"
    "  255  interrupted: Ctrl+Pause, or SIGINT\n"
    "  Other signals end the process by that signal, the screen given back first.\n"
    "\n"
    "The driver file EGAVGA.BGI is read from the first of these that holds one:\n"
    "  the current directory\n"
    "  the program's own folder\n";

// Starts with a newline, so that a blank line parts the end of the search list from this section.
constexpr std::string_view kUsageBottom =
    "\n"
    "Where the signal is shown, the first that opens:\n"
    "  WAYLAND_DISPLAY set   a Wayland window\n"
    "  DISPLAY set           an X11 window\n"
    "  otherwise             the terminal, when standard input and output are one\n"
    "                        and TERM names a terminal that can show it\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this and exit\n"
    "  --version    print the version and exit\n";

// The argument as it can be shown safely on a terminal: control bytes escaped.
std::string Shown(std::string_view argument) {
  std::string shown;
  for (const char c : argument) {
    // As unsigned char, a byte such as 0xC3 stays 195; as a signed char it would be negative, fall
    // below 0x20 and be escaped, breaking up UTF-8 text.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Holds a backslash, x, two hex digits and the closing null: byte 0x1B becomes \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

CommandLine ReadCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  for (const std::string_view argument : arguments) {
    Request request = Request::kRefused;
    if (argument == "-h" || argument == "--help") request = Request::kHelp;
    if (argument == "--version") request = Request::kVersion;
    // Returns at once, so a bad argument wins even after a good one: '--help foo' is refused with
    // foo.
    if (request == Request::kRefused) return {Request::kRefused, std::string(argument)};
    // Later requests do not replace the first: '--version --help' gives kVersion.
    if (line.request == Request::kRun) line.request = request;
  }
  return line;
}

Answer AnswerTo(const CommandLine& line) {
  switch (line.request) {
    case Request::kHelp:
      return {std::string(kUsageTop) + "  " + DataFromProgram +
                  " from the program's own folder\n  " + DataFolder + "\n" +
                  std::string(kUsageBottom),
              "", 0};
    case Request::kVersion:
      return {std::string("traffic-signal ") + ProgramVersion + "\n", "", 0};
    case Request::kRefused:
      return {"",
              "traffic-signal: unknown argument '" + Shown(line.refused) +
                  "'\nTry 'traffic-signal --help' for more information.\n",
              2};
    // main starts the run without asking for an answer; a caller that did ask would get empty
    // texts and status 0.
    case Request::kRun:
      break;
  }
  return {};
}
