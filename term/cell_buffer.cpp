#include "term/cell_buffer.h"

#include <algorithm>

namespace term {

CellBuffer::CellBuffer(int width, int height) {
  reset(width, height);
}

void CellBuffer::reset(int width, int height, Cell fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

void CellBuffer::fill(Cell cell) {
  std::fill(cells_.begin(), cells_.end(), cell);
}

}  // namespace term
