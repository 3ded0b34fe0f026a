// What a test needs to run a program with the fault-injection library preloaded:
// the environment that names the faults and the tally file, and the tally read
// back once the program has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// The calls of each kind the program made, and how many of them were failed.
struct FaultTally {
  std::uint64_t alloc = 0;
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  std::uint64_t poll = 0;
  std::uint64_t tcsetattr = 0;
  std::uint64_t injected = 0;
};

inline std::optional<FaultTally> ReadFaultTally(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  FaultTally tally;
  std::uint64_t counts[6] = {};
  if (!file.read(reinterpret_cast<char*>(counts), sizeof counts)) return std::nullopt;
  tally.alloc = counts[0];
  tally.read = counts[1];
  tally.write = counts[2];
  tally.poll = counts[3];
  tally.tcsetattr = counts[4];
  tally.injected = counts[5];
  return tally;
}

// `faults` as TRAFFIC_SIGNAL_FAULTS takes them ("alloc:120", "write:3:EAGAIN:2",
// "" for none); the tally is kept at `tally`, which is emptied first.
inline std::vector<std::pair<std::string, std::string>> FaultEnvironment(
    std::string_view faults, const std::filesystem::path& tally) {
  std::error_code ignored;
  std::filesystem::remove(tally, ignored);
#ifdef TRAFFIC_SIGNAL_FAULT_INJECTION
  const std::string library = TRAFFIC_SIGNAL_FAULT_INJECTION;
#else
  const std::string library;
#endif
  return {{"LD_PRELOAD", library},
          {"TRAFFIC_SIGNAL_FAULTS", std::string(faults)},
          {"TRAFFIC_SIGNAL_FAULT_TALLY", tally.string()}};
}

}  // namespace testing_support
