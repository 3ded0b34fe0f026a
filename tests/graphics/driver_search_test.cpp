// Where the driver file is found: the current directory first; only when it is
// missing there, the program's own folders in the host's order; whatever is found
// first decides, a bad file included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/graphics/driver_file.h"
#include "platform/graphics/driver_search.h"
#include "tests/support/memory_run.h"

namespace {

using platform::FileContents;
using platform::ReadError;

// A host whose files are a table: a path not in it is not found. It keeps the
// paths it was asked for.
class TableHost final : public platform::Host {
 public:
  std::map<std::string, ReadError> files;
  std::vector<std::string> folders;
  std::vector<std::string> asked;

  FileContents ReadFile(const std::string& path, std::size_t) override {
    asked.push_back(path);
    const auto file = files.find(path);
    if (file == files.end()) return {ReadError::kNotFound, {}};
    return {file->second, {}};
  }
  std::vector<std::string> ProgramFolders() override { return folders; }

  void Arm() override {}
  bool Open(const platform::Screen&, const platform::Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const platform::Rect&) override {}
  platform::TimePoint Now() override { return {}; }
  void Wait(platform::TimePoint, platform::EventSink&) override {}
  [[noreturn]] void EndProcess(int, std::string_view) override {
    throw std::logic_error("no end here");
  }
  [[noreturn]] void EndProcessBySignal(int) override { throw std::logic_error("no end here"); }
};

constexpr char kHere[] = "EGAVGA.BGI";
constexpr char kBin[] = "/opt/ts/bin";
constexpr char kBeside[] = "/opt/ts/bin/EGAVGA.BGI";
constexpr char kData[] = "/opt/ts/share/traffic-signal";
constexpr char kInData[] = "/opt/ts/share/traffic-signal/EGAVGA.BGI";

struct SearchCase {
  const char* name;
  std::map<std::string, ReadError> files;
  ReadError result;
  std::vector<std::string> asked;
  std::vector<std::string> folders = {kBin, kData};
  std::string given = "";  // the folder InitGraph is given
};

void PrintTo(const SearchCase& c, std::ostream* out) {
  *out << c.name;
}

class DriverSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(DriverSearch, LooksInOrderAndStopsAtTheFirstFileThere) {
  const SearchCase& c = GetParam();
  TableHost host;
  host.files = c.files;
  host.folders = c.folders;
  EXPECT_EQ(platform::ReadDriverFile(host, c.given).error, c.result);
  EXPECT_EQ(host.asked, c.asked);
}

constexpr ReadError kFound = ReadError::kNone;

INSTANTIATE_TEST_SUITE_P(
    Places, DriverSearch,
    testing::Values(
        SearchCase{"CurrentDirectoryWins",
                   {{kHere, kFound}, {kBeside, kFound}, {kInData, kFound}},
                   kFound,
                   {kHere}},
        SearchCase{
            "BesideTheProgram", {{kBeside, kFound}, {kInData, kFound}}, kFound, {kHere, kBeside}},
        SearchCase{"DataFolder", {{kInData, kFound}}, kFound, {kHere, kBeside, kInData}},
        SearchCase{"Nowhere", {}, ReadError::kNotFound, {kHere, kBeside, kInData}},
        // Something there that cannot be the driver file is reported, not passed
        // over for a copy elsewhere.
        SearchCase{"UnreadableHere",
                   {{kHere, ReadError::kUnreadable}, {kBeside, kFound}},
                   ReadError::kUnreadable,
                   {kHere}},
        SearchCase{"DirectoryHere",
                   {{kHere, ReadError::kNotRegular}, {kBeside, kFound}},
                   ReadError::kNotRegular,
                   {kHere}},
        SearchCase{"TooLargeHere",
                   {{kHere, ReadError::kTooLarge}, {kInData, kFound}},
                   ReadError::kTooLarge,
                   {kHere}},
        SearchCase{"UnreadableBesideTheProgram",
                   {{kBeside, ReadError::kUnreadable}, {kInData, kFound}},
                   ReadError::kUnreadable,
                   {kHere, kBeside}},
        // A folder named by the caller is the only place looked in.
        SearchCase{"GivenFolderOnly",
                   {{kBeside, kFound}},
                   ReadError::kNotFound,
                   {"drivers/EGAVGA.BGI"},
                   {kBin, kData},
                   "drivers"},
        // A host that cannot tell where the program is (a browser page).
        SearchCase{"HostWithoutFolders", {{kBeside, kFound}}, ReadError::kNotFound, {kHere}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------- whole runs on the memory host

using testing_support::MemoryRun;

constexpr char kNotInitialised[] = "BGI Error: Graphics not initialized (use InitGraph)\n";

enum class Here { kMissing, kCorrupt };

struct RunCase {
  const char* name;
  Here here;            // the current directory's driver file
  bool program_folder;  // a good one in the program's folder
  int status;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

class DriverSearchRun : public testing::TestWithParam<RunCase> {};

TEST_P(DriverSearchRun, EndsAsTheFileFoundFirstSays) {
  const RunCase& c = GetParam();
  MemoryRun run;
  std::vector<std::byte> driver = platform::EncodeDriver(platform::DriverInfo{});
  const std::filesystem::path bin = run.Directory() / "bin";
  std::filesystem::create_directory(bin);
  if (c.program_folder) std::filesystem::copy_file(run.DriverPath(), bin / kHere);
  if (c.here == Here::kMissing) {
    std::filesystem::remove(run.DriverPath());
  } else {
    driver[30] ^= std::byte{0x01};
    run.WriteDriver(driver);
  }
  run.host.SetProgramFolders({bin.string(), (run.Directory() / "share").string()});
  run.host.Press(std::chrono::milliseconds{1000}, testing_support::kKeyA);
  const platform::RunEnded ended = run.Run();
  EXPECT_EQ(ended.status, c.status);
  EXPECT_EQ(ended.message, c.status == 0 ? "" : kNotInitialised);
  EXPECT_EQ(run.host.OpenCount(), c.status == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, DriverSearchRun,
                         testing::Values(RunCase{"FoundBesideTheProgram", Here::kMissing, true, 0},
                                         RunCase{"BadHereIsNotPassedOver", Here::kCorrupt, true, 1},
                                         RunCase{"FoundNowhere", Here::kMissing, false, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
