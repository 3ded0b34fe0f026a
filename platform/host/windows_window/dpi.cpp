// The DPI calls through GetProcAddress on user32, which is loaded already.
#include "platform/host/windows_window/dpi.h"

namespace platform {
namespace {

// Each DPI call is looked up by name once, on first use, and kept in a function-local static;
// where user32 does not export it the pointer is null, and the caller takes an older call or
// answers false.
template <class Function>
Function Look(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

using SetContext = BOOL(WINAPI*)(HANDLE);
using GetContext = HANDLE(WINAPI*)();
using AreEqual = BOOL(WINAPI*)(HANDLE, HANDLE);
using ForWindow = UINT(WINAPI*)(HWND);
using AdjustRect = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, as the headers define it.
HANDLE PerMonitorV2() {
  // A marker value, not a pointer to anything: it is only passed to Windows, never dereferenced or
  // closed.
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
}

}  // namespace

bool BecomePerMonitorAware() {
  static const auto set = Look<SetContext>("SetProcessDpiAwarenessContext");
  static const auto get = Look<GetContext>("GetThreadDpiAwarenessContext");
  static const auto equal = Look<AreEqual>("AreDpiAwarenessContextsEqual");
  if (set != nullptr) set(PerMonitorV2());  // fails harmlessly when the manifest set it
  // Asks for the context in force instead of trusting the result of set; contexts are compared by
  // the API because equal ones may differ as handle values.
  return get != nullptr && equal != nullptr && equal(get(), PerMonitorV2());
}

UINT DpiOf(HWND window) {
  static const auto for_window = Look<ForWindow>("GetDpiForWindow");
  if (for_window != nullptr) {
    const UINT dpi = for_window(window);
    // 0 means the call failed, so the device context is asked next.
    if (dpi != 0) return dpi;
  }
  const HDC dc = GetDC(window);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void AdjustForDpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust = Look<AdjustRect>("AdjustWindowRectExForDpi");
  // Missing or failing, it gives way to the older call, which takes no DPI. FALSE: the window has
  // no menu bar to make room for.
  if (adjust != nullptr && adjust(&rect, style, FALSE, ex_style, dpi)) return;
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
}

}  // namespace platform
