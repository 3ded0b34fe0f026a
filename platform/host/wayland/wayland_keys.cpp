// Linux evdev codes to the PC keyboard's scan codes. The evdev codes of the main
// block, the function keys and the keypad were numbered after set 1, so most codes
// below 89 are the scan code itself; the grey keys have codes of their own.
#include "platform/host/wayland/wayland_keys.h"

#include <algorithm>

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
  switch (code) {
    case kLeftCtrl:
    case kLeftShift:
    case kRightShift:
    case kLeftAlt:
    case kCapsLock:
    case kNumLock:
    case 84:  // no key
    case 85:  // Zenkaku/Hankaku
    case 86:  // the extra key left of Z on international keyboards
      return {};
    case 96:  // keypad Enter
      return {0x1C, true};
    case 98:  // keypad /
      return {0x35, true};
    case 102:  // Home
      return {0x47, true};
    case 103:  // Up
      return {0x48, true};
    case 104:  // Page Up
      return {0x49, true};
    case 105:  // Left
      return {0x4B, true};
    case 106:  // Right
      return {0x4D, true};
    case 107:  // End
      return {0x4F, true};
    case 108:  // Down
      return {0x50, true};
    case 109:  // Page Down
      return {0x51, true};
    case 110:  // Insert
      return {0x52, true};
    case 111:  // Delete
      return {0x53, true};
    case 119:  // Pause; with Ctrl, Break
      return {0x46, true};
    default:
      if (code >= 1 && code <= 88) return {static_cast<std::uint8_t>(code)};
      return {};
  }
}

void KeyboardModifiers::Press(std::uint32_t code) {
  held_ |= HeldBit(code);
  if (code == kCapsLock) caps_lock_ = !caps_lock_;
  if (code == kNumLock) num_lock_ = !num_lock_;
}

void KeyboardModifiers::Release(std::uint32_t code) {
  held_ &= ~HeldBit(code);
}

Modifiers KeyboardModifiers::Current() const {
  return {(held_ & kShiftBits) != 0, (held_ & kCtrlBits) != 0, (held_ & kAltBits) != 0, caps_lock_,
          num_lock_};
}

void KeyRepeat::SetTiming(std::int32_t rate, std::int32_t delay_ms) {
  rate_ = std::max(rate, 0);
  delay_ = std::chrono::milliseconds{std::max(delay_ms, 0)};
  if (rate_ == 0) key_.reset();
}

void KeyRepeat::Press(std::uint32_t code, TimePoint now) {
  if (IsModifierOrLock(code)) return;
  if (rate_ == 0 || PhysicalKeyOfEvdev(code).scan == 0) {
    key_.reset();
    return;
  }
  key_ = code;
  next_ = now + delay_;
}

void KeyRepeat::Release(std::uint32_t code) {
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
  if (next_ <= now) next_ = now + interval;
  return key_;
}

}  // namespace platform
