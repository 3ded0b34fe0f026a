// A bound on a window host's start as a whole. Past their first answers, the
// libraries still wait without end: Xlib for every reply (a server that answers
// the first connection and then stops, or a reply that xcb lost track of when
// memory for it ran out), a font library for a thread of its own that failed.
// The guard watches the starting thread from another: the kernel's count of its
// reads and writes stops while it waits in vain.
#pragma once

#include <chrono>
#include <memory>

namespace platform {

// While it lives, watches the thread that made it: should that thread make no
// read or write for `stall`, the process ends with `message` (a whole line) on
// standard error and status 1. Where the kernel does not tell a thread's reads
// and writes, or no thread can be had for the watch, it watches nothing.
class StartGuard {
 public:
  StartGuard(std::chrono::milliseconds stall, const char* message);
  ~StartGuard();
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;

  struct Watch;

 private:
  std::shared_ptr<Watch> watch_;
};

}  // namespace platform
