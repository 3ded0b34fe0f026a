// The program on a pseudo-terminal of the caller's making, with this side playing
// the terminal: it keeps every byte the program writes (stamped with the time of
// its read), answers the questions the program asks of the terminal as it is told
// to, and types keys, resizes and waits for the end. Needs no test framework: the
// benchmarks use it too.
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

namespace testing_support {

using namespace std::chrono_literals;

inline constexpr const char* kKittyOk = "\x1b_Gi=31;OK\x1b\\";

// What the terminal says when asked; an empty answer is no answer at all.
struct TerminalAnswers {
  // The answer to the kitty graphics query, such as kKittyOk.
  std::string kitty;
  // ESC [ 16 t: a cell's height and width in pixels.
  std::optional<std::pair<int, int>> cell_pixels;
  // ESC [ 14 t: the text area's height and width in pixels.
  std::optional<std::pair<int, int>> window_pixels;
  // ESC [ c: the whole answer, such as "\x1b[?62;4;22c".
  std::string device_attributes;
  // How long after its question each answer is sent.
  std::chrono::milliseconds delay{0};
  // Each answer a byte at a time, 2 ms apart, rather than in one write.
  bool split = false;
  // ESC [ > 0 q: the whole answer, such as "\x1bP>|XTerm(379)\x1b\\".
  std::string version{};
  // ESC [ 6 n, which a program asks after each frame: where the cursor is, as
  // every terminal answers it (the place matters to no one).
  std::string cursor_position = "\x1b[1;1R";
};

struct FakeTerminalOptions {
  int columns = 80;
  int rows = 24;
  int x_pixels = 0;  // the whole text area's, as the kernel is told them
  int y_pixels = 0;
  // "NAME=value" replaces that variable of a plain environment (PATH, LANG=C.UTF-8,
  // TERM=xterm-256color); "-NAME" removes it.
  std::vector<std::string> environment;
  TerminalAnswers answers;
  // What runs on the terminal: the program when empty, else this command (a
  // path and its arguments), in the program's directory.
  std::vector<std::string> command;
  bool stalled = false;  // nothing is read from the terminal
  // A slow terminal when above 0: at most this many bytes a read, 10 ms apart.
  int slow_read_bytes = 0;
  bool error_pipe_without_reader = false;  // standard error a pipe nobody reads
};

// One read of what the program wrote, and when it was read.
struct Read {
  std::chrono::steady_clock::time_point at;
  std::string bytes;
};

// The questions a program may ask a terminal, as they were seen in its output.
enum class Query { kKitty, kCellPixels, kWindowPixels, kDeviceAttributes, kVersion };

class FakeTerminal {
 public:
  explicit FakeTerminal(FakeTerminalOptions options);
  ~FakeTerminal();
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  std::chrono::steady_clock::time_point StartTime() const { return started_; }

  // Types `bytes` as the keyboard would.
  void SendKeys(std::string_view bytes);
  // A new size, which the kernel tells the program of with SIGWINCH.
  void Resize(int columns, int rows, int x_pixels, int y_pixels);

  // Everything read so far, whole or read by read.
  std::string Output() const;
  std::vector<Read> Reads() const;
  std::vector<Query> Queries() const;

  // Waits until `done` holds for the output read so far, or `limit` has passed.
  bool WaitForOutput(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds limit = 10s) const;

  // Waits for the end, up to `limit`: the status as waitpid gives it. Once it has
  // ended, what it wrote is read to the last byte.
  std::optional<int> WaitForStatus(std::chrono::milliseconds limit = 10s);
  // Sends `signal` and waits for the end; how long it took, or nothing.
  std::optional<std::chrono::microseconds> EndBy(int signal);
  int Status() const { return *status_; }

  // Bytes the program wrote that have not been read (when stalled).
  int Unread() const;
  // Whether the terminal's settings are as they were before the program.
  bool SettingsRestored() const;

 private:
  void ReadLoop();
  void Scan();  // finds the questions in what was read, under the lock
  void Answer(Query query);
  void WriteAll(std::string_view bytes);

  FakeTerminalOptions options_;
  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_;

  mutable std::mutex lock_;
  mutable std::condition_variable grown_;
  std::string output_;
  std::vector<Read> reads_;
  std::vector<Query> queries_;
  std::size_t scanned_ = 0;  // where the next sequence to look at starts
  bool finished_ = false;    // the reader has seen the end
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::string bytes;
  };
  std::vector<Due> due_;  // answers not yet sent, under the lock
  std::mutex write_lock_;
  int wake_[2] = {-1, -1};  // ends the reader's wait
  std::thread reader_;
};

}  // namespace testing_support
