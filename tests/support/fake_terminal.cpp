/*
 * Runs a program on a pseudo-terminal and plays the terminal at the other end. The constructor
 * forks the child and starts a thread in ReadLoop, which collects the child's output, has Scan
 * pick out the queries in it, and writes back the replies that Answer queued once they are due.
 * The test's thread meanwhile sends keys, resizes, and waits on grown_ for output or for the end.
 * lock_ guards what the two threads share, and write_lock_ keeps their writes to the terminal
 * apart.
 */
#include "tests/support/fake_terminal.h"

#include "tests/support/plain_environment.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

FakeTerminal::FakeTerminal(FakeTerminalOptions options) : options_(std::move(options)) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options_.columns);
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_xpixel = static_cast<unsigned short>(options_.x_pixels);
  size.ws_ypixel = static_cast<unsigned short>(options_.y_pixels);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  // The child must not carry the master through execve: while any process holds it open, closing
  // it here would not hang up the terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Taken before the child exists, so that SettingsRestored compares with settings it cannot have
  // touched.
  tcgetattr(master_, &before_);
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  int error_pipe[2] = {-1, -1};
  if (options_.error_pipe_without_reader && pipe(error_pipe) != 0) return;
  std::vector<std::string> environment = PlainEnvironment(options_.environment);
  std::vector<char*> envp;
  // The pointers lead into the strings of environment, which must stay unchanged until execve has
  // used them.
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> command = options_.command;
  if (command.empty()) command = {TRAFFIC_SIGNAL_PROGRAM};
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid comes before
    // TIOCSCTTY. With it, the kernel sends the child SIGWINCH on a resize.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(options_.error_pipe_without_reader ? error_pipe[1] : slave, STDERR_FILENO);
    if (chdir(TRAFFIC_SIGNAL_DIRECTORY) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    // execve does not search PATH, so the command's first word must be a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With this copy open, the master would never report the other side closed, and ReadLoop would
  // not end by itself.
  close(slave);
  if (error_pipe[0] != -1) {
    close(error_pipe[0]);
    close(error_pipe[1]);
  }
  if (!options_.stalled) reader_ = std::thread([this] { ReadLoop(); });
}

FakeTerminal::~FakeTerminal() {
  // A set status_ means the child is already reaped and its number may belong to another process,
  // so it must not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (wake_[1] != -1) {
    [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
  }
  // The thread still uses the descriptors, so it is joined before they are closed.
  if (reader_.joinable()) reader_.join();
  for (const int fd : {master_, wake_[0], wake_[1]}) {
    if (fd != -1) close(fd);
  }
}

void FakeTerminal::WriteAll(std::string_view bytes) {
  // Held for the whole text, as write may take only part of it and a key could otherwise land
  // inside an answer.
  const std::lock_guard hold(write_lock_);
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FakeTerminal::SendKeys(std::string_view bytes) {
  WriteAll(bytes);
}

void FakeTerminal::Resize(int columns, int rows, int x_pixels, int y_pixels) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_xpixel = static_cast<unsigned short>(x_pixels);
  size.ws_ypixel = static_cast<unsigned short>(y_pixels);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::string FakeTerminal::Output() const {
  const std::lock_guard hold(lock_);
  return output_;
}

std::vector<Read> FakeTerminal::Reads() const {
  const std::lock_guard hold(lock_);
  return reads_;
}

std::vector<Query> FakeTerminal::Queries() const {
  const std::lock_guard hold(lock_);
  return queries_;
}

bool FakeTerminal::WaitForOutput(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock hold(lock_);
  // done runs with lock_ held, so it must not call methods that take it, such as Output. It is
  // asked again after the wait because the reader finishing also ends the wait.
  return grown_.wait_for(hold, limit, [&] { return done(output_) || finished_; }) && done(output_);
}

std::optional<int> FakeTerminal::WaitForStatus(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto give_up = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (Clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
  // The last bytes are in the terminal by now; the reader takes them and then
  // sees the other side closed.
  if (reader_.joinable()) {
    std::unique_lock hold(lock_);
    // Limited, since a surviving descendant of the child may keep the other side open.
    grown_.wait_for(hold, 2s, [&] { return finished_; });
  }
  return status_;
}

std::optional<std::chrono::microseconds> FakeTerminal::EndBy(int signal) {
  const auto sent = Clock::now();
  kill(pid_, signal);
  // The time returned includes the 1 ms polling steps and the wait for the reader to finish.
  if (!WaitForStatus(10s)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
}

int FakeTerminal::Unread() const {
  int n = 0;
  ioctl(master_, FIONREAD, &n);
  return n;
}

bool FakeTerminal::SettingsRestored() const {
  termios now{};
  tcgetattr(master_, &now);
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag &&
         std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(before_.c_cc));
}

void FakeTerminal::ReadLoop() {
  char buffer[65536];
  for (;;) {
    int timeout = -1;
    {
      // Released before poll, so the test can read the output meanwhile. WriteAll takes
      // write_lock_ under it, so nothing holding write_lock_ may take lock_.
      const std::lock_guard hold(lock_);
      const auto now = Clock::now();
      if (options_.answers.split) {
        // One answer at a time, a byte at a time: a terminal never mixes two.
        if (!due_.empty() && due_.front().at <= now) {
          Due& front = due_.front();
          WriteAll(std::string_view(front.bytes).substr(0, 1));
          front.bytes.erase(0, 1);
          // The rest stays at the front, 2 ms a byte: a 10-byte answer takes at least 18 ms from
          // first byte to last.
          front.at = now + 2ms;
          if (front.bytes.empty()) due_.erase(due_.begin());
        }
      } else {
        for (auto it = due_.begin(); it != due_.end();) {
          if (it->at > now) {
            ++it;
            continue;
          }
          WriteAll(it->bytes);
          it = due_.erase(it);
        }
      }
      // Until the next answer is due; a split answer's rest goes before any other.
      for (const Due& due : due_) {
        // Rounded up: 0.4 ms cut to 0 would make poll return at once, over and over, until the
        // answer is due.
        const auto wait =
            std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(due.at - now).count());
        timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
        if (options_.answers.split) break;
      }
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // An interrupted poll leaves revents at 0, so the loop goes round again.
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    // Plays a slow terminal: 100 bytes a read, with the 10 ms pause below, is at most about 10,000
    // bytes a second.
    const std::size_t most = options_.slow_read_bytes > 0
                                 ? static_cast<std::size_t>(options_.slow_read_bytes)
                                 : sizeof buffer;
    const ssize_t n = read(master_, buffer, std::min(most, sizeof buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every copy of the other side is closed
    if (options_.slow_read_bytes > 0) std::this_thread::sleep_for(10ms);
    const std::lock_guard hold(lock_);
    output_.append(buffer, static_cast<std::size_t>(n));
    reads_.push_back({Clock::now(), std::string(buffer, static_cast<std::size_t>(n))});
    Scan();
    grown_.notify_all();
  }
  const std::lock_guard hold(lock_);
  finished_ = true;
  grown_.notify_all();
}

// Looks at each escape sequence once it is whole; a sequence still being written
// is looked at again after the next read.
void FakeTerminal::Scan() {
  const std::string_view out = output_;
  while (scanned_ < out.size()) {
    const std::size_t esc = out.find('\x1b', scanned_);
    if (esc == std::string_view::npos) {
      scanned_ = out.size();
      return;
    }
    // Stays on the ESC, so each early return below resumes at the start of the unfinished
    // sequence.
    scanned_ = esc;
    if (esc + 1 >= out.size()) return;
    const char kind = out[esc + 1];
    if (kind == '[') {
      // Runs to the final byte, 0x40 to 0x7E: ESC [ 1 6 t gives the parameters "16" and the final
      // 't'.
      std::size_t end = esc + 2;
      while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7E)) ++end;
      if (end >= out.size()) return;
      const std::string_view parameters = out.substr(esc + 2, end - esc - 2);
      if (out[end] == 't' && parameters == "16") Answer(Query::kCellPixels);
      if (out[end] == 't' && parameters == "14") Answer(Query::kWindowPixels);
      if (out[end] == 'q' && parameters == ">0") Answer(Query::kVersion);
      if (out[end] == 'c' && (parameters.empty() || parameters == "0")) {
        Answer(Query::kDeviceAttributes);
      }
      if (out[end] == 'n' && parameters == "6" && !options_.answers.cursor_position.empty()) {
        due_.push_back({Clock::now() + options_.answers.delay, options_.answers.cursor_position});
      }
      scanned_ = end + 1;
    } else if (kind == ']') {
      // An operating system command (an iTerm2 image) ends with BEL or ESC \.
      const std::size_t end = out.find_first_of("\x07\x1b", esc + 2);
      if (end == std::string_view::npos || (out[end] == '\x1b' && end + 1 >= out.size())) return;
      scanned_ = end + (out[end] == '\x07' ? 1 : 2);
    } else if (kind == '_' || kind == 'P') {
      const std::size_t end = out.find("\x1b\\", esc + 2);
      if (end == std::string_view::npos) return;
      const std::string_view body = out.substr(esc + 2, end - esc - 2);
      if (kind == '_' && body.starts_with('G')) {
        // For "Gi=31,a=q;AAAA" the keys are "i=31,a=q". The added commas let a=q match as a whole
        // key, first or last in the list too.
        const std::string_view keys = body.substr(1, body.find(';') - 1);
        const std::string list = std::string(",").append(keys).append(",");
        if (list.find(",a=q,") != std::string::npos) Answer(Query::kKitty);
      }
      scanned_ = end + 2;
    } else {
      scanned_ = esc + 2;
    }
  }
}

void FakeTerminal::Answer(Query query) {
  // Recorded even when no answer is set, in which case the terminal stays silent.
  queries_.push_back(query);
  const TerminalAnswers& a = options_.answers;
  std::string answer;
  switch (query) {
    case Query::kKitty:
      answer = a.kitty;
      break;
    case Query::kCellPixels:
      if (a.cell_pixels) {
        // The report gives height before width: the pair 16, 8 becomes ESC [6;16;8t.
        answer = "\x1b[6;" + std::to_string(a.cell_pixels->first) + ';' +
                 std::to_string(a.cell_pixels->second) + 't';
      }
      break;
    case Query::kWindowPixels:
      if (a.window_pixels) {
        answer = "\x1b[4;" + std::to_string(a.window_pixels->first) + ';' +
                 std::to_string(a.window_pixels->second) + 't';
      }
      break;
    case Query::kDeviceAttributes:
      answer = a.device_attributes;
      break;
    case Query::kVersion:
      answer = a.version;
      break;
  }
  if (!answer.empty()) due_.push_back({Clock::now() + a.delay, std::move(answer)});
}

}  // namespace testing_support
