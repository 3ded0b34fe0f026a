// A child process of an end-to-end test: started in its own working directory
// with a chosen environment, standard input from /dev/null, standard output and
// error kept in memory files. It is killed when the test lets go of it, and by the
// kernel if the test process itself dies, so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using SteadyClock = std::chrono::steady_clock;

struct ExitStatus {
  bool exited = false;  // false: ended by `signal`
  int code = 0;
  int signal = 0;
  SteadyClock::time_point at;                   // when the test saw the end
  std::chrono::microseconds processor_time{0};  // user plus system, the whole run
};

// How the process ended, as a test failure message would say it.
std::string Describe(const ExitStatus& status);

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::filesystem::path directory = ".";
  // Variables to set (a value) or remove (no value), over the test's environment;
  // where a name comes twice, the later one counts.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  int pass_as_fd3 = -1;  // a descriptor the child gets as its fd 3
  // What the kernel sends the child if the test process dies first.
  int on_test_death = SIGKILL;
  // A limit on the child's address space, in bytes (setrlimit RLIMIT_AS).
  std::optional<unsigned long> address_space_limit;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  SteadyClock::time_point Started() const { return started_; }

  // Waits up to `timeout` for the process to end; nothing when it still runs.
  std::optional<ExitStatus> WaitFor(std::chrono::milliseconds timeout);
  bool Running() { return !WaitFor(std::chrono::milliseconds{0}).has_value(); }
  void Signal(int signal) const;
  // Asks with SIGTERM, then kills after `grace`.
  void Stop(std::chrono::milliseconds grace);

  std::string StandardOutput() const { return ReadAll(stdout_fd_); }
  std::string StandardError() const { return ReadAll(stderr_fd_); }

 private:
  static std::string ReadAll(int fd);

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  SteadyClock::time_point started_;
};

}  // namespace e2e
