#include "term/cell_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace term {
namespace {

static_assert(std::has_unique_object_representations_v<Cell>, "cells are compared with memcmp");

bool sameCells(std::span<const Cell> a, std::span<const Cell> b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// A cell-by-cell loop stores one cell at a time; copying the filled part
// onto the rest lets memcpy's wide stores do it.
void fillCells(std::span<Cell> cells, Cell cell) {
  if (cells.empty()) {
    return;
  }
  Cell* const first = cells.data();
  const std::size_t count = cells.size();
  first[0] = cell;
  for (std::size_t done = 1; done < count;) {
    const std::size_t step = std::min(done, count - done);
    std::memcpy(first + done, first, step * sizeof(Cell));
    done += step;
  }
}

}  // namespace

GridTooLarge::GridTooLarge(int width, int height)
    : std::runtime_error("the terminal is too large: " + std::to_string(width) + "x" +
                         std::to_string(height) + " cells") {}

CellBuffer::CellBuffer(int width, int height) {
  reset(width, height);
}

// The encoder copies a picture of the same size every frame it sends: rows
// filled alike on both sides need no copy.
CellBuffer& CellBuffer::operator=(const CellBuffer& other) {
  if (this == &other) {
    return *this;
  }
  if (width_ != other.width_ || height_ != other.height_) {
    CellBuffer copy(other);
    *this = std::move(copy);
    return *this;
  }
  const auto width = static_cast<std::size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    if (!(filled(y) && other.filled(y) && fill_ == other.fill_)) {
      const auto first = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width);
      std::copy_n(other.cells_.begin() + first, width, cells_.begin() + first);
    }
  }
  fill_ = other.fill_;
  drawn_ = other.drawn_;
  return *this;
}

void CellBuffer::reset(int width, int height, Cell fill) {
  const int new_width = std::max(width, 0);
  const int new_height = std::max(height, 0);
  // In 64 bits, where two ints cannot wrap: a 32-bit size_t would make a
  // 65536x65536 grid one of no cells.
  const std::uint64_t count =
      static_cast<std::uint64_t>(new_width) * static_cast<std::uint64_t>(new_height);
  std::vector<Cell> cells;
  if (count > cells.max_size()) {
    throw GridTooLarge(new_width, new_height);
  }
  cells.assign(static_cast<std::size_t>(count), fill);
  std::vector<RowState> drawn(static_cast<std::size_t>(new_height), RowState::kFilled);
  cells_ = std::move(cells);
  drawn_ = std::move(drawn);
  fill_ = fill;
  width_ = new_width;
  height_ = new_height;
}

// Every redraw starts here. Only the rows drawn on since the last fill need
// it, unless the fill changes: each is a copy of the first one filled. A
// grid drawn on nearly all over costs less in one pass.
void CellBuffer::fill(Cell cell) {
  constexpr std::ptrdiff_t kMostRowsNumerator = 3;
  constexpr std::ptrdiff_t kMostRowsDenominator = 4;
  const std::ptrdiff_t drawn_rows = std::count(drawn_.begin(), drawn_.end(), RowState::kDrawn);
  if (cell != fill_ || kMostRowsDenominator * drawn_rows > kMostRowsNumerator * height_) {
    fillCells(cells_, cell);
  } else {
    const auto width = static_cast<std::size_t>(width_);
    const Cell* source = nullptr;
    for (std::size_t y = 0; y < drawn_.size(); ++y) {
      if (drawn_[y] != RowState::kDrawn) {
        continue;
      }
      const std::span<Cell> row = std::span<Cell>(cells_).subspan(y * width, width);
      if (source == nullptr) {
        fillCells(row, cell);
        source = row.data();
      } else {
        std::memcpy(row.data(), source, row.size_bytes());
      }
    }
  }
  fill_ = cell;
  std::fill(drawn_.begin(), drawn_.end(), RowState::kFilled);
}

bool sameRow(const CellBuffer& a, const CellBuffer& b, int y) {
  if (a.filled(y) && b.filled(y) && a.fillCell() == b.fillCell()) {
    return true;
  }
  return sameCells(a.row(y), b.row(y));
}

// Rows drawn on in both lie side by side: a run of them is one comparison
// rather than one a row.
bool operator==(const CellBuffer& a, const CellBuffer& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_) {
    return false;
  }
  const auto width = static_cast<std::size_t>(a.width_);
  for (int y = 0; y < a.height_;) {
    int end = y;
    while (end < a.height_ && !a.filled(end) && !b.filled(end)) {
      ++end;
    }
    if (end == y) {
      if (!sameRow(a, b, y)) {
        return false;
      }
      ++y;
      continue;
    }
    const std::size_t first = static_cast<std::size_t>(y) * width;
    const std::size_t count = static_cast<std::size_t>(end - y) * width;
    if (!sameCells(std::span<const Cell>(a.cells_).subspan(first, count),
                   std::span<const Cell>(b.cells_).subspan(first, count))) {
      return false;
    }
    y = end;
  }
  return true;
}

}  // namespace term
