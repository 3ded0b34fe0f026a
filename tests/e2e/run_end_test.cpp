// Every way the real program's run ends, from outside: keys typed into the window,
// Ctrl+Pause, signals and the window manager's close request. Each is given right
// after a lamp change, at the start of a pause, so that "at once" and "when the
// pause has run out" can be told apart.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

long long MillisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// For the record, not judged: how long after the pause began, and after the cause,
// the run ended.
void ReportEnd(const LampChange& pause, SteadyClock::time_point cause, const ExitStatus& end) {
  std::cout << "[ figures  ] ended " << MillisecondsBetween(cause, end.at) << " ms after the "
            << "cause, " << MillisecondsBetween(pause.at, end.at) << " ms into the pause\n";
}

// A started session whose pause has just begun.
std::unique_ptr<SignalSession> AtStartOfPause(LampChange& change) {
  auto session = std::make_unique<SignalSession>(800, 600);
  if (!session->WaitForLamp("yellow", 5s)) {
    throw std::runtime_error("yellow never lit; " + session->DescribeLamps());
  }
  const std::optional<LampChange> next = session->WaitForChange(3s);
  if (!next) throw std::runtime_error("the lamps stopped");
  change = *next;
  return session;
}

struct KeyCase {
  const char* name;
  const char* keys;  // as xdotool names them
  friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class KeyEndTest : public testing::TestWithParam<KeyCase> {};

// Any keystroke ends the run at the next key test, after the pause in progress,
// without a further tick.
TEST_P(KeyEndTest, EndsWithStatusZeroAfterThePause) {
  LampChange change;
  auto session = AtStartOfPause(change);
  session->PressKeys(GetParam().keys);
  const auto typed = SteadyClock::now();

  const WatchedEnd end = session->WatchUntilEnd(10s);
  ASSERT_TRUE(end.status) << "still running 10 s after the key";
  ReportEnd(change, typed, *end.status);
  EXPECT_EQ(Describe(*end.status), "exit status 0");
  EXPECT_LT(MillisecondsBetween(typed, end.status->at), 2000);
  EXPECT_EQ(session->Program().StandardOutput(), "");
  EXPECT_EQ(session->Program().StandardError(), "");
  // Only when the key surely came before the pause ran out.
  if (MillisecondsBetween(change.at, typed) < 400) {
    EXPECT_TRUE(end.changes.empty())
        << "the lamps changed to " << end.changes.front().lamp << " after the key";
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyEndTest,
                         testing::Values(KeyCase{"Letter", "a"}, KeyCase{"Enter", "Return"},
                                         KeyCase{"Escape", "Escape"}, KeyCase{"FunctionKey", "F1"},
                                         KeyCase{"CursorKey", "Up"}, KeyCase{"CtrlC", "ctrl+c"},
                                         KeyCase{"AltX", "alt+x"}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ModifierKeyTest, ShiftCtrlAltAndLocksAloneDoNotEndTheRun) {
  LampChange change;
  auto session = AtStartOfPause(change);
  session->PressKeys("shift");
  session->PressKeys("ctrl");
  session->PressKeys("alt");
  session->PressKeys("Caps_Lock");
  session->PressKeys("Caps_Lock");
  // Two further changes: the key tests after the pauses found nothing.
  for (int pause = 0; pause < 2; ++pause) {
    ASSERT_TRUE(session->WaitForChange(3s)) << "the lamps stopped";
    ASSERT_TRUE(session->Program().Running());
  }

  session->PressKeys("a");
  const WatchedEnd end = session->WatchUntilEnd(10s);
  ASSERT_TRUE(end.status);
  EXPECT_EQ(Describe(*end.status), "exit status 0");
}

TEST(BreakKeyTest, CtrlPauseEchoesCaretCAndEndsWith255) {
  LampChange change;
  auto session = AtStartOfPause(change);
  session->PressKeys("ctrl+Pause");
  const auto typed = SteadyClock::now();

  const WatchedEnd end = session->WatchUntilEnd(10s);
  ASSERT_TRUE(end.status) << "still running 10 s after Ctrl+Pause";
  ReportEnd(change, typed, *end.status);
  EXPECT_EQ(Describe(*end.status), "exit status 255");
  EXPECT_LT(MillisecondsBetween(typed, end.status->at), 2000);
  EXPECT_EQ(session->Program().StandardError(), "^C\n");
  EXPECT_EQ(session->Program().StandardOutput(), "");
}

struct SignalCase {
  const char* name;
  int signal;
  const char* end;  // as Describe says it
  const char* standard_error;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

class SignalEndTest : public testing::TestWithParam<SignalCase> {};

// A signal does not wait for the pause to run out.
TEST_P(SignalEndTest, EndsTheRunAtOnce) {
  const SignalCase& c = GetParam();
  LampChange change;
  auto session = AtStartOfPause(change);
  const auto sent = SteadyClock::now();
  session->Program().Signal(c.signal);

  const std::optional<ExitStatus> status = session->Program().WaitFor(10s);
  ASSERT_TRUE(status) << "still running 10 s after the signal";
  ReportEnd(change, sent, *status);
  EXPECT_EQ(Describe(*status), c.end);
  EXPECT_LT(MillisecondsBetween(sent, status->at), 400) << "the pause is 800 ms";
  EXPECT_EQ(session->Program().StandardError(), c.standard_error);
  EXPECT_EQ(session->Program().StandardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest,
                         testing::Values(SignalCase{"Interrupt", SIGINT, "exit status 255", "^C\n"},
                                         SignalCase{"Terminate", SIGTERM, "signal TERM", ""},
                                         SignalCase{"HangUp", SIGHUP, "signal HUP", ""}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(WindowCloseTest, CloseRequestEndsWithStatusZeroAtOnce) {
  LampChange change;
  auto session = AtStartOfPause(change);
  const auto sent = SteadyClock::now();
  session->X().RequestClose(session->Window());

  const std::optional<ExitStatus> status = session->Program().WaitFor(10s);
  ASSERT_TRUE(status) << "still running 10 s after the close request";
  ReportEnd(change, sent, *status);
  EXPECT_EQ(Describe(*status), "exit status 0");
  EXPECT_LT(MillisecondsBetween(sent, status->at), 400) << "the pause is 800 ms";
  EXPECT_EQ(session->Program().StandardError(), "");
  EXPECT_EQ(session->Program().StandardOutput(), "");
}

}  // namespace
}  // namespace e2e
