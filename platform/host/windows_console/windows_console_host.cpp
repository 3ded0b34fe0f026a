// The console host: runs in a Windows console (conhost, Windows Terminal, wine's),
// needs only KERNEL32. It draws on a screen buffer of its own, made active while
// it is open, so the user's console is as it was afterwards; with 24-bit colour
// sequences where the console interprets them, else through the cell API in the
// nearest of the console's 16 colours. Ctrl+C and Ctrl-Break stay the console's
// control events (the system host's); every other key is read as a key record.
// It cannot show pixels finer than half a cell.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_makers.h"
#include "platform/host/terminal/terminal_picture.h"
#include "platform/host/windows/wide_text.h"
#include "platform/host/windows/windows_host.h"
#include "platform/host/windows_console/console_cells.h"
#include "platform/host/windows_console/console_keys.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform {
namespace {

// What the host changed, for the emergency restore (which takes no argument and
// may run on the control handler's thread): the user's buffer and input mode.
struct Taken {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  HANDLE user_buffer = nullptr;
};
constinit Taken taken{};

void PutBack() {
  if (taken.input != nullptr) SetConsoleMode(taken.input, taken.input_mode);
  if (taken.user_buffer != nullptr) SetConsoleActiveScreenBuffer(taken.user_buffer);
  taken = Taken{};
}

// Whether the console interprets the sequences written to `buffer`: a cursor
// move forward by two lands two cells on; written as text, it lands further.
bool InterpretsSequences(HANDLE buffer) {
  SetConsoleCursorPosition(buffer, COORD{0, 0});
  DWORD written = 0;
  if (!WriteConsoleW(buffer, L"\x1b[2C", 4, &written, nullptr)) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return false;
  return info.dwCursorPosition.X == 2 && info.dwCursorPosition.Y == 0;
}

class WindowsConsoleHost final : public WindowsHost {
 public:
  ~WindowsConsoleHost() override { Close(); }

  bool Open(const Screen& screen, const Palette& palette) override {
    Close();
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    user_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD input_mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (input_ == INVALID_HANDLE_VALUE || user_ == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(input_, &input_mode) || !GetConsoleScreenBufferInfo(user_, &info)) {
      Close();
      return false;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (FitCells(columns, rows, Size{}).Empty()) {
      Close();
      return false;
    }
    buffer_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) {
      buffer_ = nullptr;
      Close();
      return false;
    }
    // No scrolling: the buffer is the window.
    SetConsoleScreenBufferSize(buffer_,
                               COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    const CONSOLE_CURSOR_INFO hidden{1, FALSE};
    SetConsoleCursorInfo(buffer_, &hidden);
    DWORD output_mode = 0;
    GetConsoleMode(buffer_, &output_mode);
    sequences_ = SetConsoleMode(buffer_, output_mode | ENABLE_PROCESSED_OUTPUT |
                                             ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
                 InterpretsSequences(buffer_);
    if (!sequences_) SetConsoleMode(buffer_, output_mode & ~ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // The console's own colour table, where it tells one.
    std::array<Rgb, 16> table = kConsoleColours;
    CONSOLE_SCREEN_BUFFER_INFOEX colours{};
    colours.cbSize = sizeof colours;
    if (GetConsoleScreenBufferInfoEx(buffer_, &colours)) {
      for (std::size_t i = 0; i < table.size(); ++i) {
        const COLORREF c = colours.ColorTable[i];
        table[i] = Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
      }
    }
    nearest_ = NearestAttributes(palette, UsableConsoleColours(table));
    screen_ = &screen;
    palette_ = palette;

    taken = Taken{input_, input_mode, user_};
    SetEmergencyRestore(PutBack);
    // Keys as records, Ctrl+C as the control event, sizes as they change.
    SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    if (!SetConsoleActiveScreenBuffer(buffer_)) {
      Close();
      return false;
    }
    Fit();
    return true;
  }

  void Close() override {
    if (taken.user_buffer != nullptr) {
      SetEmergencyRestore(nullptr);
      PutBack();
    }
    for (HANDLE* handle : {&buffer_, &input_, &user_}) {
      if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
      *handle = nullptr;
    }
    screen_ = nullptr;
    window_ = Size{};
  }

  void Invalidate(const Rect&) override { dirty_ = true; }

  void Wait(TimePoint deadline, EventSink& sink) override {
    for (;;) {
      if (screen_ != nullptr && dirty_) Show();
      // Keys left unread stay in the console for the shell.
      if (screen_ == nullptr || !sink.WantsKeys()) {
        Sleep(deadline, {}, sink);
        return;
      }
      const HANDLE watch[] = {input_};
      if (Sleep(deadline, watch, sink) != 0) return;
      if (ReadRecords(sink)) return;
      if (Clock::now() >= deadline) return;
    }
  }

 private:
  // Takes the records waiting; true when a key was handed to `sink`.
  bool ReadRecords(EventSink& sink) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &count) || count == 0) return false;
    if (!ReadConsoleInputW(input_, records, 64, &count)) return false;
    bool delivered = false;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        Fit();
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
      const ConsoleKeyRecord record{k.bKeyDown != FALSE, k.wVirtualKeyCode, k.wVirtualScanCode,
                                    static_cast<char16_t>(k.uChar.UnicodeChar),
                                    k.dwControlKeyState};
      const char32_t character =
          record.down && record.character != 0 ? characters_.Take(record.character) : 0;
      if (record.down && (record.character >= 0xD800 && record.character <= 0xDBFF)) continue;
      if (const std::optional<KeyEvent> event = ConsoleKey(record, character)) {
        for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1); ++n) sink.Deliver(*event);
        delivered = true;
      }
    }
    return delivered;
  }

  // The picture's cells for the window's size now, on black; drawn whole next.
  void Fit() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer_, &info)) return;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    // Setting the buffer's size reports a size change of its own: only a size
    // that changed is fitted anew, or each report would bring the next.
    if (Size{columns, rows} == window_) return;
    window_ = Size{columns, rows};
    SetConsoleScreenBufferSize(buffer_,
                               COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    area_ = FitCells(columns, rows, Size{});
    const DWORD all = static_cast<DWORD>(columns * rows);
    DWORD written = 0;
    FillConsoleOutputAttribute(buffer_, 0, all, COORD{0, 0}, &written);
    FillConsoleOutputCharacterW(buffer_, L' ', all, COORD{0, 0}, &written);
    shown_.clear();
    dirty_ = true;
  }

  void Show() {
    dirty_ = false;
    if (area_.Empty()) return;
    ScreenToCells(*screen_, area_.Width(), area_.Height(), cells_);
    if (sequences_) {
      const std::string bytes =
          UpdateCells(cells_, shown_, area_, CellColours::kDirect, palette_) + "\x1b[0m";
      if (const std::optional<std::wstring> text = WideFromUtf8(bytes)) {
        DWORD written = 0;
        WriteConsoleW(buffer_, text->data(), static_cast<DWORD>(text->size()), &written, nullptr);
      }
      return;
    }
    std::vector<CHAR_INFO> out(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      out[i].Char.UnicodeChar = static_cast<WCHAR>(cells_[i].symbol);
      out[i].Attributes = CellAttribute(cells_[i], nearest_);
    }
    SMALL_RECT region{static_cast<SHORT>(area_.left), static_cast<SHORT>(area_.top),
                      static_cast<SHORT>(area_.right), static_cast<SHORT>(area_.bottom)};
    WriteConsoleOutputW(
        buffer_, out.data(),
        COORD{static_cast<SHORT>(area_.Width()), static_cast<SHORT>(area_.Height())}, COORD{0, 0},
        &region);
  }

  HANDLE input_ = nullptr;
  HANDLE user_ = nullptr;    // the buffer the user's console showed
  HANDLE buffer_ = nullptr;  // the picture's own
  bool sequences_ = false;
  bool dirty_ = true;
  const Screen* screen_ = nullptr;
  Palette palette_{};
  std::array<std::uint8_t, 16> nearest_{};
  Size window_{};  // the console window's cells, as last fitted
  Rect area_{0, 0, -1, -1};
  std::vector<PictureCell> cells_;
  std::vector<PictureCell> shown_;
  ConsoleCharacters characters_;
};

}  // namespace

std::unique_ptr<Host> MakeWindowsConsoleHost() {
  return std::make_unique<WindowsConsoleHost>();
}

}  // namespace platform
