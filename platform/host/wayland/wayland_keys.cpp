// Linux evdev codes to the PC keyboard's scan codes, by the table of the PC keys.
#include "platform/host/wayland/wayland_keys.h"

#include <algorithm>

#include "platform/base/pc_keys.h"

namespace platform {
namespace {

// evdev codes of the keys that change the modifiers.
enum : std::uint32_t {
  kLeftCtrl = 29,
  kLeftShift = 42,
  kRightShift = 54,
  kLeftAlt = 56,
  kCapsLock = 58,
  kNumLock = 69,
  kRightCtrl = 97,
  kRightAlt = 100,
};

// The bit of a held modifier key, 0 for other keys.
unsigned HeldBit(std::uint32_t code) {
  switch (code) {
    case kLeftShift:
      return 1u << 0;
    case kRightShift:
      return 1u << 1;
    case kLeftCtrl:
      return 1u << 2;
    case kRightCtrl:
      return 1u << 3;
    case kLeftAlt:
      return 1u << 4;
    case kRightAlt:
      return 1u << 5;
    default:
      return 0;
  }
}

constexpr unsigned kShiftBits = 0b000011;
constexpr unsigned kCtrlBits = 0b001100;
constexpr unsigned kAltBits = 0b110000;

bool IsModifierOrLock(std::uint32_t code) {
  return HeldBit(code) != 0 || code == kCapsLock || code == kNumLock;
}

}  // namespace

PhysicalKey PhysicalKeyOfEvdev(std::uint32_t code) {
  // Built at compile time and indexed directly by code; the bounds check below gives codes of 128
  // and up an empty key.
  static constexpr auto kByEvdev = PcKeysBy<128>(&PcKey::evdev);
  return code < kByEvdev.size() ? kByEvdev[code] : PhysicalKey{};
}

void KeyboardModifiers::Press(std::uint32_t code) {
  held_ |= HeldBit(code);
  if (code == kCapsLock) caps_lock_ = !caps_lock_;
  if (code == kNumLock) num_lock_ = !num_lock_;
}

void KeyboardModifiers::Release(std::uint32_t code) {
  // Each side has its own bit, so with both Shifts down (0b11) releasing the left leaves 0b10 and
  // Shift still counts as held.
  held_ &= ~HeldBit(code);
}

Modifiers KeyboardModifiers::Current() const {
  return {(held_ & kShiftBits) != 0, (held_ & kCtrlBits) != 0, (held_ & kAltBits) != 0, caps_lock_,
          num_lock_};
}

void KeyRepeat::SetTiming(std::int32_t rate, std::int32_t delay_ms) {
  rate_ = std::max(rate, 0);
  delay_ = std::chrono::milliseconds{std::max(delay_ms, 0)};
  // A key is kept only while the rate is above zero, which TakeDue relies on when it divides by
  // the rate.
  if (rate_ == 0) key_.reset();
}

void KeyRepeat::Press(std::uint32_t code, TimePoint now) {
  // This must come before the scan check, since modifiers have scan 0 too and would otherwise stop
  // the repeat of a held letter.
  if (IsModifierOrLock(code)) return;
  if (rate_ == 0 || PhysicalKeyOfEvdev(code).scan == 0) {
    key_.reset();
    return;
  }
  key_ = code;
  next_ = now + delay_;
}

void KeyRepeat::Release(std::uint32_t code) {
  // Letting go of an earlier key leaves the repeat of the latest one running.
  if (key_ == code) key_.reset();
}

std::optional<TimePoint> KeyRepeat::Next() const {
  if (!key_) return std::nullopt;
  return next_;
}

std::optional<std::uint32_t> KeyRepeat::TakeDue(TimePoint now) {
  if (!key_ || now < next_) return std::nullopt;
  const auto interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds{1}) / rate_;
  next_ += interval;
  // At 25 a second the interval is 40 ms: a repeat due at 600 and taken at 610 puts the next at
  // 640, but taken at 700 it puts it at 740, so missed repeats don't arrive in a burst.
  if (next_ <= now) next_ = now + interval;
  return key_;
}

}  // namespace platform
