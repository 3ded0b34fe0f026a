// The system host's signal pipe: the signals that end a run are handed to the
// console; a terminal resize only wakes the sleep and is noted for the host.
#include "platform/host/posix/posix_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Clock;

class Probe : public platform::PosixHost {
 public:
  using PosixHost::JobControl;
  using PosixHost::SetEmergencyRestore;
  using PosixHost::SleepUntil;
  using PosixHost::TakeJobControl;
  using PosixHost::TakeResized;
  using PosixHost::WatchJobControl;
  using PosixHost::WatchResizes;
  using PosixHost::WriteToStandardError;
};

struct Recorder final : platform::EventSink {
  std::vector<platform::HostEvent> events;
  void Deliver(const platform::HostEvent& event) override { events.push_back(event); }
};

TEST(PosixHostSignals, ResizeWakesTheSleepWithoutEndingTheRun) {
  Probe host;
  host.Arm();
  Probe::WatchResizes();
  EXPECT_FALSE(Probe::TakeResized());
  std::raise(SIGWINCH);
  Recorder sink;
  bool signalled = true;
  const auto start = Clock::now();
  EXPECT_FALSE(Probe::SleepUntil(start + 60s, -1, sink, signalled));
  EXPECT_LT(Clock::now() - start, 30s) << "slept on to the deadline";
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(Probe::TakeResized());
  EXPECT_FALSE(Probe::TakeResized());
}

TEST(PosixHostSignals, TerminateIsHandedToTheConsole) {
  Probe host;
  host.Arm();
  Probe::WatchResizes();
  std::raise(SIGWINCH);
  std::raise(SIGTERM);
  Recorder sink;
  bool signalled = false;
  EXPECT_FALSE(Probe::SleepUntil(Clock::now() + 60s, -1, sink, signalled));
  EXPECT_TRUE(signalled);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(std::get<platform::SignalEvent>(sink.events[0]).signal, SIGTERM);
  EXPECT_TRUE(Probe::TakeResized());
}

// Every signal that would end the process ends the run through the console, sent
// from outside (sigqueue tells the handler so, as kill from another process does).
TEST(PosixHostSignals, EveryEndingSignalIsHandedToTheConsole) {
  Probe host;
  host.Arm();
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  for (const int s : signals) {
    ASSERT_EQ(sigqueue(getpid(), s, sigval{}), 0);
    Recorder sink;
    bool signalled = false;
    Probe::SleepUntil(Clock::now() + 60s, -1, sink, signalled);
    EXPECT_TRUE(signalled) << "signal " << s;
    ASSERT_EQ(sink.events.size(), 1u) << "signal " << s;
    EXPECT_EQ(std::get<platform::SignalEvent>(sink.events[0]).signal, s);
  }
}

// A write to a pipe nobody reads fails; the SIGPIPE it raises ends nothing.
TEST(PosixHostSignals, APipeWithoutReaderIsNoSignal) {
  Probe host;
  host.Arm();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  EXPECT_EQ(write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
  Recorder sink;
  bool signalled = true;
  Probe::SleepUntil(Clock::now() + 20ms, -1, sink, signalled);
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
}

TEST(PosixHostSignals, StopAndContinueAreNotedForTheHost) {
  Probe host;
  host.Arm();
  Probe::WatchJobControl();
  EXPECT_EQ(Probe::TakeJobControl(), Probe::JobControl::kNone);
  // Continued after a stop that the host did not make: it takes its terminal again.
  std::raise(SIGCONT);
  Recorder sink;
  bool signalled = true;
  Probe::SleepUntil(Clock::now() + 60s, -1, sink, signalled);
  EXPECT_FALSE(signalled);
  EXPECT_EQ(Probe::TakeJobControl(), Probe::JobControl::kContinued);
  // Asked to stop from outside: the host gives the terminal back before it stops.
  std::raise(SIGTSTP);
  Probe::SleepUntil(Clock::now() + 60s, -1, sink, signalled);
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(Probe::TakeJobControl(), Probe::JobControl::kStop);
  EXPECT_EQ(Probe::TakeJobControl(), Probe::JobControl::kNone);
}

// Standard error swapped for a pipe for the length of a test.
class StandardErrorPipe {
 public:
  StandardErrorPipe() {
    saved_ = dup(STDERR_FILENO);
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    dup2(ends_[1], STDERR_FILENO);
  }
  ~StandardErrorPipe() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    if (ends_[0] != -1) close(ends_[0]);
    close(ends_[1]);
  }
  void CloseReader() {
    close(ends_[0]);
    ends_[0] = -1;
  }
  int Reader() const { return ends_[0]; }

 private:
  int saved_ = -1;
  int ends_[2] = {-1, -1};
};

// A message is given up on when nobody takes it, rather than waited on for ever
// or ending the process by SIGPIPE.
TEST(PosixHostStandardError, GivesUpOnAReaderThatTakesNothing) {
  Probe host;
  host.Arm();
  const std::string message(1 << 20, 'x');  // far more than a pipe holds
  {
    StandardErrorPipe pipe;
    const auto start = Clock::now();
    Probe::WriteToStandardError(message);
    EXPECT_LT(Clock::now() - start, 5s);
    // The pipe is blocking again for whoever shares it.
    EXPECT_EQ(fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK, 0);
  }
  {
    StandardErrorPipe pipe;
    pipe.CloseReader();
    Probe::WriteToStandardError("traffic-signal: no reader\n");
  }
  SUCCEED() << "still running";
}

// nohup's ignored hang-up stays ignored.
TEST(PosixHostSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  struct sigaction was {};
  sigaction(SIGUSR2, nullptr, &was);
  std::signal(SIGUSR2, SIG_IGN);
  Probe host;
  host.Arm();
  ASSERT_EQ(sigqueue(getpid(), SIGUSR2, sigval{}), 0);
  Recorder sink;
  bool signalled = true;
  Probe::SleepUntil(Clock::now() + 20ms, -1, sink, signalled);
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
  sigaction(SIGUSR2, &was, nullptr);
}

// A thread held in a library call (a display that froze) when a signal ends the
// run: the handler itself gives back what the host took and ends it.
void HeldAfter(int signal) {
  Probe host;
  host.Arm();
  Probe::SetEmergencyRestore(
      +[] { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "given back\n", 11); });
  std::raise(signal);
  for (;;) std::this_thread::sleep_for(1s);
}

TEST(PosixHostWatchdogDeathTest, EndsARunWhoseThreadIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HeldAfter(SIGINT), testing::ExitedWithCode(255), "^given back\n\\^C\n$");
  EXPECT_EXIT(HeldAfter(SIGTERM), testing::KilledBySignal(SIGTERM), "^given back\n$");
}

}  // namespace
