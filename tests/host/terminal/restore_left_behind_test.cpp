// When the restore left behind may still be written: the terminal passes from the
// ended run to the shell and then to a new program, or, without job control,
// stays with the run's group until a new program changes its settings.
#include "platform/host/terminal/restore_left_behind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::TakeoverWatch;

struct Look {
  pid_t foreground;
  bool settings_changed;
  bool ours;
};

struct Case {
  const char* name;
  std::vector<Look> looks;
};

TEST(TakeoverWatch, KeepsTheTerminalOnlyUntilAnotherProgramHasIt) {
  constexpr pid_t kRun = 100, kShell = 50, kLogin = 10, kNext = 200;
  const Case cases[] = {
      {"RunStillInFront", {{kRun, false, true}, {kRun, false, true}}},
      // The shell's line editor changes the settings as it likes.
      {"ShellBack", {{kRun, false, true}, {kShell, false, true}, {kShell, true, true}}},
      {"SessionLeaderBack", {{kLogin, true, true}, {kRun, false, true}}},
      {"ShellThenANewProgram",
       {{kShell, true, true}, {kNext, false, false}, {kShell, false, false}}},
      // A shell that took the terminal back and gave it on between two looks.
      {"NewProgramAtOnce", {{kRun, false, true}, {kNext, false, false}}},
      {"NoJobControlNewProgram", {{kRun, false, true}, {kRun, true, false}, {kRun, false, false}}},
      {"NoGroupToTell", {{-1, false, true}, {-1, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    termios restored{};
    restored.c_lflag = ICANON | ECHO;
    TakeoverWatch watch(kRun, kShell, kLogin, restored);
    for (const Look& look : c.looks) {
      termios now = restored;
      if (look.settings_changed) now.c_lflag = 0;
      EXPECT_EQ(watch.StillOurs(look.foreground, now), look.ours) << look.foreground;
    }
  }
}

}  // namespace
