// The window on a thread of its own: created there, its messages pumped there, so
// that the modal loop Windows runs while the user moves or resizes it never holds
// up the program's thread. It keeps the picture in a 32-bit DIB section of the
// picture's size, which the program's thread draws into through WithPicture and
// the window's thread copies to the screen with BitBlt, black around it. Keys and
// close requests go to the event queue.
#pragma once

#include <windows.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/rect.h"
#include "platform/host/desktop/scale_pixels.h"
#include "platform/host/windows_window/event_queue.h"
#include "platform/host/windows_window/window_layout.h"

namespace platform {

// The picture's pixels as the program's thread may draw into them.
struct PictureAccess {
  PixelTarget target;  // the DIB section, the picture's size; no pixels: none yet
  int scale = 1;
  bool whole_wanted = false;  // the pixels are new: draw the whole screen
};

class HostWindow {
 public:
  // Opens the window on its thread; nothing when no window can be shown here.
  static std::unique_ptr<HostWindow> Open(EventQueue& events);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Runs `draw` on the picture's pixels, which the window does not copy or replace
  // meanwhile; then has the part of the picture that `draw` returns shown.
  template <class Draw>
  void WithPicture(Draw&& draw) {
    Rect shown;
    {
      const std::lock_guard lock(picture_mutex_);
      PictureAccess access{Target(), placement_.scale, whole_wanted_};
      shown = draw(access);
      whole_wanted_ = access.whole_wanted;
    }
    ShowPart(shown);
  }

 private:
  explicit HostWindow(EventQueue& events) : events_(events) {}
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void Run(std::promise<bool>& opened);
  bool Create();
  FrameInsets Frame(UINT dpi) const;
  void LayOut(int width, int height);
  void Paint();
  void OnKey(UINT message, WPARAM w, LPARAM l);
  char32_t TakeCharacter();
  PixelTarget Target() const;
  void ShowPart(const Rect& in_picture);

  EventQueue& events_;
  std::thread thread_;
  HWND window_ = nullptr;
  HDC memory_dc_ = nullptr;
  HGDIOBJ first_bitmap_ = nullptr;
  Size smallest_inside_{ScreenWidth, ScreenHeight};
  UINT dpi_ = 96;

  // Shared with the program's thread.
  mutable std::mutex picture_mutex_;
  HBITMAP dib_ = nullptr;
  void* bits_ = nullptr;
  Placement placement_;  // where the picture stands in the window's inside
  bool whole_wanted_ = false;
};

}  // namespace platform
