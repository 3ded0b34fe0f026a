// The X server's first answers, awaited with a bound: xcb connects (the address
// lookup, the socket, the set-up) and makes one round trip on a thread of its own
// while the caller waits on a condition with a timeout. A thread blocked on a
// silent server cannot be called back; it is left to finish or to end with the
// process, and it holds nothing the caller needs.
#include "platform/host/x11/x_server_probe.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/desktop/outside_signals_blocked.h"
#include "platform/host/posix/quiet_standard_error.h"

namespace platform {
namespace {

struct Probe {
  explicit Probe(const char* name) : display(name) {}
  std::string display;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
};

// Enough for the address lookup and the connection; the default (the stack
// limit, often 8 MiB) could be more address space than a tight limit leaves.
constexpr std::size_t kStack = 512 * 1024;

void Ask(Probe& probe) {
  // Never null: a connection that failed, memory for it included, has an error.
  xcb_connection_t* connection = xcb_connect(probe.display.c_str(), nullptr);
  if (xcb_connection_has_error(connection) == 0) {
    // A server that sends its set-up and then hangs is no better than a silent one.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  xcb_disconnect(connection);
  const std::lock_guard lock(probe.mutex);
  probe.done = true;
  probe.answered.notify_all();
}

extern "C" void* AskOnThread(void* argument) {
  // The thread's share of the probe, handed over by the caller.
  const std::unique_ptr<std::shared_ptr<Probe>> probe(
      static_cast<std::shared_ptr<Probe>*>(argument));
  Ask(**probe);
  return nullptr;
}

}  // namespace

bool XServerAnswers(const char* display, std::chrono::milliseconds patience) {
  const auto probe = std::make_shared<Probe>(display);
  auto share = std::make_unique<std::shared_ptr<Probe>>(probe);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, kStack);
  // xcb writes a server's refusal on standard error itself. Nothing from here on
  // throws: an exception would end the run with its message unseen.
  const QuietStandardError quiet;
  pthread_t thread;
  int made = 0;
  {
    const OutsideSignalsBlocked blocked;
    made = pthread_create(&thread, &attributes, AskOnThread, share.get());
  }
  pthread_attr_destroy(&attributes);
  // No thread to be had: nothing here can wait with a bound.
  if (made != 0) return false;
  static_cast<void>(share.release());  // the thread's now
  std::unique_lock lock(probe->mutex);
  return probe->answered.wait_for(lock, patience, [&] { return probe->done; });
}

}  // namespace platform
