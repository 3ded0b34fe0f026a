// Room for a window host's start, made sure of before its libraries are called.
// Those libraries take many blocks as they connect, load their plug-ins and fonts
// and start threads of their own, and some do not survive one that cannot be had:
// they crash, or wait for ever for a reply they had no memory to read. Where the
// address space is too tight for the start (an address-space or data limit), the
// run ends with "out of memory" first.
#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstddef>

namespace platform {

// Whether `bytes` of address space can be had now. The kernel is asked directly,
// so the allocator's state is left as it was. Under a limit on the address space,
// each thread that the libraries start would also reserve a heap of its own, 64
// MiB of address space on 64-bit machines, out of what the limit leaves; the
// threads share the one heap instead.
inline bool RoomToStart(std::size_t bytes) {
  rlimit address{};
  rlimit data{};
  const bool limited = (getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) ||
                       (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
  if (limited) mallopt(M_ARENA_MAX, 1);
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, bytes);
  return true;
}

}  // namespace platform
