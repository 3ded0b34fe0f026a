// A bound on a window host's start as a whole. Past their first answers, the
// libraries still wait without end: Xlib for every reply (a server that answers
// the first connection and then stops, or a reply that xcb lost track of when
// memory for it ran out), a font library for a thread of its own that failed.
// The guard watches the process from a thread of its own: the kernel's count of
// its reads and writes, and its processor time, stand still while it waits in
// vain.
#pragma once

#include <chrono>
#include <memory>

namespace platform {

// While it lives, watches the process: should it make no read or write and do no
// work for `stall`, the process ends with `message` (a whole line) on standard
// error and status 1. Where the kernel does not tell the process's reads and
// writes, or no thread can be had for the watch, it watches nothing.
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
