// Writing the terminal without ever blocking: a terminal that takes nothing holds
// the bytes owed until the time runs out, a terminal that is gone is told from
// one that is only slow, and the output shared with the shell is never left
// non-blocking.
#include "platform/host/terminal/terminal_device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::Sent;
using platform::TerminalOutput;

// A pseudo-terminal whose other side the test holds and never reads.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master != -1) close(master);
    if (slave != -1) close(slave);
  }
  void CloseMaster() {
    close(master);
    master = -1;
  }
};

TerminalOutput Inherited(int fd) {
  return {fd, true, fcntl(fd, F_GETFL)};
}

TEST(TerminalDevice, AFullTerminalHoldsTheRestUntilTheTimeRunsOut) {
  for (const bool inherited : {true, false}) {
    SCOPED_TRACE(inherited ? "inherited" : "opened anew");
    Pty pty;
    ASSERT_NE(pty.master, -1);
    TerminalOutput output = Inherited(pty.slave);
    if (!inherited) {
      output = {open(ttyname(pty.slave), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), false, 0};
      ASSERT_NE(output.fd, -1);
    }
    const std::string frame(1 << 20, 'x');  // far more than a terminal holds
    std::size_t sent = 0;
    const auto start = Clock::now();
    EXPECT_EQ(platform::WriteUntil(output, frame, sent, start + 50ms), Sent::kOwed);
    EXPECT_LT(Clock::now() - start, 5s) << "waited on the terminal";
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, frame.size());
    // The shell's open file is as it found it.
    EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
    if (!inherited) platform::CloseTerminalOutput(output);
  }
}

struct GoneCase {
  const char* name;
  std::function<int(Pty&, int (&)[2])> make;  // the descriptor written
};

// What is gone for good ends the writing at once, without the time running out.
TEST(TerminalDevice, ATerminalThatIsGoneIsToldAtOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  const GoneCase cases[] = {
      // The terminal's other side closed: EIO, and poll says it hung up.
      {"HungUp",
       [](Pty& pty, int(&)[2]) {
         pty.CloseMaster();
         return pty.slave;
       }},
      {"NoReader",
       [](Pty&, int(&pipe_ends)[2]) {
         if (pipe(pipe_ends) != 0) return -1;
         close(pipe_ends[0]);
         pipe_ends[0] = -1;
         return pipe_ends[1];
       }},
      {"Closed", [](Pty&, int(&)[2]) { return 1 << 20; }},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    int pipe_ends[2] = {-1, -1};
    const int fd = c.make(pty, pipe_ends);
    ASSERT_NE(fd, -1);
    const TerminalOutput output{fd, false, 0};
    std::size_t sent = 0;
    const auto start = Clock::now();
    EXPECT_EQ(platform::WriteUntil(output, "\x1b[?1049l", sent, start + 10s), Sent::kGone);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(sent, 0u);
    for (const int end : pipe_ends) {
      if (end != -1) close(end);
    }
  }
}

}  // namespace
