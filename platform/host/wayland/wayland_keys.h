// Wayland keyboard codes (Linux evdev) to the PC keyboard's scan codes, the
// modifiers kept from the modifier keys themselves, and the schedule of repeats of
// a held key. Pure: the caller feeds key events and the times they are seen.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/host.h"

namespace platform {

// The PC key for evdev code `code`; scan 0 for modifiers, locks and keys the PC
// keyboard lacks.
PhysicalKey PhysicalKeyOfEvdev(std::uint32_t code);

// Shift, Ctrl and Alt held (either side) and the Caps Lock and Num Lock states,
// followed key by key. Locks toggle on each press; the held keys are forgotten
// when the keyboard goes to another window, the locks are kept.
class KeyboardModifiers {
 public:
  void Press(std::uint32_t code);
  void Release(std::uint32_t code);
  // The keyboard left the window: nothing is held any more.
  void ReleaseAll() { held_ = 0; }
  Modifiers Current() const;

 private:
  unsigned held_ = 0;  // one bit per modifier key
  bool caps_lock_ = false;
  bool num_lock_ = false;
};

// Repeats of the key last pressed while it stays down: the first `delay` after
// the press, then `rate` a second. Modifier and lock keys do not repeat and do not
// stop the repeat of another key; keys the PC keyboard lacks stop it and do not
// repeat. A repeat that falls due while nobody asks is not made up for later: the
// schedule goes on from when it was taken.
class KeyRepeat {
 public:
  // Repeats a second and the delay before the first, in milliseconds, as the
  // compositor gives them; a rate of 0 turns repeating off.
  void SetTiming(std::int32_t rate, std::int32_t delay_ms);
  void Press(std::uint32_t code, TimePoint now);
  void Release(std::uint32_t code);
  void Stop() { key_.reset(); }
  // When the next repeat falls due; nothing when no key repeats.
  std::optional<TimePoint> Next() const;
  // The key of a repeat due at `now`, if one is; the schedule moves on.
  std::optional<std::uint32_t> TakeDue(TimePoint now);

 private:
  std::int32_t rate_ = 25;
  std::chrono::milliseconds delay_{600};
  std::optional<std::uint32_t> key_;
  TimePoint next_{};
};

}  // namespace platform
