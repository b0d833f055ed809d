#pragma once

#include <cstdint>
#include <span>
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

// A grid of cells that drawing code writes into. Needs no terminal, so tests
// can draw into one directly.
class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Resizes to width x height; every cell becomes `fill`. A grid too large
  // for memory throws std::runtime_error saying so, any other allocation
  // failure std::bad_alloc; the buffer stays as it was.
  void reset(int width, int height, Cell fill = {});
  void fill(Cell cell);

  // Positions outside the grid are ignored.
  void setCell(std::int64_t x, std::int64_t y, char32_t ch, Attr fg, Attr bg) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
      return;
    }
    cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x)] = Cell{ch, fg, bg};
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

  friend bool operator==(const CellBuffer&, const CellBuffer&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace term
