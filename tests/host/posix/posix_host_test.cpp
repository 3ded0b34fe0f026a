// The system host's signal pipe: the signals that end a run are handed to the
// console; a terminal resize only wakes the sleep and is noted for the host.
#include "platform/host/posix/posix_host.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"

namespace {

using namespace std::chrono_literals;
using platform::Clock;

class Probe : public platform::PosixHost {
 public:
  using PosixHost::JobControl;
  using PosixHost::RunWithStack;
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

// What a signal does to a process that does not watch it.
enum class Default { kTerm, kCore, kIgn, kStop, kCont };

struct SignalDefault {
  int signal;
  const char* name;
  Default action;
};

// The standard signals' default actions, as the Linux manual's table has them;
// every real-time signal's is kTerm.
constexpr SignalDefault kDefaults[] = {
    {SIGHUP, "SIGHUP", Default::kTerm},   {SIGINT, "SIGINT", Default::kTerm},
    {SIGQUIT, "SIGQUIT", Default::kCore}, {SIGILL, "SIGILL", Default::kCore},
    {SIGTRAP, "SIGTRAP", Default::kCore}, {SIGABRT, "SIGABRT", Default::kCore},
    {SIGBUS, "SIGBUS", Default::kCore},   {SIGFPE, "SIGFPE", Default::kCore},
    {SIGKILL, "SIGKILL", Default::kTerm}, {SIGUSR1, "SIGUSR1", Default::kTerm},
    {SIGSEGV, "SIGSEGV", Default::kCore}, {SIGUSR2, "SIGUSR2", Default::kTerm},
    {SIGPIPE, "SIGPIPE", Default::kTerm}, {SIGALRM, "SIGALRM", Default::kTerm},
    {SIGTERM, "SIGTERM", Default::kTerm}, {SIGSTKFLT, "SIGSTKFLT", Default::kTerm},
    {SIGCHLD, "SIGCHLD", Default::kIgn},  {SIGCONT, "SIGCONT", Default::kCont},
    {SIGSTOP, "SIGSTOP", Default::kStop}, {SIGTSTP, "SIGTSTP", Default::kStop},
    {SIGTTIN, "SIGTTIN", Default::kStop}, {SIGTTOU, "SIGTTOU", Default::kStop},
    {SIGURG, "SIGURG", Default::kIgn},    {SIGXCPU, "SIGXCPU", Default::kCore},
    {SIGXFSZ, "SIGXFSZ", Default::kCore}, {SIGVTALRM, "SIGVTALRM", Default::kTerm},
    {SIGPROF, "SIGPROF", Default::kTerm}, {SIGWINCH, "SIGWINCH", Default::kIgn},
    {SIGPOLL, "SIGPOLL", Default::kTerm}, {SIGPWR, "SIGPWR", Default::kTerm},
    {SIGSYS, "SIGSYS", Default::kCore},
};

// A screen host as far as the end of a run goes: says "given back" where a
// screen host gives back the terminal or the display, then ends as the system
// host does.
class GivingBack final : public Probe {
 public:
  static void Say() { [[maybe_unused]] const ssize_t n = write(report, "given back\n", 11); }
  // As a screen host does, what was given back is no longer to be given back in
  // an emergency.
  [[noreturn]] void EndProcess(int status, std::string_view message) override {
    SetEmergencyRestore(nullptr);
    Say();
    PosixHost::EndProcess(status, message);
  }
  [[noreturn]] void EndProcessBySignal(int signal) override {
    SetEmergencyRestore(nullptr);
    Say();
    PosixHost::EndProcessBySignal(signal);
  }
  static inline int report = -1;
};

// In a child: a run that waits for ever on a host that gives back, as a fresh
// process started with every signal at its default; says "ready" once armed.
// At each byte on `asked` it waits once more and says it is still running.
[[noreturn]] void WaitingRun(int report, int asked) {
  setpgid(0, 0);  // a group of its own, which stop signals stop
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (int s = 1; s <= SIGRTMAX; ++s) std::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(report, STDERR_FILENO);
  GivingBack::report = report;
  GivingBack host;
  // Bytes that earlier tests in this process left on the signal pipe are theirs.
  Recorder stale;
  bool signalled = false;
  Probe::SleepUntil(Clock::now(), -1, stale, signalled);
  platform::InstallHost(&host);
  StartRun();
  Probe::SetEmergencyRestore(GivingBack::Say);
  auto say = [&](std::string_view text) {
    [[maybe_unused]] const ssize_t n = write(report, text.data(), text.size());
  };
  say("ready\n");
  fcntl(asked, F_SETFL, O_NONBLOCK);
  for (;;) {
    Delay(5);
    char byte;
    if (read(asked, &byte, 1) != 1) continue;
    // A signal sent before the byte was delivered before read returned.
    KeyPressed();
    say("still running\n");
  }
}

struct Ended {
  int status = 0;
  std::string said;  // on standard error and by the host
};

// Reads `fd` up to and with `end`, or to its end; gives up on a writer that
// says nothing for 10 s, so that a run that goes on fails rather than hangs.
std::string ReadUpTo(int fd, std::string_view end) {
  std::string out;
  while (end.empty() || !out.ends_with(end)) {
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, 10'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) break;
    out += c;
  }
  return out;
}

// Sends `signal` to a waiting run from outside. A run it stopped is continued;
// one that it does not end must say it still runs, and is then sent `terminator`.
std::optional<Ended> SendToARun(int signal, Default action, int terminator) {
  int report[2], asked[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(asked, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(asked[1]);
    WaitingRun(report[1], asked[0]);
  }
  close(report[1]);
  close(asked[0]);
  std::optional<Ended> ended;
  if (ReadUpTo(report[0], "ready\n") == "ready\n") {
    ended.emplace();
    kill(child, signal);
    int status = 0;
    if (action == Default::kStop) {
      // Stopped, or (were it ever watched) not: either way on to the continue.
      for (int tries = 0; tries < 1000; ++tries) {
        if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) break;
        std::this_thread::sleep_for(10ms);
      }
      kill(child, SIGCONT);
    }
    if (action != Default::kTerm && action != Default::kCore) {
      [[maybe_unused]] const ssize_t n = write(asked[1], "?", 1);
      ended->said = ReadUpTo(report[0], "still running\n");
      kill(child, terminator);
    }
    ended->said += ReadUpTo(report[0], "");
  }
  close(report[0]);
  close(asked[1]);
  kill(child, SIGKILL);  // nothing to a run that has ended
  int status = 0;
  while (waitpid(child, &status, 0) != child && errno == EINTR) {
  }
  if (ended) ended->status = status;
  return ended;
}

// Every signal that ends a process by default (that of the manual's table, not
// the code's own list) ends the run through the host: what the host took is
// given back, and the process ends by that signal as it would have, the
// interrupt with its "^C" and 255. Every other signal leaves the run going, so
// that a signal that ends it comes next.
TEST(PosixHostSignals, EveryEndingSignalEndsTheRunThroughTheHost) {
  std::vector<SignalDefault> signals(std::begin(kDefaults), std::end(kDefaults));
  // The table holds every standard signal once.
  std::vector<int> numbers;
  for (const SignalDefault& d : kDefaults) numbers.push_back(d.signal);
  std::sort(numbers.begin(), numbers.end());
  for (int s = 1; s < 32; ++s) {
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), s), 1) << "signal " << s;
  }
  // 32 up to SIGRTMIN are the C library's own, for its threads: no program sees them.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back({s, "real-time", Default::kTerm});
  const int terminator = SIGRTMIN;
  for (const SignalDefault& d : signals) {
    // Neither can be caught, and neither asks anything of the host.
    if (d.signal == SIGKILL || d.signal == SIGSTOP) continue;
    SCOPED_TRACE(std::string(d.name) + " (" + std::to_string(d.signal) + ")");
    const std::optional<Ended> ended = SendToARun(d.signal, d.action, terminator);
    ASSERT_TRUE(ended) << "the run did not start";
    const bool ends = d.action == Default::kTerm || d.action == Default::kCore;
    const std::string before = ends ? "" : "still running\n";
    if (d.signal == SIGINT) {
      EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 255)
          << "status " << ended->status;
      EXPECT_EQ(ended->said, "given back\n^C\n");
      continue;
    }
    const int by = ends ? d.signal : terminator;
    EXPECT_TRUE(WIFSIGNALED(ended->status) && WTERMSIG(ended->status) == by)
        << "status " << ended->status << ", not ended by signal " << by;
    EXPECT_EQ(ended->said, before + "given back\n");
  }
}

// Signals sent from inside the process are handed to the console too (sigqueue
// tells the handler so, as kill from another process does).
TEST(PosixHostSignals, EndingSignalsFromTheProcessItselfAreHandedToTheConsole) {
  Probe host;
  host.Arm();
  for (const int s : {SIGTERM, SIGUSR1, SIGRTMAX}) {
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
    EXPECT_EQ(fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK, 0);
  }
  // The SIGPIPE that the write raised in the process itself ends nothing.
  Recorder sink;
  bool signalled = true;
  Probe::SleepUntil(Clock::now() + 20ms, -1, sink, signalled);
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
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

// The calls that need more stack than a small limit gives: a thread of the size
// asked, the signals that end a run left to the program's own thread, and an
// exception passed on to the caller.
TEST(PosixHostStacks, RunWithStackGivesTheStackAsked) {
  const pthread_t self = pthread_self();
  bool elsewhere = false;
  std::size_t size = 0;
  sigset_t blocked;
  sigemptyset(&blocked);
  Probe::RunWithStack(512 * 1024, [&] {
    elsewhere = pthread_equal(self, pthread_self()) == 0;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  });
  EXPECT_TRUE(elsewhere);
  EXPECT_GE(size, 512u * 1024);
  EXPECT_TRUE(sigismember(&blocked, SIGTERM));
  EXPECT_TRUE(sigismember(&blocked, SIGINT));
  EXPECT_FALSE(sigismember(&blocked, SIGSEGV));  // a fault there is its own
  EXPECT_THROW(Probe::RunWithStack(64 * 1024, [] { throw std::bad_alloc(); }), std::bad_alloc);
}

void SayGivenBack() {
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "given back\n", 11);
}

// Recurses until the stack runs out, as a library does that logs its own
// failure to allocate by allocating.
volatile int deepest = 1 << 30;
int Deeper(int depth) {
  volatile char frame[4096];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (depth >= deepest) return 0;
  return Deeper(depth + 1) + frame[0];
}

void OverflowAfterArm(bool own_stack) {
  Probe host;
  host.Arm();
  Probe::SetEmergencyRestore(SayGivenBack);
  if (own_stack) {
    Probe::RunWithStack(256 * 1024, [] { Deeper(0); });
  } else {
    Deeper(0);
  }
}

// A stack that overflows still gives back what the host took (the fault's
// handler has a stack of its own), then ends the run with a message and status
// 1 rather than the fault; on the program's thread and on a stack of its own.
TEST(PosixHostFaultDeathTest, AStackThatRunsOutStillGivesBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string said = "^given back\ntraffic-signal: out of memory\n$";
  EXPECT_EXIT(OverflowAfterArm(false), testing::ExitedWithCode(1), said);
  EXPECT_EXIT(OverflowAfterArm(true), testing::ExitedWithCode(1), said);
}

void ThreadDeepAfterArm() {
  Probe host;
  host.Arm();
  deepest = 64;  // 256 KiB of frames
  std::thread([] { Deeper(0); }).join();
  std::_Exit(0);
}

// Threads take the size of their stack from the process's stack limit as it was
// at the start: under a small one, those a library starts (a font library's)
// would overflow where no handler could tell it from a crash. Armed, the run
// gives them what a usual limit gives.
TEST(PosixHostFaultDeathTest, ThreadsGetAUsualStackUnderASmallLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &was), 0);
  rlimit small = was;
  small.rlim_cur = 96 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
  // The death test's process is started anew, with the limit set here.
  EXPECT_EXIT(ThreadDeepAfterArm(), testing::ExitedWithCode(0), "");
  setrlimit(RLIMIT_STACK, &was);
}

[[gnu::noinline]] void RunOutOfMemory() {
  throw std::bad_alloc();
}

void UncaughtAfterArm() {
  Probe host;
  host.Arm();
  Probe::SetEmergencyRestore(SayGivenBack);
  []() noexcept { RunOutOfMemory(); }();  // nothing catches it
}

// Memory that runs out before a screen host serves (inside its Open, after it
// changed the terminal): the system host's end gives back what the emergency
// restore holds before the message.
TEST(PosixHostFaultDeathTest, AnEndBeforeTheHostServesGivesBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UncaughtAfterArm(), testing::ExitedWithCode(1),
              "^given back\ntraffic-signal: out of memory\n$");
}

}  // namespace
