// The window's thread: the window class, the message procedure, the picture's DIB
// section and its copy to the screen.
#include "platform/host/windows_window/host_window.h"

#include <algorithm>

#include "platform/host/windows_window/dpi.h"
#include "platform/host/windows_window/window_keys.h"

namespace platform {
namespace {

constexpr wchar_t kClassName[] = L"traffic-signal window";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
// Posted by the program's thread: the window is to go, and its thread with it.
constexpr UINT kDestroyMessage = WM_APP + 1;

bool Held(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}
bool On(int virtual_key) {
  return (GetKeyState(virtual_key) & 1) != 0;
}

// The shift states as they were when the key message was sent.
Modifiers CurrentModifiers() {
  return {Held(VK_SHIFT), Held(VK_CONTROL), Held(VK_MENU), On(VK_CAPITAL), On(VK_NUMLOCK)};
}

// The monitor under the pointer, its work area: what the taskbar leaves free.
Rect WorkAreaUnderPointer() {
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
    return Rect::FromSize(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  }
  const RECT& r = info.rcWork;
  return Rect::FromSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open(EventQueue& events) {
  std::unique_ptr<HostWindow> window(new HostWindow(events));
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  window->thread_ = std::thread([&window = *window, &opened] { window.Run(opened); });
  if (!result.get()) {
    window->thread_.join();
    return nullptr;
  }
  return window;
}

HostWindow::~HostWindow() {
  if (window_ != nullptr) PostMessageW(window_, kDestroyMessage, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void HostWindow::Run(std::promise<bool>& opened) {
  const bool created = Create();
  opened.set_value(created);
  if (!created) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const std::lock_guard lock(picture_mutex_);
  if (memory_dc_ != nullptr) {
    SelectObject(memory_dc_, first_bitmap_);
    DeleteDC(memory_dc_);
  }
  if (dib_ != nullptr) DeleteObject(dib_);
  dib_ = nullptr;
  bits_ = nullptr;
}

bool HostWindow::Create() {
  BecomePerMonitorAware();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kClassName;
  // A class left registered by an earlier window of this process is reused.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  memory_dc_ = CreateCompatibleDC(nullptr);
  if (memory_dc_ == nullptr) return false;
  const Rect work = WorkAreaUnderPointer();
  // Made hidden on the chosen monitor first, so that it has that monitor's DPI
  // when its frame is measured.
  window_ = CreateWindowExW(kExStyle, kClassName, L"traffic-signal", kStyle, work.left, work.top,
                            ScreenWidth, ScreenHeight, nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    DeleteDC(memory_dc_);
    memory_dc_ = nullptr;
    return false;
  }
  dpi_ = DpiOf(window_);
  const WindowPlace place = PlaceWindow(work, Frame(dpi_));
  smallest_inside_ = SmallestInside(place.inside);
  SetWindowPos(window_, nullptr, place.outer.left, place.outer.top, place.outer.Width(),
               place.outer.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  if (dib_ == nullptr) {
    // The size did not change from the first one, so no WM_SIZE came.
    RECT inside;
    GetClientRect(window_, &inside);
    LayOut(inside.right, inside.bottom);
  }
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  return true;
}

FrameInsets HostWindow::Frame(UINT dpi) const {
  RECT rect{0, 0, 0, 0};
  AdjustForDpi(rect, kStyle, kExStyle, dpi);
  return {-rect.left, -rect.top, rect.right, rect.bottom};
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    auto* self = static_cast<HostWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ == nullptr) return DefWindowProcW(window, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT HostWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      events_.Push(CloseEvent{});
      return 0;
    case kDestroyMessage:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      LayOut(LOWORD(l), HIWORD(l));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      Paint();
      return 0;
    case WM_GETMINMAXINFO: {
      RECT rect{0, 0, smallest_inside_.width, smallest_inside_.height};
      AdjustForDpi(rect, kStyle, kExStyle, dpi_);
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      limits->ptMinTrackSize = {rect.right - rect.left, rect.bottom - rect.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: about the size Windows suggests for it,
      // in whole multiples of the screen with the frame at the new DPI.
      dpi_ = HIWORD(w);
      const auto* r = reinterpret_cast<const RECT*>(l);
      const WindowPlace place = RefitWindow(
          Rect::FromSize(r->left, r->top, r->right - r->left, r->bottom - r->top), Frame(dpi_));
      SetWindowPos(window_, nullptr, place.outer.left, place.outer.top, place.outer.Width(),
                   place.outer.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      OnKey(message, w, l);
      // Alt+F4 still closes the window; no other key reaches the window menu.
      if (message == WM_SYSKEYDOWN && w == VK_F4) return DefWindowProcW(window_, message, w, l);
      return 0;
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;  // Alt and F10 alone would open the window menu, Alt+letter beep
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void HostWindow::OnKey(UINT, WPARAM w, LPARAM l) {
  const auto virtual_key = static_cast<unsigned>(w);
  auto bits = static_cast<std::uint32_t>(l);
  if ((bits >> 16 & 0xFF) == 0) {
    // A key sent by a program may name no scan code; Windows knows the key's.
    const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC_EX);
    bits |= KeyMessageBits(static_cast<std::uint8_t>(scan & 0xFF), (scan & 0xFF00) == 0xE000);
  }
  const PhysicalKey key = PhysicalKeyOfMessage(virtual_key, bits);
  const char32_t character = TakeCharacter();
  // A key the PC keyboard lacks still types its character (a key of a layout of
  // more keys, or one a program sends with nothing but the character).
  if (key.scan == 0 && character == 0) return;
  events_.Push(KeyEvent{key, CurrentModifiers(), character});
}

// The character that TranslateMessage made of the key being handled, queued right
// behind it; 0 when it made none or one the US keyboard types too.
char32_t HostWindow::TakeCharacter() {
  MSG message;
  if (!PeekMessageW(&message, window_, WM_CHAR, WM_CHAR, PM_REMOVE)) return 0;
  const auto unit = static_cast<char32_t>(message.wParam & 0xFFFF);
  if (IsHighSurrogate(unit)) {
    if (!PeekMessageW(&message, window_, WM_CHAR, WM_CHAR, PM_REMOVE)) return 0;
    return CharacterOffUsKeyboard(
        Utf16Pair(static_cast<char16_t>(unit), static_cast<char16_t>(message.wParam & 0xFFFF)));
  }
  return CharacterOffUsKeyboard(unit);
}

// A new DIB section of the picture's size for an inside of `width` x `height`: the
// largest whole scale that fits, or a smaller one where memory for it is short.
void HostWindow::LayOut(int width, int height) {
  if (width <= 0 || height <= 0) return;  // minimised: keep what there is
  {
    const std::lock_guard lock(picture_mutex_);
    if (dib_ != nullptr) {
      SelectObject(memory_dc_, first_bitmap_);
      DeleteObject(dib_);
      dib_ = nullptr;
      bits_ = nullptr;
    }
    for (int scale = FitScreen(width, height).scale; scale >= 1 && dib_ == nullptr; --scale) {
      placement_ = FitScreen(width, height, scale);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = placement_.picture.Width();
      info.bmiHeader.biHeight = -placement_.picture.Height();  // rows top down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    }
    if (dib_ != nullptr) {
      const HGDIOBJ previous = SelectObject(memory_dc_, dib_);
      if (first_bitmap_ == nullptr) first_bitmap_ = previous;
      whole_wanted_ = true;
    } else {
      bits_ = nullptr;
    }
  }
  events_.Wake();
  InvalidateRect(window_, nullptr, FALSE);
}

void HostWindow::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  if (dc == nullptr) return;
  RECT inside;
  GetClientRect(window_, &inside);
  {
    const std::lock_guard lock(picture_mutex_);
    if (dib_ != nullptr) {
      const Rect& p = placement_.picture;
      BitBlt(dc, p.left, p.top, p.Width(), p.Height(), memory_dc_, 0, 0, SRCCOPY);
      ExcludeClipRect(dc, p.left, p.top, p.right + 1, p.bottom + 1);
    }
  }
  FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EndPaint(window_, &paint);
}

PixelTarget HostWindow::Target() const {
  if (bits_ == nullptr) return {};
  const Size size = placement_.picture.Extent();
  return {static_cast<std::byte*>(bits_), size.width * 4, 4, size};
}

void HostWindow::ShowPart(const Rect& in_picture) {
  if (in_picture.Empty()) return;
  Rect at;
  {
    const std::lock_guard lock(picture_mutex_);
    at = in_picture;
    at.left += placement_.picture.left;
    at.right += placement_.picture.left;
    at.top += placement_.picture.top;
    at.bottom += placement_.picture.top;
  }
  const RECT rect{at.left, at.top, at.right + 1, at.bottom + 1};
  InvalidateRect(window_, &rect, FALSE);
}

}  // namespace platform
