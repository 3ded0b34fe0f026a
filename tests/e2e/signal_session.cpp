/*
 * Runs the program in a display of its own and reads its lamps from the pixels of its window.
 * Construction brings up the display, the caller's preparations, the program and the X client in
 * that order, then returns once the housing has been drawn, so later calls have a picture to read.
 * Lamp queries go through Lamps, which asks for the window's size each time and so keeps working
 * after a resize. The waiting methods poll the lamp's name and compare it with an earlier one,
 * while keys are typed by a separate xdotool process.
 */
#include "tests/e2e/signal_session.h"

#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// How often the lamps are looked at: far finer than the 800 ms steps.
constexpr auto kSampleInterval = 5ms;
// Starting a display server and the program on a loaded machine can be slow.
constexpr auto kStartTimeout = 30s;

}  // namespace

std::filesystem::path ProgramPath() {
  return TRAFFIC_SIGNAL_PROGRAM;
}

std::filesystem::path ProgramDirectory() {
  return ProgramPath().parent_path();
}

ChildOptions ProgramOptions(const std::filesystem::path& directory,
                            const std::optional<std::string>& display) {
  ChildOptions options;
  options.argv = {ProgramPath().string()};
  options.directory = directory;
  // An entry without a value unsets the variable: a Wayland display or SDL driver inherited from
  // the tester's desktop would otherwise draw the program away from the virtual display.
  options.environment = {
      {"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
  return options;
}

SignalSession::SignalSession(int screen_width, int screen_height)
    : SignalSession([&] {
        XSetup setup;
        setup.width = screen_width;
        setup.height = screen_height;
        return setup;
      }()) {}

// The members start in the order of their declaration and go in reverse, so the program ends
// before the prepared helpers and the display do. The preparations get the bare display name; the
// program and the client get it with the screen added, as ":5" and ".1" give ":5.1".
SignalSession::SignalSession(const XSetup& setup)
    : display_(setup.width, setup.height, setup.depth, setup.more),
      kept_(setup.prepare ? setup.prepare(display_.Name()) : std::vector<std::shared_ptr<void>>{}),
      program_(ProgramOptions(ProgramDirectory(), display_.Name() + setup.screen)),
      x_(display_.Name() + setup.screen) {
  // One deadline covers both loops: the 30 s are for the window and its first picture together.
  const auto deadline = SteadyClock::now() + kStartTimeout;
  std::optional<WindowId> window;
  while (!window) {
    // A program that ends without a window says why on standard error.
    if (!program_.Running() || SteadyClock::now() > deadline) {
      const std::optional<ExitStatus> end = program_.WaitFor(0ms);
      throw std::runtime_error("no window appeared (" +
                               (end ? Describe(*end) : std::string("still running")) +
                               "); standard error:\n" + program_.StandardError());
    }
    // The short wait paces the loop and lets it notice soon that the program has ended.
    window = x_.WaitForWindowOf(program_.Pid(), 100ms);
  }
  window_ = *window;
  // The window is mapped before its first picture is shown.
  for (;;) {
    const std::optional<WindowSize> size = x_.SizeOf(window_);
    if (size) {
      const Placement at = ExpectedPlacement(size->width, size->height);
      const auto pixel = x_.Capture(window_, at.X(kHousingLeft), at.Y(kHousingTop), 1, 1);
      // Black until the first picture; any other colour (the nearest that the
      // display has for dark grey, on some) is the housing.
      if (pixel && pixel->At(0, 0) != kBlack) return;
    }
    if (SteadyClock::now() > deadline) throw std::runtime_error("the housing never showed");
    std::this_thread::sleep_for(kSampleInterval);
  }
}

std::optional<RgbImage> SignalSession::CaptureScreen(Faults& faults) {
  const std::optional<RgbImage> window = x_.Capture(window_);
  if (!window) return std::nullopt;
  return RecoverScreen(*window, faults);
}

std::optional<std::array<std::uint32_t, 3>> SignalSession::Lamps() {
  const std::optional<WindowSize> size = x_.SizeOf(window_);
  if (!size) return std::nullopt;
  const Placement at = ExpectedPlacement(size->width, size->height);
  // One column through the three centres, in one request.
  const int top = at.Y(kLamps[0].y);
  // Both ends count: centres at rows 100 and 300 need 201 rows, and the last one is then row 200
  // of the capture.
  const int height = at.Y(kLamps[2].y) - top + 1;
  const std::optional<RgbImage> column = x_.Capture(window_, at.X(kLamps[0].x), top, 1, height);
  if (!column) return std::nullopt;
  std::array<std::uint32_t, 3> centres{};
  for (std::size_t i = 0; i < 3; ++i) centres[i] = column->At(0, at.Y(kLamps[i].y) - top);
  return centres;
}

std::string SignalSession::LitLamp() {
  const auto lamps = Lamps();
  return lamps ? LitLampName(*lamps) : "gone";
}

std::string SignalSession::DescribeLamps() {
  const auto lamps = Lamps();
  if (!lamps) return "no window";
  return "centres " + Hex((*lamps)[0]) + " " + Hex((*lamps)[1]) + " " + Hex((*lamps)[2]);
}

// The comparison is with the lamps at the call, so a change before it goes unnoticed. A vanished
// window counts as a change, to "gone".
std::optional<LampChange> SignalSession::WaitForChange(std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  const std::string before = LitLamp();
  while (SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(kSampleInterval);
    const std::string now = LitLamp();
    if (now != before) return LampChange{now, SteadyClock::now()};
  }
  return std::nullopt;
}

bool SignalSession::WaitForLamp(const std::string& lamp, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (LitLamp() != lamp) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(kSampleInterval);
  }
  return true;
}

void SignalSession::PressKeys(const std::string& keys) {
  x_.Focus(window_);
  ChildOptions options;
  options.argv = {"xdotool", "key", "--delay", "0", keys};
  options.directory = "/";
  options.environment = {{"DISPLAY", display_.Name()}};
  ChildProcess xdotool(options);
  const std::optional<ExitStatus> status = xdotool.WaitFor(20s);
  // No end within 20 s, an end by a signal and a non-zero status all count as failure.
  if (!status || !status->exited || status->code != 0) {
    throw std::runtime_error("xdotool key " + keys +
                             " failed (is xdotool installed?): " + xdotool.StandardError());
  }
}

WatchedEnd SignalSession::WatchUntilEnd(std::chrono::milliseconds timeout) {
  WatchedEnd end;
  const auto deadline = SteadyClock::now() + timeout;
  std::string last = LitLamp();
  while (SteadyClock::now() < deadline) {
    end.status = program_.WaitFor(0ms);
    if (end.status) return end;
    const std::string now = LitLamp();
    // A vanished window is no lamp change, but it does become the last name seen.
    if (now != last && now != "gone") end.changes.push_back({now, SteadyClock::now()});
    last = now;
    std::this_thread::sleep_for(kSampleInterval);
  }
  // Catches an end that fell into the last sleep.
  end.status = program_.WaitFor(0ms);
  return end;
}

}  // namespace e2e
