// Blocks, for as long as it lives, the signals that arrive from outside, so that
// a thread started meanwhile (a window host's helper) leaves them to the
// program's own thread, where the host watches for them. The faults of a thread's
// own instructions stay as they are.
#pragma once

#include <pthread.h>

#include <csignal>

#include "platform/host/posix/fault_watch.h"

namespace platform {

class OutsideSignalsBlocked {
 public:
  OutsideSignalsBlocked() {
    const sigset_t outside = AllButFaults();
    pthread_sigmask(SIG_BLOCK, &outside, &was_);
  }
  ~OutsideSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &was_, nullptr); }
  OutsideSignalsBlocked(const OutsideSignalsBlocked&) = delete;
  OutsideSignalsBlocked& operator=(const OutsideSignalsBlocked&) = delete;

 private:
  sigset_t was_;
};

}  // namespace platform
