#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "term/attr.h"

namespace term {

inline constexpr char32_t kSpace = U' ';

struct Cell {
  char32_t ch = kSpace;
  Attr fg = kColorDefault;
  Attr bg = kColorDefault;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// A grid no memory could hold. The terminal's size is the only source of one,
// so the message names the size rather than the allocator's bare failure.
class GridTooLarge : public std::runtime_error {
 public:
  GridTooLarge(int width, int height);
};

// A grid of cells that drawing code writes into. Needs no terminal, so tests
// can draw into one directly.
//
// Every redraw starts with a fill, and on a large grid most rows are never
// drawn on after it. So the grid keeps which rows were drawn on since the
// last fill: the next fill writes only those again, and a reader may take a
// row that was not as a whole.
class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int width, int height);
  CellBuffer(const CellBuffer&) = default;
  CellBuffer(CellBuffer&&) noexcept = default;
  CellBuffer& operator=(const CellBuffer& other);
  CellBuffer& operator=(CellBuffer&&) noexcept = default;
  ~CellBuffer() = default;

  int width() const { return width_; }
  int height() const { return height_; }

  // Resizes to width x height; every cell becomes `fill`. More cells than a
  // vector can hold throw GridTooLarge, a failed allocation std::bad_alloc;
  // either way the buffer stays as it was.
  void reset(int width, int height, Cell fill = {});
  void fill(Cell cell);

  // Positions outside the grid are ignored.
  void setCell(std::int64_t x, std::int64_t y, char32_t ch, Attr fg, Attr bg) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
      return;
    }
    const auto row = static_cast<std::size_t>(y);
    cells_[row * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = Cell{ch, fg, bg};
    drawn_[row] = RowState::kDrawn;
  }

  // Precondition: 0 <= x < width, 0 <= y < height.
  const Cell& at(int x, int y) const {
    return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                  static_cast<std::size_t>(x)];
  }

  std::span<const Cell> cells() const { return cells_; }
  std::span<const Cell> row(int y) const {
    return std::span<const Cell>(cells_).subspan(
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
        static_cast<std::size_t>(width_));
  }

  // Whether row y holds fillCell() only, as nothing was drawn on it since
  // the last fill or reset. A row drawn on may hold it too.
  // Precondition: 0 <= y < height.
  bool filled(int y) const { return drawn_[static_cast<std::size_t>(y)] == RowState::kFilled; }
  const Cell& fillCell() const { return fill_; }

  friend bool operator==(const CellBuffer& a, const CellBuffer& b);

 private:
  // Not a character type, whose stores the compiler would have to assume
  // may change the grid's size in the middle of a drawing loop.
  enum class RowState : int { kFilled, kDrawn };

  int width_ = 0;
  int height_ = 0;
  Cell fill_;
  std::vector<Cell> cells_;
  std::vector<RowState> drawn_;  // one per row
};

// Whether row y holds the same cells in a and b, which have the same width.
bool sameRow(const CellBuffer& a, const CellBuffer& b, int y);

}  // namespace term
