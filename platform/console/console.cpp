// The console library: the keyboard buffer fed by the host's events, the pending
// half of an extended key, the break flag, the delay, and the end of run.
#include "platform/console.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <variant>

#include "platform/console/console_state.h"
#include "platform/console/keystroke_buffer.h"
#include "platform/host/host.h"

namespace platform {
namespace {

class Console final : public EventSink {
 public:
  KeystrokeBuffer buffer;
  std::optional<std::uint8_t> pending_scan;
  bool break_noted = false;
  bool close_requested = false;
  int signal = 0;

  // The buffer is the only place a key can wait; one that the program has not
  // yet taken is enough.
  bool WantsKeys() const override { return buffer.Empty() && !pending_scan; }

  void Deliver(const HostEvent& event) override {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
      const Translation t = TranslateKey(*key);
      if (t.kind == Translation::Kind::kKeystroke) buffer.Push(t.keystroke);
      if (t.kind == Translation::Kind::kBreak) {
        // The break trap only notes the break; the keyboard service queues 0/0 so
        // that the next key test sees it.
        break_noted = true;
        buffer.Push({0, 0});
      }
    } else if (std::holds_alternative<CloseEvent>(event)) {
      close_requested = true;
    } else if (const auto* s = std::get_if<SignalEvent>(&event)) {
      if (signal == 0) signal = s->signal;
    }
  }
};

Console& TheConsole() {
  static Console console;
  return console;
}

// Closing the screen and the signals end the run wherever it waits.
void ActOnEndRequests(const Console& console) {
  if (console.signal == SIGINT) EndRun(255, "^C\n");
  if (console.signal != 0) ActiveHost().EndProcessBySignal(console.signal);
  if (console.close_requested) EndRun(0);
}

void WaitUntil(TimePoint deadline) {
  Console& console = TheConsole();
  ActiveHost().Wait(deadline, console);
  ActOnEndRequests(console);
}

void BreakCheck() {
  Console& console = TheConsole();
  if (!console.break_noted) return;
  console.break_noted = false;
  console.buffer.Clear();
  EndRun(255, "^C\n");
}

}  // namespace

void ResetConsole() {
  TheConsole() = Console{};
}

}  // namespace platform

using platform::ActiveHost;
using platform::TheConsole;

void StartRun() {
  platform::ResetConsole();
  ActiveHost().Arm();
}

bool KeyPressed() {
  platform::WaitUntil(ActiveHost().Now());
  const auto& console = TheConsole();
  return console.pending_scan.has_value() || !console.buffer.Empty();
}

char ReadKey() {
  auto& console = TheConsole();
  char character;
  if (console.pending_scan) {
    character = static_cast<char>(*console.pending_scan);
    console.pending_scan.reset();
  } else {
    while (console.buffer.Empty()) platform::WaitUntil(platform::TimePoint::max());
    const platform::Keystroke k = *console.buffer.Pop();
    if (k.character == 0 && k.scan == 0) {
      character = 3;
    } else {
      if (k.character == 0) console.pending_scan = k.scan;
      character = static_cast<char>(k.character);
    }
  }
  platform::BreakCheck();
  return character;
}

void Delay(std::uint16_t ms) {
  if (ms == 0) return;
  const platform::TimePoint deadline = ActiveHost().Now() + std::chrono::milliseconds{ms};
  while (ActiveHost().Now() < deadline) platform::WaitUntil(deadline);
}

void EndRun(int status, std::string_view message) {
  ActiveHost().EndProcess(status, message);
  std::abort();  // a host's end of process never returns
}
