// The driver file: encoding and decoding, every kind of damage refused, and the
// safe reading of a small regular file from disk.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/driver_file.h"
#include "platform/host/posix/read_file.h"

namespace {

using platform::DecodeDriver;
using platform::DriverError;
using platform::DriverInfo;
using platform::EncodeDriver;
using Bytes = std::vector<std::byte>;

// The two bytes of 7500 (0x1D4C) differ, as do the three parts of each palette entry, so a swap in
// either coding direction would break the comparison of the whole struct.
TEST(DriverFile, RoundTrip) {
  DriverInfo info;
  info.x_aspect = 7500;
  info.y_aspect = 1;
  info.palette[3] = {1, 2, 3};
  info.palette[15] = {0xFE, 0x00, 0x7F};
  const Bytes bytes = EncodeDriver(info);
  EXPECT_EQ(bytes.size(), platform::DriverFileSize);
  const auto decoded = DecodeDriver(bytes);
  EXPECT_EQ(decoded.error, DriverError::kNone);
  EXPECT_EQ(decoded.info, info);
  // The default info must survive too, because Good() and WithField() build their files from it.
  EXPECT_EQ(DecodeDriver(EncodeDriver(DriverInfo{})).info, DriverInfo{});
}

TEST(DriverFile, ChecksumIsTheStandardCrc32) {
  const std::string check = "123456789";
  const Bytes bytes(reinterpret_cast<const std::byte*>(check.data()),
                    reinterpret_cast<const std::byte*>(check.data() + check.size()));
  // 0xCBF43926 is the published check value of CRC-32 for these nine digits; an empty input gives
  // 0.
  EXPECT_EQ(platform::Crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(platform::Crc32({}), 0u);
}

// Rewrites the check sum so that only the damage itself is judged.
Bytes Resealed(Bytes bytes) {
  // The sum fills the last four bytes and covers all that stands before them, so the input must be
  // at least DriverFileSize long.
  const std::size_t at = platform::DriverFileSize - 4;
  const std::uint32_t crc = platform::Crc32(std::span(bytes).first(at));
  // Low byte first: a sum of 0xCBF43926 is stored as 26 39 F4 CB.
  for (int i = 0; i < 4; ++i) bytes[at + i] = std::byte((crc >> (8 * i)) & 0xFF);
  return bytes;
}

// Overwrites one 16-bit little-endian field of a default file: 320 (0x0140) puts 0x40 at `at` and
// 0x01 after it. The field must end before the sum, or resealing overwrites it.
Bytes WithField(std::size_t at, std::uint16_t value) {
  Bytes bytes = EncodeDriver(DriverInfo{});
  bytes[at] = std::byte(value & 0xFF);
  bytes[at + 1] = std::byte(value >> 8);
  return Resealed(bytes);
}

// `name` becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores. `make` builds the bytes only when the test runs.
struct Corruption {
  const char* name;
  std::function<Bytes()> make;
  DriverError error;
};

class DriverFileCorrupt : public testing::TestWithParam<Corruption> {};

TEST_P(DriverFileCorrupt, IsRefused) {
  EXPECT_EQ(DecodeDriver(GetParam().make()).error, GetParam().error);
}

Bytes Good() {
  return EncodeDriver(DriverInfo{});
}

// The wrong lengths are not resealed and must still be reported as length errors, ahead of any
// checksum error. The damaged fields are resealed, or kBadChecksum could hide the error the case
// is after.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFileCorrupt,
    testing::Values(
        Corruption{"Empty", [] { return Bytes{}; }, DriverError::kTruncated},
        Corruption{"ShortByOne",
                   [] {
                     Bytes b = Good();
                     b.pop_back();
                     return b;
                   },
                   DriverError::kTruncated},
        Corruption{"LongByOne",
                   [] {
                     Bytes b = Good();
                     b.push_back(std::byte{0});
                     return b;
                   },
                   DriverError::kTooLong},
        Corruption{"BadMagic",
                   [] {
                     Bytes b = Good();
                     b[0] = std::byte{'X'};
                     return Resealed(b);
                   },
                   DriverError::kBadMagic},
        Corruption{"OlderVersion", [] { return WithField(8, 0); }, DriverError::kBadVersion},
        Corruption{"NewerVersion", [] { return WithField(8, 2); }, DriverError::kBadVersion},
        Corruption{"ChecksumOnly",
                   [] {
                     Bytes b = Good();
                     // Only the stored sum changes here; resealing would undo the damage.
                     b.back() ^= std::byte{0x80};
                     return b;
                   },
                   DriverError::kBadChecksum},
        Corruption{"Width320", [] { return WithField(10, 320); }, DriverError::kBadMode},
        Corruption{"Height350", [] { return WithField(12, 350); }, DriverError::kBadMode},
        Corruption{"Colours256", [] { return WithField(14, 256); }, DriverError::kBadMode},
        Corruption{"XAspectZero", [] { return WithField(16, 0); }, DriverError::kBadMode},
        Corruption{"YAspectZero", [] { return WithField(18, 0); }, DriverError::kBadMode},
        Corruption{"AspectTooLarge", [] { return WithField(18, 10001); }, DriverError::kBadMode}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DriverFile, EveryDamagedByteIsNoticed) {
  const Bytes good = Good();
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}, std::byte{0xFF}}) {
      Bytes bad = good;
      bad[i] ^= flip;
      // Nothing is resealed and any error will do, since the check that fires depends on the byte
      // hit. An xor with a nonzero value always changes the byte, so no round tests an intact
      // file.
      EXPECT_NE(DecodeDriver(bad).error, DriverError::kNone)
          << "byte " << i << " xor " << std::to_integer<int>(flip);
    }
  }
}

// ---------------------------------------------------------------- ReadRegularFile

using platform::ReadError;
using platform::ReadRegularFile;

// Gives each test a fresh scratch directory, removed with its contents afterwards.
class ReadFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and the final name is read
    // back from it.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "traffic-signal-read-XXXXXX").string();
    // On failure the test body is skipped but TearDown still runs, with dir_ still empty.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The stream closes on return, so the content is flushed before the caller opens the path.
  std::string Write(const char* name, std::size_t size) const {
    std::ofstream out(Path(name), std::ios::binary);
    const std::string content(size, 'x');
    out << content;
    return Path(name);
  }

  std::filesystem::path dir_;
};

constexpr std::size_t kLimit = platform::DriverFileReadLimit;

TEST_F(ReadFile, ReadsASmallFileWhole) {
  const auto got = ReadRegularFile(Write("small", 72), kLimit);
  EXPECT_EQ(got.error, ReadError::kNone);
  EXPECT_EQ(got.bytes.size(), 72u);
}

// Empty is a success at this level; DecodeDriver is what refuses it, as kTruncated.
TEST_F(ReadFile, EmptyFileIsReadAsEmpty) {
  const auto got = ReadRegularFile(Write("empty", 0), kLimit);
  EXPECT_EQ(got.error, ReadError::kNone);
  EXPECT_TRUE(got.bytes.empty());
}

TEST_F(ReadFile, ReadOnlyFileLoads) {
  const std::string path = Write("read-only", 72);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const auto got = ReadRegularFile(path, kLimit);
  EXPECT_EQ(got.error, ReadError::kNone);
  EXPECT_EQ(got.bytes.size(), 72u);
}

// The limit is inclusive, and an oversized file yields no partial bytes.
TEST_F(ReadFile, TheBoundItselfLoadsOneByteMoreDoesNot) {
  EXPECT_EQ(ReadRegularFile(Write("at-limit", kLimit), kLimit).error, ReadError::kNone);
  const auto over = ReadRegularFile(Write("over-limit", kLimit + 1), kLimit);
  EXPECT_EQ(over.error, ReadError::kTooLarge);
  EXPECT_TRUE(over.bytes.empty());
}

TEST_F(ReadFile, MissingFiles) {
  EXPECT_EQ(ReadRegularFile(Path("nothing"), kLimit).error, ReadError::kNotFound);
  // A path through a file, and a link to nowhere.
  EXPECT_EQ(ReadRegularFile(Write("file", 1) + "/below", kLimit).error, ReadError::kNotFound);
  // The link itself exists; what counts is that its target does not.
  std::filesystem::create_symlink(Path("nowhere"), Path("dangling"));
  EXPECT_EQ(ReadRegularFile(Path("dangling"), kLimit).error, ReadError::kNotFound);
}

TEST_F(ReadFile, DirectoryIsNotARegularFile) {
  // POSIX lets a directory be opened for reading, so a successful open does not prove a regular
  // file.
  std::filesystem::create_directory(Path("directory"));
  EXPECT_EQ(ReadRegularFile(Path("directory"), kLimit).error, ReadError::kNotRegular);
}

// The reading runs on its own thread so that a reader that blocks fails the test
// instead of hanging it; a writer is then opened to release it.
TEST_F(ReadFile, FifoWithoutAWriterReturnsAtOnce) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Without std::launch::async the call might be deferred, and wait_for would then never report
  // ready.
  auto reading = std::async(std::launch::async, [&] { return ReadRegularFile(fifo, kLimit); });
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Opening the write end lets a reader stuck in open() go on, and closing it gives end of file.
    // This must come before FAIL() returns, because the future's destructor waits for the thread.
    // O_NONBLOCK makes the open fail instead of hanging when no reader is there.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    FAIL() << "reading a FIFO blocked";
  }
  EXPECT_EQ(reading.get().error, ReadError::kNotRegular);
}

TEST_F(ReadFile, LinkToADeviceIsNotRead) {
  // /dev/zero never ends, so the type of the link's target has to be judged, not that of the link.
  std::filesystem::create_symlink("/dev/zero", Path("zero"));
  const auto got = ReadRegularFile(Path("zero"), kLimit);
  EXPECT_EQ(got.error, ReadError::kNotRegular);
  EXPECT_TRUE(got.bytes.empty());
}

TEST_F(ReadFile, FileLongerThanItsStatedSizeIsStillBounded) {
  // Files under /proc state a size of 0 and have content all the same.
  const auto got = ReadRegularFile("/proc/self/maps", 16);
  EXPECT_EQ(got.error, ReadError::kTooLarge);
  EXPECT_TRUE(got.bytes.empty());
}

TEST_F(ReadFile, PathsThatCannotBeOpenedForOtherReasons) {
  // A link to itself fails with too many links, which is not the same as a missing file.
  std::filesystem::create_symlink(Path("loop"), Path("loop"));
  EXPECT_EQ(ReadRegularFile(Path("loop"), kLimit).error, ReadError::kUnreadable);
  // 5000 characters exceed the longest file name the system takes, so the open fails on the name.
  EXPECT_EQ(ReadRegularFile(Path("") + std::string(5000, 'n'), kLimit).error,
            ReadError::kUnreadable);
}

// What reading `path` gives a user whom permissions bind: this process, or when
// it is the superuser, a child that has become nobody and exits with the result.
std::optional<ReadError> ReadAsAUser(const std::string& path) {
  // The superuser bypasses permission bits and could read even a file of mode 0.
  if (geteuid() != 0) return ReadRegularFile(path, kLimit).error;
  constexpr gid_t kNobody = 65534;
  const pid_t child = fork();
  if (child == 0) {
    // Groups go first and the user last, since after setuid the process may no longer change its
    // groups. 100 marks a failed switch, so ReadError values must stay below it.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(static_cast<int>(ReadRegularFile(path, kLimit).error));
  }
  int status = 0;
  // A failed fork is tested first, as waitpid(-1) would wait for any child. The empty result
  // equals no ReadError, so the caller's expectation fails.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) >= 100) {
    return std::nullopt;
  }
  return static_cast<ReadError>(WEXITSTATUS(status));
}

TEST_F(ReadFile, UnreadableFile) {
  // Others may pass through the scratch directory to its files.
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  const std::string secret = Write("secret", 72);
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  EXPECT_EQ(ReadAsAUser(secret), ReadError::kUnreadable);
  // The same user reads a file that others may read.
  const std::string open_to_all = Write("open", 72);
  // This success shows that the refusal above came from the file's mode and not from the path to
  // it.
  ASSERT_EQ(chmod(open_to_all.c_str(), 0444), 0);
  EXPECT_EQ(ReadAsAUser(open_to_all), ReadError::kNone);
}

}  // namespace
