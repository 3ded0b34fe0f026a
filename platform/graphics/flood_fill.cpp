// FloodFill: a scanline boundary fill. A bitmap records which pixels belong to the
// region, so the fill never depends on the colours it paints: pixels already in the
// fill colour are taken like any others and every fill terminates.
//
// The region is cut into runs: maximal stretches of a row between border pixels
// (or the clip's edges). A run is taken whole or not at all, so one bit of the
// bitmap tells whether a whole run is taken, and a run's ends are found by
// searching the row for the border colour a word at a time. Each taken run is
// painted at once and pushed; popping it looks at the rows above and below, except
// for the stretch of the run it came from, which is taken already. The stack holds
// at most one span per run of the picture: bounded by the screen's size.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/graphics/raster.h"

namespace platform {
namespace {

constexpr int kWordsPerRow = ScreenWidth / 64;
static_assert(ScreenWidth % 64 == 0, "each row of the bitmap is whole words");
constexpr std::uint64_t kAllBytes = 0x0101010101010101;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

std::uint64_t Load(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit.
std::uint64_t BytesEqual(std::uint64_t word, std::uint8_t byte) {
  const std::uint64_t m = word ^ (kAllBytes * byte);
  return ~(((m & kLow7) + kLow7) | m | kLow7);
}

// Where in a word of 8 pixels the first (lowest-addressed) and last marked byte is.
int FirstMarked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
  return std::countl_zero(marks) / 8;
}
int LastMarked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little)
    return (63 - std::countl_zero(marks)) / 8;
  return 7 - std::countr_zero(marks) / 8;
}

// The first x in [from, end) with row[x] == byte, or end.
int FindForward(const std::uint8_t* row, int from, int end, std::uint8_t byte) {
  if (from >= end) return end;
  const void* found = std::memchr(row + from, byte, static_cast<std::size_t>(end - from));
  return found == nullptr ? end : static_cast<int>(static_cast<const std::uint8_t*>(found) - row);
}

// The first x in [from, end) with row[x] != byte, or end.
int SkipForward(const std::uint8_t* row, int from, int end, std::uint8_t byte) {
  int x = from;
  for (; x + 8 <= end; x += 8) {
    const std::uint64_t differ = ~BytesEqual(Load(row + x), byte) & ~kLow7;
    if (differ != 0) return x + FirstMarked(differ);
  }
  for (; x < end; ++x) {
    if (row[x] != byte) return x;
  }
  return end;
}

// The last x in [stop, from) with row[x] == byte, or stop - 1.
[[gnu::always_inline]] inline int FindBackward(const std::uint8_t* row, int from, int stop,
                                               std::uint8_t byte) {
  int x = from;
  for (; x - 8 >= stop; x -= 8) {
    const std::uint64_t equal = BytesEqual(Load(row + x - 8), byte);
    if (equal != 0) return x - 8 + LastMarked(equal);
  }
  while (x > stop) {
    if (row[--x] == byte) return x;
  }
  return stop - 1;
}

bool Taken(const std::uint64_t* bits, int x) {
  return (bits[x >> 6] >> (x & 63)) & 1;
}

// Sets the bits of [left, right]. The middle words are or-ed rather than stored, so
// that this stays a short inline loop over the few words a run covers.
void SetBits(std::uint64_t* bits, int left, int right) {
  const int first = left >> 6;
  const int last = right >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (left & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (right & 63));
  if (first == last) {
    bits[first] |= head & tail;
    return;
  }
  bits[first] |= head;
  for (int w = first + 1; w < last; ++w) bits[w] |= ~std::uint64_t{0};
  bits[last] |= tail;
}

// The first x in [from, end) whose bit is clear, or end.
int SkipTaken(const std::uint64_t* bits, int from, int end) {
  int w = from >> 6;
  std::uint64_t clear = ~bits[w] & (~std::uint64_t{0} << (from & 63));
  while (clear == 0) {
    if (++w * 64 >= end) return end;
    clear = ~bits[w];
  }
  return std::min(end, w * 64 + std::countr_zero(clear));
}

// One fill's work: the picture, its limits and what has been taken so far.
class Region {
 public:
  Region(Screen& screen, const Rect& clip, std::uint8_t border, const FillStyle& fill,
         std::vector<std::uint64_t>& visited, std::vector<FloodFiller::Span>& stack)
      : screen_(screen),
        clip_(clip),
        border_(border),
        fill_(fill),
        solid_(fill.Solid()),
        visited_(visited),
        stack_(stack) {}

  // Clears the bits this fill set, so that the next fill finds the bitmap clear,
  // however this one ended.
  ~Region() {
    if (bottom_ < top_) return;
    const int first = left_ >> 6;
    const int words = (right_ >> 6) - first + 1;
    if (words == kWordsPerRow) {
      // Whole rows of the bitmap lie one after another.
      std::memset(Bits(top_), 0, sizeof(std::uint64_t) * kWordsPerRow * (bottom_ - top_ + 1));
      return;
    }
    for (int y = top_; y <= bottom_; ++y)
      std::memset(Bits(y) + first, 0, sizeof(std::uint64_t) * words);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  Rect Fill(int x, int y) {
    const std::uint8_t* row = screen_.Row(y);
    TakeRun(FindBackward(row, x, clip_.left, border_) + 1,
            FindForward(row, x + 1, clip_.right + 1, border_) - 1, y, 0, 0, -1);
    while (!stack_.empty()) {
      const FloodFiller::Span span = stack_.back();
      stack_.pop_back();
      for (const int dy : {-1, 1}) {
        const int ny = span.y + dy;
        if (ny < clip_.top || ny > clip_.bottom) continue;
        int skip_left = span.right + 1;
        int skip_right = span.right;
        if (span.dy != 0 && dy == -span.dy) {
          // In the row it came from, the parent run is taken already.
          if (span.left >= span.parent_left && span.right <= span.parent_right) continue;
          skip_left = span.parent_left;
          skip_right = span.parent_right;
        }
        Scan(ny, span, dy, skip_left, skip_right);
      }
    }
    return {left_, top_, right_, bottom_};
  }

 private:
  std::uint64_t* Bits(int y) { return visited_.data() + y * kWordsPerRow; }

  [[gnu::always_inline]] void TakeRun(int left, int right, int y, int dy, int parent_left,
                                      int parent_right) {
    SetBits(Bits(y), left, right);
    std::uint8_t* row = screen_.Row(y);
    if (solid_) {
      std::memset(row + left, fill_.colour, static_cast<std::size_t>(right - left + 1));
    } else {
      FillRow(row, left, right, y, fill_);
    }
    left_ = std::min(left_, left);
    right_ = std::max(right_, right);
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
    stack_.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(right),
                      static_cast<std::int16_t>(y), static_cast<std::int16_t>(dy),
                      static_cast<std::int16_t>(parent_left),
                      static_cast<std::int16_t>(parent_right)});
  }

  // Takes every run of row `y` that meets the span and is not taken yet, passing
  // over [skip_left, skip_right]. A run that starts past the span's left end has a
  // border pixel just left of it, so only one at that end can reach further left.
  [[gnu::always_inline]] void Scan(int y, const FloodFiller::Span& span, int dy, int skip_left,
                                   int skip_right) {
    const std::uint8_t* row = screen_.Row(y);
    const std::uint64_t* bits = Bits(y);
    const int to = span.right;
    int x = span.left;
    while (x <= to) {
      if (x >= skip_left && x <= skip_right) {
        x = skip_right + 1;
      } else if (row[x] == border_) {
        x = SkipForward(row, x + 1, to + 1, border_);
      } else if (Taken(bits, x)) {
        x = SkipTaken(bits, x + 1, to + 1);
      } else {
        const int left = x == span.left ? FindBackward(row, x, clip_.left, border_) + 1 : x;
        const int right = FindForward(row, x + 1, clip_.right + 1, border_) - 1;
        TakeRun(left, right, y, dy, span.left, span.right);
        x = right + 2;
      }
    }
  }

  Screen& screen_;
  const Rect clip_;
  const std::uint8_t border_;
  const FillStyle& fill_;
  const bool solid_;
  std::vector<std::uint64_t>& visited_;
  std::vector<FloodFiller::Span>& stack_;
  // What the fill has taken (and painted) so far.
  int left_ = ScreenWidth;
  int top_ = ScreenHeight;
  int right_ = -1;
  int bottom_ = -1;
};

}  // namespace

Rect FloodFiller::Fill(Screen& screen, const Rect& clip_in, int x, int y, std::uint8_t border,
                       const FillStyle& fill) {
  const Rect clip = Intersect(clip_in, WholeScreen);
  if (!clip.Contains(x, y) || screen.At(x, y) == border) return {};
  if (visited_.empty()) visited_.assign(static_cast<std::size_t>(kWordsPerRow) * ScreenHeight, 0);
  stack_.clear();
  return Region(screen, clip, border, fill, visited_, stack_).Fill(x, y);
}

}  // namespace platform
