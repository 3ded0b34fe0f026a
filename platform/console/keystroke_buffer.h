// The keyboard buffer: 15 keystrokes, first in first out; a keystroke that arrives
// when it is full is dropped, as the keyboard service drops it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/console/keystroke.h"

namespace platform {

class KeystrokeBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  // False when the buffer was full and the keystroke was dropped.
  bool Push(Keystroke k) {
    if (count_ == kCapacity) return false;
    slots_[(head_ + count_) % kCapacity] = k;
    ++count_;
    return true;
  }
  std::optional<Keystroke> Pop() {
    if (count_ == 0) return std::nullopt;
    const Keystroke k = slots_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return k;
  }
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<Keystroke, kCapacity> slots_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace platform
