// What it took to bring a terminal from one picture to another, kept for the few
// pictures that a run shows again and again (the lamps' cycle has three), so that
// a change to a picture shown before costs a hash of the screen rather than a
// rendering. Pictures are known by a 64-bit hash of their pixels. Pure: the
// terminal host renders on a miss and clears the memo when its layout changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/screen.h"
#include "platform/host/terminal/terminal_images.h"
#include "platform/host/terminal/terminal_picture.h"

namespace platform {

class FrameMemo {
 public:
  using Key = std::uint64_t;
  using Cells = std::vector<PictureCell>;

  // What a step sends: its bytes, or a kitty tile, which is placed anew each
  // time above the images the terminal then holds.
  struct Step {
    std::string bytes{};
    KittyTile tile{};
  };

  // FNV-1a over the pixels, eight at a time.
  static Key KeyOf(const Screen& screen) {
    static_assert(sizeof(Screen{}.pixels) % 8 == 0);
    Key hash = 0xCBF29CE484222325u;
    const std::uint8_t* p = screen.pixels.data();
    for (std::size_t i = 0; i < screen.pixels.size(); i += 8) {
      Key word = 0;
      for (std::size_t k = 0; k < 8; ++k) word |= static_cast<Key>(p[i + k]) << (8 * k);
      hash = (hash ^ word) * 0x100000001B3u;
    }
    return hash ^ (hash >> 29);
  }

  // The step kept from picture `from` to picture `to`, or null.
  const Step* StepBetween(Key from, Key to) const {
    for (const StepEntry& entry : steps_) {
      if (entry.from == from && entry.to == to) return &entry.step;
    }
    return nullptr;
  }

  void KeepStep(Key from, Key to, Step step) {
    Keep(steps_, kSteps, StepEntry{from, to, std::move(step)});
  }

  // What was rendered for picture `key`, or null.
  const Cells* Rendered(Key key) const {
    for (const RenderedEntry& entry : rendered_) {
      if (entry.key == key) return &entry.cells;
    }
    return nullptr;
  }

  void KeepRendered(Key key, Cells cells) {
    Keep(rendered_, kRendered, RenderedEntry{key, std::move(cells)});
  }

  void Clear() {
    steps_.clear();
    rendered_.clear();
  }

 private:
  // Enough for a cycle of a few pictures both ways; the oldest goes first.
  static constexpr std::size_t kSteps = 8;
  static constexpr std::size_t kRendered = 4;

  struct StepEntry {
    Key from = 0;
    Key to = 0;
    Step step;
  };
  struct RenderedEntry {
    Key key = 0;
    Cells cells;
  };

  template <typename Entry>
  static void Keep(std::vector<Entry>& entries, std::size_t most, Entry entry) {
    if (entries.size() >= most) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
  }

  std::vector<StepEntry> steps_;
  std::vector<RenderedEntry> rendered_;
};

}  // namespace platform
