#include "platform/host/terminal/terminal_cell_size.h"

#include "platform/host/terminal/terminal_picture.h"

namespace platform {
namespace {

bool SensibleCell(Size cell) {
  return cell.width > 0 && cell.height > 0 && cell.width <= kLargestCell.width &&
         cell.height <= kLargestCell.height;
}

// `pixels` over `columns` x `rows` cells: a cell's size when each cell has at
// least a pixel (fewer pixels than cells make none) and none is larger than any
// terminal's; else 0 x 0.
Size CellOver(Size pixels, int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  const Size cell{pixels.width / columns, pixels.height / rows};
  return SensibleCell(cell) ? cell : Size{};
}

}  // namespace

TerminalCellSize::Verdict TerminalCellSize::Update(const WindowSize& window,
                                                   const SizeAnswers& answers) {
  const Size pixels{window.x_pixels, window.y_pixels};
  const bool cells_changed =
      seen_ && (window.columns != last_.columns || window.rows != last_.rows);
  if (cells_changed && pixels == Size{last_.x_pixels, last_.y_pixels}) {
    distrusted_ = pixels;
  } else if (pixels != distrusted_) {
    distrusted_ = {};
  }
  seen_ = true;
  last_ = window;

  const Size by_kernel =
      pixels == distrusted_ ? Size{} : CellOver(pixels, window.columns, window.rows);
  if (by_kernel.width > 0) {
    cell_ = by_kernel;
    return {cell_, false};
  }
  // Answers are taken when they come: the cell's own size where it is sensible,
  // else the text area's over the cells it has now.
  if (answers != answers_) {
    answers_ = answers;
    const Size by_text = CellOver(answers.text, window.columns, window.rows);
    if (SensibleCell(answers.cell)) {
      cell_ = answers.cell;
    } else if (by_text.width > 0) {
      cell_ = by_text;
    }
  }
  const bool ask = !asked_ || window != asked_for_;
  asked_ = true;
  asked_for_ = window;
  return {cell_, ask};
}

}  // namespace platform
