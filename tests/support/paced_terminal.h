// The program on a pseudo-terminal that this side plays at a chosen pace: a link
// of so many bytes a second (a token bucket), a terminal that keeps up, or one
// that is paused. It answers the program's questions at the moment it reads
// them, as a terminal would, and keeps every byte with the time it was read.
// The program runs as a shell would run it: in a process group of its own, the
// terminal's foreground group, in a session whose leader (the "shell", a process
// of this side's making) stays until the end, can put a new process group in the
// foreground as a new program would take the terminal, and reports the program's
// status with the time it came.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/terminal_replies.h"

namespace testing_support {

using Clock = std::chrono::steady_clock;

// Read as fast as the program writes.
inline constexpr double kFullSpeed = -1;

struct PacedTerminalOptions {
  int columns = 80;
  int rows = 24;
  // "NAME=value" replaces that variable of a plain environment (PATH,
  // LANG=C.UTF-8, TERM=xterm-256color); "-NAME" removes it.
  std::vector<std::string> environment;
  // Bytes a second read from the terminal; 0 reads nothing; kFullSpeed.
  double rate = kFullSpeed;
};

struct PacedRead {
  Clock::time_point at;
  std::string bytes;
};

struct ProgramEnd {
  int status;  // as waitpid gives it
  Clock::time_point at;
};

class PacedTerminal {
 public:
  explicit PacedTerminal(const PacedTerminalOptions& options);
  ~PacedTerminal();
  PacedTerminal(const PacedTerminal&) = delete;
  PacedTerminal& operator=(const PacedTerminal&) = delete;

  bool Started() const { return program_ > 0; }
  Clock::time_point StartTime() const { return started_; }

  // A new pace, taken at once (a paused terminal resumes with an empty bucket).
  void SetRate(double bytes_per_second);
  // Types `bytes` as the keyboard would.
  void SendKeys(std::string_view bytes);
  // A new size, which the kernel tells the program of with SIGWINCH.
  void Resize(int columns, int rows);
  // Sends `signal` to the program's process group, as the terminal's Ctrl+C would.
  void SignalProgram(int signal) const;

  // The program's end as the shell saw it, waiting up to `limit`.
  std::optional<ProgramEnd> WaitForEnd(std::chrono::milliseconds limit);

  // The shell starts a new program (sleep) in a process group of its own and
  // makes it the terminal's foreground group; whether that was done.
  bool TakeForeground();
  // Changes the terminal's settings as a new program would (raw input); what
  // they are then.
  termios ChangeSettings();

  termios SettingsBefore() const { return before_; }
  termios Settings() const;

  // Everything read so far, whole or read by read.
  std::string Output() const;
  std::size_t BytesRead() const;
  std::vector<PacedRead> Reads() const;
  int PositionRequests() const;
  // Waits until `done` holds for the output read so far, or `limit` has passed.
  bool WaitForOutput(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds limit) const;

  // The processes of the run still there: those of the shell's session and any
  // other that holds the terminal, but the shell, the program put in the
  // foreground by TakeForeground, and this process.
  std::vector<pid_t> LeftRunning() const;

 private:
  void ReadLoop();
  void WriteAll(std::string_view bytes);
  bool Command(char command);  // to the shell; whether it said done

  int master_ = -1;
  int slave_ = -1;  // kept for the settings, as the terminal's own side
  std::string slave_name_;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  pid_t foreground_ = -1;  // TakeForeground's program
  int to_shell_ = -1;
  int from_shell_ = -1;
  termios before_{};
  Clock::time_point started_;
  std::optional<ProgramEnd> end_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  double rate_;
  bool stopping_ = false;
  std::string output_;
  std::vector<PacedRead> reads_;
  TerminalReplies replies_;
  std::mutex write_lock_;
  std::thread reader_;
};

// Whether two settings are the same in every field that a program changes.
bool SameSettings(const termios& a, const termios& b);

}  // namespace testing_support
