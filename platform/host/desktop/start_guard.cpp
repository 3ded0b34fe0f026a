// The start guard's watch: a thread that looks ten times a second at what the
// process does, as the kernel counts it: the read and write calls of all its
// threads (/proc/self/io) and the processor time they take. A start held in a
// wait that never ends does neither; one that waits on a slow server still reads
// each answer, and one whose font library reads its fonts on a thread of its own
// still works. The watch ends the process, with async-signal-safe calls alone,
// once both have stood still too long.
#include "platform/host/desktop/start_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/host/desktop/outside_signals_blocked.h"
#include "platform/host/posix/emergency_end.h"
#include "platform/host/posix/quiet_standard_error.h"

namespace platform {

struct StartGuard::Watch {
  std::mutex mutex;
  std::condition_variable stop_asked;
  bool stop = false;
  std::chrono::milliseconds stall{0};
  const char* message = "";
  pthread_t thread{};
};

namespace {

constexpr auto kLook = std::chrono::milliseconds{100};
// Processor time between two looks that counts as work, not as the scheduler's
// crumbs.
constexpr long long kWorkMicroseconds = 1000;
// The watch only reads a small file.
constexpr std::size_t kStack = 64 * 1024;

// The read and write calls that the process has made; -1 when the kernel does
// not tell. Allocates nothing. The look itself is one read.
long long ReadsAndWrites() {
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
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

// The processor time of the process's other threads, in microseconds.
long long OthersTime() {
  timespec process{};
  timespec own{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  return (process.tv_sec - own.tv_sec) * 1'000'000LL + (process.tv_nsec - own.tv_nsec) / 1'000;
}

// The starting thread may hold any lock, and a stalled standard error must not
// hold up the end either.
[[noreturn]] void EndStalledStart(const char* message) {
  QuietStandardError::Restore();
  SayInHandler(message);
  _exit(1);
}

extern "C" void* WatchOnThread(void* argument) {
  auto& watch = *static_cast<StartGuard::Watch*>(argument);
  long long calls = ReadsAndWrites();
  long long work = OthersTime();
  auto moved = std::chrono::steady_clock::now();
  std::unique_lock lock(watch.mutex);
  while (!watch.stop_asked.wait_for(lock, kLook, [&] { return watch.stop; })) {
    const long long now_calls = ReadsAndWrites();
    const long long now_work = OthersTime();
    const auto now = std::chrono::steady_clock::now();
    // A look that failed tells nothing, and counts as a move; the look's own read
    // is not one.
    const bool called = now_calls < 0 || calls < 0 || now_calls > calls + 1;
    const bool worked = now_work > work + kWorkMicroseconds;
    calls = now_calls;
    work = now_work;
    if (called || worked) {
      moved = now;
    } else if (now - moved >= watch.stall) {
      EndStalledStart(watch.message);
    }
  }
  return nullptr;
}

}  // namespace

StartGuard::StartGuard(std::chrono::milliseconds stall, const char* message) {
  if (ReadsAndWrites() < 0) return;
  auto watch = std::make_shared<Watch>();
  watch->stall = stall;
  watch->message = message;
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
