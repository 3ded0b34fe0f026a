// The events the window's thread hands to the program's thread, and the event
// object that wakes the program's thread when there are some, or when the window
// wants its picture drawn whole again. Safe to use from both threads.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/windows_window/owned_handle.h"

namespace platform {

class EventQueue {
 public:
  EventQueue() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  explicit operator bool() const { return static_cast<bool>(wake_); }

  // Signalled (and reset once waited on) after each Push or Wake.
  HANDLE WakeHandle() const { return wake_.Get(); }

  void Push(const HostEvent& event) {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    Wake();
  }
  void Wake() { SetEvent(wake_.Get()); }

  std::vector<HostEvent> TakeAll() {
    const std::lock_guard lock(mutex_);
    std::vector<HostEvent> taken(events_.begin(), events_.end());
    events_.clear();
    return taken;
  }

 private:
  OwnedHandle wake_;
  std::mutex mutex_;
  std::deque<HostEvent> events_;
};

}  // namespace platform
