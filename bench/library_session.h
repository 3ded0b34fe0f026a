// The graphics library opened on the memory host, in a scratch directory holding a
// driver file, so that the program's own drawing can be timed in-process.
#pragma once

#include <filesystem>

#include "platform/host/memory_host.h"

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
  platform::MemoryHost host_;
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace bench
