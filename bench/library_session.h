// The graphics library opened on the memory host, in a scratch directory holding a
// driver file, so that the program's own drawing can be timed in-process.
#pragma once

#include "tools/memory_session.h"

namespace bench {

class LibrarySession {
 public:
  LibrarySession();
  ~LibrarySession();
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;

  // Whether the library opened its screen.
  bool Open() const;

 private:
  tools::MemorySession session_;
};

}  // namespace bench
