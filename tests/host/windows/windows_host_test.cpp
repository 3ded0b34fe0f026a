// The Windows system host's own parts: the run's signal for each console control
// event, line ends, text between UTF-8 and UTF-16, the driver file's reader on
// what a name may be on Windows (a folder, a device, a pipe, a name outside
// ASCII), and a wait that never ends before its deadline.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/windows/console_control.h"
#include "platform/host/windows/read_file.h"
#include "platform/host/windows/wide_text.h"
#include "platform/host/windows/windows_host.h"
#include "tests/support/memory_run.h"
#include "tests/support/processor_seconds.h"

namespace {

using platform::ReadError;

TEST(ConsoleControl, EachEventIsTheRunsSignal) {
  struct Case {
    DWORD event;
    int signal;
    bool ends_on_return;
  };
  for (const Case& c :
       {Case{CTRL_C_EVENT, SIGINT, false}, Case{CTRL_BREAK_EVENT, SIGINT, false},
        Case{CTRL_CLOSE_EVENT, SIGTERM, true}, Case{CTRL_LOGOFF_EVENT, SIGTERM, true},
        Case{CTRL_SHUTDOWN_EVENT, SIGTERM, true}, Case{3, 0, false}, Case{4, 0, false},
        Case{7, 0, false}}) {
    EXPECT_EQ(platform::SignalForControl(c.event), c.signal) << c.event;
    EXPECT_EQ(platform::ControlEndsOnReturn(c.event), c.ends_on_return) << c.event;
  }
}

TEST(ConsoleControl, LineEndsBecomeCarriageReturnAndLineFeed) {
  struct Case {
    std::string text, written;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"^C\n", "^C\r\n"}, Case{"\n", "\r\n"}, Case{"a\nb\n", "a\r\nb\r\n"},
        Case{"a\r\n", "a\r\n"}, Case{"\n\n", "\r\n\r\n"}, Case{"no end", "no end"}}) {
    EXPECT_EQ(platform::WithWindowsLineEnds(c.text), c.written) << c.text;
  }
}

TEST(WideText, RoundTripsAndRefusesMalformedText) {
  EXPECT_EQ(platform::WideFromUtf8(""), std::wstring());
  EXPECT_EQ(platform::WideFromUtf8("traffic-signal.exe"), L"traffic-signal.exe");
  EXPECT_EQ(platform::WideFromUtf8("\xC3\xA9\xE6\x97\xA5\xF0\x9F\x9A\xA6"),
            std::wstring(L"\u00E9\u65E5\U0001F6A6"));
  EXPECT_EQ(platform::Utf8FromWide(L"\u00E9\u65E5\U0001F6A6"),
            "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x9A\xA6");
  // Malformed UTF-8: a lone continuation byte, a cut sequence, an overlong form;
  // and a NUL, which would cut a Windows name short.
  for (const std::string& bad :
       std::vector<std::string>{"\x80", "a\xC3", "\xC0\xAF", std::string("a\0b", 3)}) {
    EXPECT_EQ(platform::WideFromUtf8(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(platform::Utf8FromWide(std::wstring(1, wchar_t(0xD800))), std::nullopt);
}

class ReadRegularFile : public testing::Test {
 protected:
  testing_support::MemoryRun run;  // a scratch directory as the current one
  std::filesystem::path Write(const std::filesystem::path& name, std::size_t bytes) {
    std::ofstream(run.Directory() / name, std::ios::binary) << std::string(bytes, 'x');
    return run.Directory() / name;
  }
  static std::string Utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
  }
};

TEST_F(ReadRegularFile, ReadsAFileWithinItsBoundAndRefusesWhatIsNoFile) {
  Write("small", 10);
  Write("exact", 64);
  Write("large", 65);
  std::filesystem::create_directory(run.Directory() / "folder");
  struct Case {
    std::string path;
    ReadError error;
    std::size_t size;
  };
  const std::string dir = Utf8(run.Directory());
  for (const Case& c : {
           Case{dir + "/small", ReadError::kNone, 10},
           Case{dir + "\\small", ReadError::kNone, 10},
           Case{"small", ReadError::kNone, 10},
           Case{"exact", ReadError::kNone, 64},
           Case{"large", ReadError::kTooLarge, 0},
           Case{"missing", ReadError::kNotFound, 0},
           Case{"no-folder/small", ReadError::kNotFound, 0},
           Case{"", ReadError::kNotFound, 0},
           Case{"folder", ReadError::kNotRegular, 0},
           Case{dir, ReadError::kNotRegular, 0},
           // Devices: read nothing, wait for nothing.
           Case{"NUL", ReadError::kNotRegular, 0},
           Case{"folder/NUL", ReadError::kNotRegular, 0},
           Case{"bad\x80name", ReadError::kNotFound, 0},
       }) {
    const platform::FileContents read = platform::ReadRegularFile(c.path, 64);
    EXPECT_EQ(read.error, c.error) << c.path;
    EXPECT_EQ(read.bytes.size(), c.size) << c.path;
  }
}

TEST_F(ReadRegularFile, ReadsANameOutsideAscii) {
  const std::string name = "\xC3\xA9t\xC3\xA9-\xE6\x97\xA5.dat";
  Write(std::filesystem::u8path(name), 5);
  const platform::FileContents read = platform::ReadRegularFile(name, 64);
  EXPECT_EQ(read.error, ReadError::kNone);
  EXPECT_EQ(read.bytes.size(), 5u);
}

TEST_F(ReadRegularFile, RefusesAPipeWithoutWaitingForItsWriter) {
  const wchar_t* name = L"\\\\.\\pipe\\traffic-signal-read-file-test";
  const HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  const platform::FileContents read =
      platform::ReadRegularFile("\\\\.\\pipe\\traffic-signal-read-file-test", 64);
  EXPECT_EQ(read.error, ReadError::kNotRegular);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5});
  CloseHandle(pipe);
}

struct NoEvents final : platform::EventSink {
  int delivered = 0;
  void Deliver(const platform::HostEvent&) override { ++delivered; }
};

TEST(WindowsHost, WaitsUntilItsDeadlineAndNoLonger) {
  platform::WindowsHost host;
  NoEvents sink;
  for (const auto pause : {std::chrono::milliseconds{0}, std::chrono::milliseconds{3},
                           std::chrono::milliseconds{40}}) {
    const platform::TimePoint deadline = host.Now() + pause;
    host.Wait(deadline, sink);
    const platform::TimePoint woke = host.Now();
    EXPECT_GE(woke, deadline) << pause.count();
    // Bounded, with a wide margin for a busy machine.
    EXPECT_LT(woke - deadline, std::chrono::seconds{2}) << pause.count();
  }
  EXPECT_EQ(sink.delivered, 0);
}

using testing_support::ProcessorSeconds;

TEST(WindowsHost, WaitsWithoutSpinning) {
  platform::WindowsHost host;
  host.Arm();  // the waits watch for control events too
  NoEvents sink;
  const double before = ProcessorSeconds();
  const platform::TimePoint start = host.Now();
  // Many short waits and a long one, as the program's pauses are.
  for (int i = 0; i < 20; ++i) host.Wait(host.Now() + std::chrono::milliseconds{5}, sink);
  host.Wait(host.Now() + std::chrono::milliseconds{200}, sink);
  const double waited = std::chrono::duration<double>(host.Now() - start).count();
  // A busy wait takes a whole core for all of it; a sleep, next to nothing.
  EXPECT_LT(ProcessorSeconds() - before, waited / 2);
}

TEST(WindowsHost, ProgramFolderHoldsTheProgram) {
  platform::WindowsHost host;
  const std::vector<std::string> folders = host.ProgramFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::u8path(folders[0]) / "windows_host_test.exe"))
      << folders[0];
}

}  // namespace
