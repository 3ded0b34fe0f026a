// Calls that need more stack than the process's limit may give the program's own
// thread, run on a thread with a stack of their own while that thread waits.
#include <malloc.h>
#include <pthread.h>

#include <csignal>

#include "platform/host/posix/fault_watch.h"
#include "platform/host/posix/posix_host.h"

namespace platform {
namespace {

struct OwnStackCall {
  void (*call)(void*);
  void* data;
};

extern "C" void* RunOwnStackCall(void* data) {
  EnterOwnStackThread();
  const auto* call = static_cast<const OwnStackCall*>(data);
  call->call(call->data);
  LeaveOwnStackThread();
  return nullptr;
}

}  // namespace

void PosixHost::RunOnStack(std::size_t bytes, void (*call)(void*), void* data) {
#ifdef M_ARENA_MAX
  // The thread runs only while the program's own waits for it: it needs no heap
  // of its own, and the C library would reserve 64 MiB of address space for one,
  // which a memory limit (ulimit -v) counts.
  static const bool one_heap = mallopt(M_ARENA_MAX, 1) == 1;
  (void)one_heap;
#endif
  OwnStackCall own{call, data};
  // The new thread starts with the signals that end a run blocked, so that
  // they reach the program's own thread; the faults stay its own.
  const sigset_t blocked = AllButFaults();
  sigset_t was;
  pthread_sigmask(SIG_BLOCK, &blocked, &was);
  pthread_attr_t attributes;
  pthread_t thread{};
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
              pthread_create(&thread, &attributes, RunOwnStackCall, &own) == 0;
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  if (!started) {
    call(data);
    return;
  }
  pthread_join(thread, nullptr);
}

}  // namespace platform
