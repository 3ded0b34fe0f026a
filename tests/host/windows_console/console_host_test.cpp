// The console host in a real console: it opens there, reads keys from the
// console's input, and leaves the user's screen and input mode as they were once
// it closes. (Wine's console opens CONOUT$ on the buffer it started with, not on
// the active one, so the picture's cells are not read back here; their making is
// tested apart.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/screen.h"
#include "platform/host/host_makers.h"
#include "tests/support/processor_seconds.h"

namespace {

using namespace std::chrono_literals;

struct Keys final : platform::EventSink {
  std::vector<platform::KeyEvent> keys;
  void Deliver(const platform::HostEvent& event) override {
    if (const auto* key = std::get_if<platform::KeyEvent>(&event)) keys.push_back(*key);
  }
};

using testing_support::ProcessorSeconds;

class ConsoleHost : public testing::Test {
 protected:
  void SetUp() override {
    // The console the test was started in, or one of its own.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      FreeConsole();
      if (!AllocConsole()) GTEST_SKIP() << "no console to be had here";
    }
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_NE(output_, INVALID_HANDLE_VALUE);
    if (!GetConsoleScreenBufferInfo(output_, &info)) GTEST_SKIP() << "a console with no screen";
  }
  void TearDown() override {
    if (input_ != nullptr) CloseHandle(input_);
    if (output_ != nullptr) CloseHandle(output_);
  }
  void Type(WORD virtual_key, WORD scan, wchar_t character, DWORD state) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      k.bKeyDown = i == 0;
      k.wRepeatCount = 1;
      k.wVirtualKeyCode = virtual_key;
      k.wVirtualScanCode = scan;
      k.uChar.UnicodeChar = character;
      k.dwControlKeyState = state;
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input_, records, 2, &written));
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
};

TEST_F(ConsoleHost, WaitsReadsKeysAndGivesTheConsoleBack) {
  // What the user had: a mark in the first cell (the picture goes to a buffer
  // of its own), and the input mode.
  DWORD written = 0;
  WriteConsoleOutputCharacterW(output_, L"@", 1, COORD{0, 0}, &written);
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &mode_before));

  platform::Screen screen{};
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    for (int x = 0; x < platform::ScreenWidth; ++x) screen.At(x, y) = x < 320 ? 14 : 1;
  }
  std::unique_ptr<platform::Host> host = platform::MakeWindowsConsoleHost();
  ASSERT_TRUE(host->Open(screen, platform::DefaultPalette));
  host->Invalidate(platform::WholeScreen);
  Keys sink;
  host->Wait(host->Now(), sink);

  // Waiting costs next to nothing: the host's own changes to the console (its
  // buffer's size) do not wake it again and again.
  const double before = ProcessorSeconds();
  const auto start = host->Now();
  while (host->Now() < start + 500ms) host->Wait(start + 500ms, sink);
  const double waited = std::chrono::duration<double>(host->Now() - start).count();
  EXPECT_LT(ProcessorSeconds() - before, waited / 10);

  // Keys: a, then grey Up; Shift alone is no key. A terminal under the console
  // may have answered wine's questions meanwhile: those come first.
  FlushConsoleInputBuffer(input_);
  Type(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED);
  Type('A', 0x1E, L'a', 0);
  Type(VK_UP, 0x48, 0, ENHANCED_KEY);
  const platform::PhysicalKey up{0x48, true};
  const auto give_up = host->Now() + 5s;
  while ((sink.keys.empty() || sink.keys.back().key != up) && host->Now() < give_up) {
    host->Wait(host->Now() + 100ms, sink);
  }
  ASSERT_GE(sink.keys.size(), 2u);
  EXPECT_EQ(sink.keys[sink.keys.size() - 2].key, (platform::PhysicalKey{0x1E}));
  EXPECT_EQ(sink.keys.back().key, up);

  host->Close();
  WCHAR mark = 0;
  ReadConsoleOutputCharacterW(output_, &mark, 1, COORD{0, 0}, &written);
  EXPECT_EQ(mark, L'@');
  DWORD mode_after = 0;
  ASSERT_TRUE(GetConsoleMode(input_, &mode_after));
  EXPECT_EQ(mode_after, mode_before);
}

}  // namespace
