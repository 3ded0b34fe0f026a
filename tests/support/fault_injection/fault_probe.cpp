// The fault-injection library's own test subject: makes three calls of each kind
// the library fails, last thing before it ends, and says on standard output how
// each went ("ok", or the errno it failed with), written with the raw system call
// so that saying so is not one of the calls counted.
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Kept where the compiler must assume they are looked at, so that it calls the
// allocator for each (an allocation freed unseen may be left out).
void* volatile kept[3] = {};

std::string Result(bool ok) {
  return ok ? std::string(" ok") : std::string(" ").append(std::to_string(errno));
}

}  // namespace

int main() {
  std::string line;
  line.reserve(256);
  line += "alloc";
  for (void* volatile& pointer : kept) {
    pointer = std::malloc(32);
    line += Result(pointer != nullptr);
  }
  line += " write";
  for (int i = 0; i < 3; ++i) line += Result(write(STDERR_FILENO, "", 0) == 0);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 2;
  [[maybe_unused]] const long filled = syscall(SYS_write, pipe_ends[1], "abc", 3);
  line += " read";
  for (int i = 0; i < 3; ++i) {
    char byte;
    line += Result(read(pipe_ends[0], &byte, 1) == 1);
  }
  line += " poll";
  for (int i = 0; i < 3; ++i) line += Result(poll(nullptr, 0, 0) == 0);
  line += " tcsetattr";
  termios settings{};
  // Standard error is not a terminal here: the real call fails with ENOTTY.
  for (int i = 0; i < 3; ++i) line += Result(tcsetattr(STDERR_FILENO, TCSANOW, &settings) == 0);
  line += "\n";
  for (void* pointer : kept) std::free(pointer);
  syscall(SYS_write, STDOUT_FILENO, line.data(), line.size());
  _exit(0);
}
