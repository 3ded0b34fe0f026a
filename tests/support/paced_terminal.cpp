/*
 * Plays both ends of a pseudo-terminal around the program: the constructor opens the pair and
 * forks a session leader, which forks the program and then serves this side. Two pipes join them,
 * with one-byte commands going down and fixed-size reports coming back in the order things
 * happened, so the program's end has to be collected by WaitForEnd before TakeForeground can ask
 * for more. A reader thread drains the master at the current rate, stores the bytes and writes
 * back the answers that replies_ gives. The stored output, the rate, the stop flag and replies_
 * are shared under lock_, while write_lock_ keeps keys and answers from mixing. The destructor
 * ends the processes first, then the thread, then closes the descriptors.
 */
#include "tests/support/paced_terminal.h"

#include "tests/support/folder_entries.h"
#include "tests/support/plain_environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {

namespace {

// What the shell tells this side, one write each.
struct Report {
  char kind;              // 'p' program started, 'e' program ended, 'f' foreground taken
  int value;              // the program's process id, its status, the new program's id or -1
  long long nanoseconds;  // on the monotonic clock, as steady_clock reads it
};

// The report goes out in a single write far below the pipe's atomic limit, so NextReport finds it
// whole. The LL factor keeps the sum in 64 bits: 2 s and 5 ns become 2000000005.
void Tell(int fd, char kind, int value) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const Report report{kind, value, now.tv_sec * 1000000000LL + now.tv_nsec};
  [[maybe_unused]] const ssize_t n = write(fd, &report, sizeof report);
}

// An ignored signal stays ignored across execve, so a child forked after the shell ignores SIGTTOU
// has to undo that before it starts its program.
void Default(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

// The session's leader, in the child of fork: starts the program in the
// foreground, reports its end, then does what it is told until told to go. Only
// calls that are safe after fork in a process with threads.
[[noreturn]] void Shell(int slave, int commands, int reports, char* const* argv,
                        char* const* envp) {
  // TIOCSCTTY needs a session leader without a controlling terminal, which is what setsid makes of
  // a freshly forked child.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // As a shell: it may set the foreground group from the background.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, nullptr);
  // This pipe holds the program back: it blocks on the read until the shell has made its group the
  // foreground one, so it cannot touch the terminal as a background process.
  int go[2];
  if (pipe(go) != 0) _exit(126);
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    Default(SIGTTOU);
    char byte;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    // Once the slave is copied to 0, 1 and 2, the originals go, so that the program keeps no end
    // of the shell's pipes.
    for (const int fd : {slave, commands, reports, go[0], go[1]}) close(fd);
    if (chdir(TRAFFIC_SIGNAL_DIRECTORY) != 0) _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever of them runs first; tcsetpgrp
  // below fails on a group that is not there yet.
  setpgid(program, program);
  tcsetpgrp(slave, program);
  [[maybe_unused]] const ssize_t n = write(go[1], "g", 1);
  close(go[0]);
  close(go[1]);
  Tell(reports, 'p', program);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  Tell(reports, 'e', status);
  pid_t foreground = -1;
  // The loop runs after the program's end, so a command sent earlier waits in the pipe. It stops
  // when the other side closes its end, which makes read return 0, or at a byte other than 'f'.
  for (char command; read(commands, &command, 1) == 1 && command == 'f';) {
    foreground = fork();
    if (foreground == 0) {
      setpgid(0, 0);
      Default(SIGTTOU);
      // With its standard streams on /dev/null, and the slave and the pipes closed at exec by
      // their flags, the sleeping program owns the foreground without holding the terminal open.
      const int null = open("/dev/null", O_RDWR);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
      char sleep[] = "/bin/sleep", seconds[] = "120";
      char* const sleep_argv[] = {sleep, seconds, nullptr};
      execve(sleep_argv[0], sleep_argv, envp);
      _exit(127);
    }
    setpgid(foreground, foreground);
    Tell(reports, 'f', foreground > 0 && tcsetpgrp(slave, foreground) == 0 ? foreground : -1);
  }
  if (foreground > 0) {
    kill(foreground, SIGKILL);
    waitpid(foreground, nullptr, 0);
  }
  // _exit skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  _exit(0);
}

// The next report, waiting up to `limit`.
std::optional<Report> NextReport(int fd, std::chrono::milliseconds limit) {
  pollfd wait{fd, POLLIN, 0};
  // A timeout and a failed poll both give nullopt. If the shell has died, poll wakes for the
  // hang-up and the read returns 0, which the size test below turns into nullopt too.
  if (poll(&wait, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  Report report{};
  if (read(fd, &report, sizeof report) != sizeof report) return std::nullopt;
  return report;
}

Clock::time_point At(const Report& report) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(report.nanoseconds)));
}

struct ProcessIds {
  pid_t group = 0, session = 0;
  char state = '?';
};

std::optional<ProcessIds> Ids(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name stands in parentheses and may itself hold spaces or a ')', so the fields are counted
  // from the last one: "42 (a) b) S 1 42 40" gives state S, group 42 and session 40. A process
  // that has gone leaves an empty text and nullopt.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 2));
  ProcessIds ids;
  pid_t parent = 0;
  if (!(fields >> ids.state >> parent >> ids.group >> ids.session)) return std::nullopt;
  return ids;
}

// A descriptor closed between the listing and the look at it yields an empty path through the
// error code, not an exception, and so matches no device name.
bool Holds(pid_t pid, const std::string& device) {
  std::error_code error;
  for (const std::filesystem::path& fd : FolderEntries("/proc/" + std::to_string(pid) + "/fd")) {
    if (std::filesystem::read_symlink(fd, error) == device) return true;
  }
  return false;
}

}  // namespace

// The line speeds and the line discipline are left out of the comparison.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// Each early return leaves program_ at -1, so Started() is false, and the destructor copes with
// the members as far as they were set.
PacedTerminal::PacedTerminal(const PacedTerminalOptions& options)
    : rate_(options.rate), replies_(options.columns, options.rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  slave_name_ = ttyname(slave_) != nullptr ? ttyname(slave_) : "";
  // The program's side closes the slave by hand but not the master; close-on-exec is what keeps
  // the master out of it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // WriteAll relies on a master that does not block: it has to get EAGAIN to be able to give up on
  // a program that reads no input.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &before_);
  int commands[2], reports[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return;
  if (pipe2(reports, O_CLOEXEC) != 0) return;
  // Everything the shell needs is made before fork.
  std::vector<std::string> environment = PlainEnvironment(options.environment);
  // These pointers lead into the strings of `environment`, which must stay unchanged until the
  // fork.
  std::vector<char*> envp;
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::string program = TRAFFIC_SIGNAL_PROGRAM;
  char* const argv[] = {program.data(), nullptr};
  const pid_t parent = getpid();
  started_ = Clock::now();
  shell_ = fork();
  if (shell_ == 0) {
    // The kernel takes the thread that forked as the parent, so the constructing thread has to
    // outlive the run. If the parent was gone before this call no signal would come, hence the
    // comparison with the id noted before fork.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    // The shell's own descriptors: the pipes' other ends are closed at exec.
    close(commands[1]);
    close(reports[0]);
    Shell(slave_, commands[0], reports[1], argv, envp.data());
  }
  // With this side's copy of the report pipe's write end closed, the shell's exit shows up as end
  // of file in NextReport.
  close(commands[0]);
  close(reports[1]);
  to_shell_ = commands[1];
  from_shell_ = reports[0];
  if (shell_ < 0) return;
  const std::optional<Report> started = NextReport(from_shell_, std::chrono::seconds(10));
  if (!started || started->kind != 'p') return;
  program_ = started->value;
  // The thread starts last, when the members it reads are set and no fork is still to come here.
  reader_ = std::thread([this] { ReadLoop(); });
}

PacedTerminal::~PacedTerminal() {
  // The shell sits in waitpid until the program ends and looks at its commands after that, so the
  // program has to be killed before closing the pipe can have an effect.
  if (program_ > 0 && !end_) kill(-program_, SIGKILL);
  if (to_shell_ != -1) close(to_shell_);  // the shell's sign to go
  if (shell_ > 0) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (waitpid(shell_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > give_up) {
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (const pid_t pid : LeftRunning()) kill(pid, SIGKILL);
  {
    // Set under the lock, so a reader about to wait cannot miss it; one that is in poll sees it at
    // its next round. The descriptors are closed after the join because the reader uses the master
    // until then.
    const std::lock_guard hold(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (reader_.joinable()) reader_.join();
  for (const int fd : {master_, slave_, from_shell_}) {
    if (fd != -1) close(fd);
  }
}

void PacedTerminal::SetRate(double bytes_per_second) {
  const std::lock_guard hold(lock_);
  rate_ = bytes_per_second;
  changed_.notify_all();
}

void PacedTerminal::SendKeys(std::string_view bytes) {
  WriteAll(bytes);
}

void PacedTerminal::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  const std::lock_guard hold(lock_);
  replies_.Resize(columns, rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PacedTerminal::SignalProgram(int signal) const {
  // The shell gave the program a group whose id is the program's own, so the negated id reaches
  // its children in that group too.
  if (program_ > 0) kill(-program_, signal);
}

std::optional<ProgramEnd> PacedTerminal::WaitForEnd(std::chrono::milliseconds limit) {
  // An end once seen is kept and later calls return it at once. After a timeout the report is
  // still to come and another call can collect it.
  if (!end_ && from_shell_ != -1) {
    const std::optional<Report> report = NextReport(from_shell_, limit);
    if (report && report->kind == 'e') end_ = ProgramEnd{report->value, At(*report)};
  }
  return end_;
}

bool PacedTerminal::TakeForeground() {
  if (!end_ || write(to_shell_, "f", 1) != 1) return false;
  const std::optional<Report> report = NextReport(from_shell_, std::chrono::seconds(10));
  if (!report || report->kind != 'f' || report->value <= 0) return false;
  foreground_ = report->value;
  return tcgetpgrp(master_) == foreground_;
}

termios PacedTerminal::ChangeSettings() {
  termios settings = Settings();
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &settings);
  return Settings();
}

termios PacedTerminal::Settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

std::string PacedTerminal::Output() const {
  const std::lock_guard hold(lock_);
  return output_;
}

std::size_t PacedTerminal::BytesRead() const {
  const std::lock_guard hold(lock_);
  return output_.size();
}

std::vector<PacedRead> PacedTerminal::Reads() const {
  const std::lock_guard hold(lock_);
  return reads_;
}

int PacedTerminal::PositionRequests() const {
  const std::lock_guard hold(lock_);
  return replies_.PositionRequests();
}

bool PacedTerminal::WaitForOutput(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock hold(lock_);
  // `done` runs with lock_ held, so it must not call Output() or another method that takes the
  // lock.
  return changed_.wait_for(hold, limit, [&] { return done(output_); });
}

std::vector<pid_t> PacedTerminal::LeftRunning() const {
  std::vector<pid_t> left;
  if (shell_ <= 0) return left;
  for (const std::filesystem::path& entry : FolderEntries("/proc")) {
    const std::string name = entry.filename();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (pid == shell_ || pid == foreground_ || pid == getpid()) continue;
    const std::optional<ProcessIds> ids = Ids(static_cast<pid_t>(pid));
    if (!ids || ids->state == 'Z' || ids->state == 'X') continue;
    // The session finds processes that let go of the terminal; the device finds those that moved
    // to a session of their own but still hold it.
    if (ids->session == shell_ ||
        (!slave_name_.empty() && Holds(static_cast<pid_t>(pid), slave_name_))) {
      left.push_back(static_cast<pid_t>(pid));
    }
  }
  return left;
}

void PacedTerminal::WriteAll(std::string_view bytes) {
  const std::lock_guard hold(write_lock_);
  // A program that does not read its input fills the terminal's buffer; after two seconds the rest
  // of the bytes is dropped without a report.
  const auto give_up = Clock::now() + std::chrono::seconds(2);
  while (!bytes.empty() && Clock::now() < give_up) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd room{master_, POLLOUT, 0};
      poll(&room, 1, 50);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void PacedTerminal::ReadLoop() {
  using Seconds = std::chrono::duration<double>;
  char buffer[65536];
  double tokens = 0;
  Clock::time_point last = Clock::now();
  for (;;) {
    std::size_t allowed = sizeof buffer;
    bool limited = false;
    {
      std::unique_lock hold(lock_);
      if (stopping_) return;
      const Clock::time_point now = Clock::now();
      if (rate_ == 0) {
        tokens = 0;
        last = now;
        changed_.wait_for(hold, std::chrono::milliseconds(100));
        continue;
      }
      // One token is one byte. At 10000 bytes a second the bucket holds 500, and 20 ms earn 200.
      // At 10 a second a twentieth would be 0.5, so the floor of 1 is what lets a byte through at
      // all.
      if (rate_ > 0) {
        // A burst of at most 50 ms of the rate, so that the pace is even.
        tokens = std::min(tokens + rate_ * Seconds(now - last).count(), std::max(1.0, rate_ / 20));
        last = now;
        if (tokens < 1) {
          const Seconds wait = std::min(Seconds((1 - tokens) / rate_), Seconds(0.05));
          changed_.wait_for(hold, wait);
          continue;
        }
        allowed = std::min(allowed, static_cast<std::size_t>(tokens));
        limited = true;
      } else {
        last = now;
      }
    }
    // Waiting is done without lock_, so callers can look at the output meanwhile; the 50 ms bound
    // how long a stop or a new rate goes unnoticed.
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0 || (ready.revents & POLLIN) == 0) {
      // Hung up (nobody holds the other side): nothing more will come.
      if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
        // On a hung-up terminal poll returns at once, and without this sleep the loop would spin
        // until the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    const ssize_t n = read(master_, buffer, allowed);
    if (n <= 0) continue;
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    std::string answers;
    {
      const std::lock_guard hold(lock_);
      // The bytes that came are charged, not those allowed: with 200 tokens and 150 bytes read, 50
      // stay.
      if (limited) tokens -= static_cast<double>(n);
      output_.append(bytes);
      reads_.push_back({Clock::now(), std::string(bytes)});
      answers = replies_.Take(bytes);
      changed_.notify_all();
    }
    // Answers are written after lock_ is released, since WriteAll may wait for up to two seconds.
    if (!answers.empty()) WriteAll(answers);
  }
}

}  // namespace testing_support
