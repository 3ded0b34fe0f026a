// The per-monitor DPI calls of Windows 10, looked up at run time so that the
// program still starts where they are missing (then the window is sized as at
// 96 DPI, which Windows scales on its own).
#pragma once

#include <windows.h>

namespace platform {

// Makes the process per-monitor DPI aware (the second version), as the
// executable's manifest already asks; true when it is, however that came.
bool BecomePerMonitorAware();
// The DPI of the monitor `window` stands on.
UINT DpiOf(HWND window);
// `rect` grown from the window's inside to the whole window at `dpi`.
void AdjustForDpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace platform
