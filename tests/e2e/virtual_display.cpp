// Xvfb with -displayfd: the server writes the display number it took to a pipe
// once it accepts connections, so there is no guessing of free numbers and no
// race between tests that run at the same time.
#include "tests/e2e/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace e2e {

VirtualDisplay::VirtualDisplay(int width, int height, int depth, std::vector<std::string> more,
                               std::chrono::milliseconds timeout) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ChildOptions options;
  options.argv = {
      "Xvfb",
      "-displayfd",
      "3",
      "-screen",
      "0",
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
      "-nolisten",
      "tcp",
      "-noreset"};
  options.argv.insert(options.argv.end(), more.begin(), more.end());
  options.directory = "/";
  options.pass_as_fd3 = ready[1];
  // So that it removes its socket and lock file even then.
  options.on_test_death = SIGTERM;
  server_ = std::make_unique<ChildProcess>(options);
  close(ready[1]);

  std::string number;
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd fd{ready[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    const std::string log = server_->StandardError();
    server_.reset();
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)\n" + log);
  }
  number_ = number;
  name_ = ":" + number;
}

void VirtualDisplay::Kill(int signal) {
  server_->Signal(signal);
  if (!server_->WaitFor(std::chrono::seconds{5})) {
    server_->Signal(SIGKILL);
    server_->WaitFor(std::chrono::seconds{5});
  }
  // Its lock file and socket, unless another server has taken the number since.
  const std::string lock = "/tmp/.X" + number_ + "-lock";
  std::ifstream in(lock);
  long pid = 0;
  if (in >> pid && pid == server_->Pid()) {
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X11-unix/X" + number_, ignored);
    std::filesystem::remove(lock, ignored);
  }
}

void VirtualDisplay::Freeze(bool frozen) {
  server_->Signal(frozen ? SIGSTOP : SIGCONT);
}

VirtualDisplay::~VirtualDisplay() {
  server_->Signal(SIGCONT);  // a frozen server would take no SIGTERM
  server_->Stop(std::chrono::seconds{3});
}

}  // namespace e2e
