// The start guard's watch: a thread that looks at the starting thread's count of
// reads and writes (/proc/self/task/<id>/io) ten times a second and ends the
// process, with async-signal-safe calls alone, once it has stood still too long.
#include "platform/host/desktop/start_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/host/desktop/outside_signals_blocked.h"
#include "platform/host/posix/quiet_standard_error.h"

namespace platform {

struct StartGuard::Watch {
  std::mutex mutex;
  std::condition_variable stop_asked;
  bool stop = false;
  std::chrono::milliseconds stall{0};
  const char* message = "";
  char path[64] = {};
  pthread_t thread{};
};

namespace {

constexpr auto kLook = std::chrono::milliseconds{100};
// The watch only reads a small file.
constexpr std::size_t kStack = 64 * 1024;

// The read and write calls that the thread of `path` (its io file) has made; -1
// when the kernel does not tell. Allocates nothing.
long long ReadsAndWrites(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* reads = std::strstr(text, "syscr:");
  const char* writes = std::strstr(text, "syscw:");
  if (reads == nullptr || writes == nullptr) return -1;
  return std::strtoll(reads + 6, nullptr, 10) + std::strtoll(writes + 6, nullptr, 10);
}

// The starting thread may hold any lock, and a stalled standard error must not
// hold up the end either.
[[noreturn]] void EndStalledStart(const char* message) {
  QuietStandardError::Restore();
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, std::strlen(message));
  _exit(1);
}

extern "C" void* WatchOnThread(void* argument) {
  auto& watch = *static_cast<StartGuard::Watch*>(argument);
  long long seen = ReadsAndWrites(watch.path);
  auto moved = std::chrono::steady_clock::now();
  std::unique_lock lock(watch.mutex);
  while (!watch.stop_asked.wait_for(lock, kLook, [&] { return watch.stop; })) {
    const long long now_seen = ReadsAndWrites(watch.path);
    const auto now = std::chrono::steady_clock::now();
    // A look that failed tells nothing: it counts as a move.
    if (now_seen < 0 || now_seen != seen) {
      seen = now_seen;
      moved = now;
    } else if (now - moved >= watch.stall) {
      EndStalledStart(watch.message);
    }
  }
  return nullptr;
}

}  // namespace

StartGuard::StartGuard(std::chrono::milliseconds stall, const char* message) {
  auto watch = std::make_shared<Watch>();
  watch->stall = stall;
  watch->message = message;
  std::snprintf(watch->path, sizeof watch->path, "/proc/self/task/%ld/io",
                static_cast<long>(syscall(SYS_gettid)));
  if (ReadsAndWrites(watch->path) < 0) return;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setstacksize(&attributes, kStack);
  int made = 0;
  {
    const OutsideSignalsBlocked blocked;
    made = pthread_create(&watch->thread, &attributes, WatchOnThread, watch.get());
  }
  pthread_attr_destroy(&attributes);
  if (made == 0) watch_ = std::move(watch);
}

StartGuard::~StartGuard() {
  if (!watch_) return;
  {
    const std::lock_guard lock(watch_->mutex);
    watch_->stop = true;
  }
  watch_->stop_asked.notify_all();
  pthread_join(watch_->thread, nullptr);
}

}  // namespace platform
