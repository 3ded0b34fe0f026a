// The web host: the program in a browser page, built with Emscripten. The screen is
// the page's canvas (Module.canvas), drawn with putImageData, only the part that
// changed, in colours made here; the keys are the canvas's keydown events, as the PC
// keyboard's scan codes; the clock is performance.now(). The program's waits sleep
// with Asyncify and resume from the browser's own tasks (web_host.js). There are no
// signals and no close request: the page going away ends everything. The end of run
// tells the page the status, keeps the last picture and leaves nothing running.
// Without a canvas, Open says no and the mode is not available.
#include <emscripten.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "platform/host/host_makers.h"
#include "platform/host/web/web_files.h"

extern "C" {
int web_open(const std::uint8_t* screen);
void web_close();
void web_present(const std::uint32_t* pixels, int left, int top, int width, int height);
int web_take_key();
void web_sleep(double deadline);
void web_end(int status);
}

namespace platform {
namespace {

// The keystrokes' packing in web_host.js.
constexpr int kExtendedBit = 1 << 8;
constexpr int kModifierShift = 9;

KeyEvent UnpackKey(int packed) {
  const int m = packed >> kModifierShift;
  return {{static_cast<std::uint8_t>(packed & 0xFF), (packed & kExtendedBit) != 0},
          {(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0, (m & 16) != 0}};
}

// The clock, sleeps, messages and the end of run; no screen.
class WebSystemHost : public Host {
 public:
  void Arm() override {}
  bool Open(const Screen&, const Palette&) override { return false; }
  void Close() override {}
  void Invalidate(const Rect&) override {}

  FileContents ReadFile(const std::string& path, std::size_t limit) override {
    return ReadWebFile(path, limit);
  }
  // The page hands over the current directory's files alone.
  std::vector<std::string> ProgramFolders() override { return {}; }

  TimePoint Now() override {
    const std::chrono::duration<double, std::milli> now{emscripten_get_now()};
    return TimePoint{std::chrono::duration_cast<Clock::duration>(now)};
  }

  void Wait(TimePoint deadline, EventSink&) override {
    if (Now() < deadline) Sleep(deadline);
  }

  [[noreturn]] void EndProcess(int status, std::string_view message) override {
    std::fflush(nullptr);
    for (std::size_t written = 0; written < message.size();) {
      const ssize_t n = write(STDERR_FILENO, message.data() + written, message.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    web_end(status);
    std::_Exit(status);
  }

  // Nothing sends the page signals; the status is the one an uncaught signal gives.
  [[noreturn]] void EndProcessBySignal(int signal) override { EndProcess(128 + signal, {}); }

 protected:
  // Until `deadline`, or until a key is queued.
  static void Sleep(TimePoint deadline) {
    const double until =
        deadline == TimePoint::max()
            ? std::numeric_limits<double>::infinity()
            : std::chrono::duration<double, std::milli>(deadline.time_since_epoch()).count();
    web_sleep(until);
  }
};

class WebHost final : public WebSystemHost {
 public:
  ~WebHost() override { Close(); }

  bool Open(const Screen& screen, const Palette& palette) override {
    // The canvas's bytes are R, G, B, A in memory order.
    for (std::size_t i = 0; i < palette.size(); ++i) {
      colours_[i] = palette[i].r | palette[i].g << 8 | palette[i].b << 16 | 0xFFu << 24;
    }
    if (web_open(screen.pixels.data()) == 0) return false;
    screen_ = &screen;
    changed_ = WholeScreen;
    return true;
  }

  void Close() override {
    if (screen_ == nullptr) return;
    Present();
    web_close();
    screen_ = nullptr;
  }

  void Invalidate(const Rect& changed) override { changed_ = Union(changed_, changed); }

  void Wait(TimePoint deadline, EventSink& sink) override {
    Present();
    for (;;) {
      bool delivered = false;
      for (int packed = web_take_key(); packed >= 0; packed = web_take_key()) {
        sink.Deliver(UnpackKey(packed));
        delivered = true;
      }
      if (delivered || Now() >= deadline) return;
      Sleep(deadline);
    }
  }

 private:
  // The changed rectangle in the canvas's colours, drawn in one piece.
  void Present() {
    const Rect shown = Intersect(changed_, WholeScreen);
    changed_ = {};
    if (shown.Empty()) return;
    std::uint32_t* out = rgba_.data();
    for (int y = shown.top; y <= shown.bottom; ++y) {
      const std::uint8_t* row = screen_->Row(y);
      for (int x = shown.left; x <= shown.right; ++x) *out++ = colours_[row[x] & 15];
    }
    web_present(rgba_.data(), shown.left, shown.top, shown.Width(), shown.Height());
  }

  const Screen* screen_ = nullptr;
  Rect changed_;
  std::array<std::uint32_t, 16> colours_{};
  std::vector<std::uint32_t> rgba_ = std::vector<std::uint32_t>(ScreenWidth * ScreenHeight);
};

}  // namespace

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<WebSystemHost>();
}

std::unique_ptr<Host> MakeWebHost() {
  return std::make_unique<WebHost>();
}

}  // namespace platform
