// A run's setting on the memory host, for tests, benchmarks and tools: a scratch
// directory holding a good driver file as the current directory, both libraries as
// a new run finds them, and the memory host serving the run. All undone on
// destruction.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "platform/host/memory/memory_host.h"

namespace tools {

class MemorySession {
 public:
  MemorySession();
  ~MemorySession();
  MemorySession(const MemorySession&) = delete;
  MemorySession& operator=(const MemorySession&) = delete;

  platform::MemoryHost host;

  // Runs the program to its end and returns how it ended.
  platform::RunEnded Run();

  const std::filesystem::path& Directory() const { return dir_; }
  std::filesystem::path DriverPath() const { return dir_ / "EGAVGA.BGI"; }
  void WriteDriver(std::span<const std::byte> bytes) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace tools
