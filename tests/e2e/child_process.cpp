// Child processes by fork and exec. The test program has one thread, so the
// child may run ordinary code between the two.
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

int MemoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  return fd;
}

std::vector<std::string> MergedEnvironment(const ChildOptions& options) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& [changed, value] : options.environment) overridden |= changed == name;
    if (!overridden) merged.push_back(text);
  }
  // Of two settings of one name, the later wins: a caller's own over the defaults
  // it added to.
  for (std::size_t i = 0; i < options.environment.size(); ++i) {
    const auto& [name, value] = options.environment[i];
    bool later = false;
    for (std::size_t j = i + 1; j < options.environment.size(); ++j) {
      later |= options.environment[j].first == name;
    }
    if (value && !later) merged.push_back(name + "=" + *value);
  }
  return merged;
}

// In the child: never returns.
[[noreturn]] void BecomeChild(const ChildOptions& options, pid_t parent, std::vector<char*>& argv,
                              std::vector<char*>& envp, int out, int err) {
  // The kernel kills the child if the test dies before it could clean up.
  prctl(PR_SET_PDEATHSIG, options.on_test_death);
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  // The signals the tests send start at their defaults, as from a user's shell,
  // however the test itself was started (a background job of a shell without job
  // control, nohup, has them ignored, and the program keeps what it was given).
  for (const int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  dup2(null_fd, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (options.pass_as_fd3 >= 0) {
    // Through a copy, since dup2 onto itself would keep close-on-exec set.
    const int copy = fcntl(options.pass_as_fd3, F_DUPFD_CLOEXEC, 10);
    dup2(copy, 3);
  }
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit, *options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  }
  execvpe(argv[0], argv.data(), envp.data());
  const char* message = "exec failed\n";
  [[maybe_unused]] const ssize_t n = write(2, message, std::strlen(message));
  _exit(127);
}

}  // namespace

std::string Describe(const ExitStatus& status) {
  if (status.exited) return "exit status " + std::to_string(status.code);
  return std::string("signal ") + sigabbrev_np(status.signal);
}

ChildProcess::ChildProcess(const ChildOptions& options)
    : stdout_fd_(MemoryFile("stdout")), stderr_fd_(MemoryFile("stderr")) {
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = MergedEnvironment(options);
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  started_ = SteadyClock::now();
  pid_ = fork();
  if (pid_ < 0) {
    const std::string error = std::strerror(errno);
    close(stdout_fd_);
    close(stderr_fd_);
    throw std::runtime_error("fork: " + error);
  }
  if (pid_ == 0) BecomeChild(options, parent, argv, envp, stdout_fd_, stderr_fd_);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    // The child leads its own process group: this also ends anything it started.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int ignored;
    waitpid(pid_, &ignored, 0);
  }
  close(stdout_fd_);
  close(stderr_fd_);
}

std::optional<ExitStatus> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (!status_) {
    int raw = 0;
    rusage usage{};
    const pid_t done = wait4(pid_, &raw, WNOHANG, &usage);
    if (done == pid_) {
      ExitStatus s;
      s.at = SteadyClock::now();
      s.processor_time = std::chrono::seconds{usage.ru_utime.tv_sec + usage.ru_stime.tv_sec} +
                         std::chrono::microseconds{usage.ru_utime.tv_usec + usage.ru_stime.tv_usec};
      s.exited = WIFEXITED(raw);
      s.code = s.exited ? WEXITSTATUS(raw) : 0;
      s.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      status_ = s;
      break;
    }
    if (SteadyClock::now() >= deadline) break;
    // Short polls: the tests measure how soon a process ends.
    std::this_thread::sleep_for(std::chrono::milliseconds{2});
  }
  return status_;
}

void ChildProcess::Signal(int signal) const {
  if (!status_) kill(pid_, signal);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  Signal(SIGTERM);
  if (!WaitFor(grace)) {
    Signal(SIGKILL);
    WaitFor(std::chrono::seconds{5});
  }
}

std::string ChildProcess::ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace e2e
