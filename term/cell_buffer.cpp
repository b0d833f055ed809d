#include "term/cell_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace term {
namespace {

// The terminal's size is the only source of a grid this large, so the
// message names it rather than the allocator's bare failure.
std::string tooLarge(int width, int height) {
  return "the terminal is too large: " + std::to_string(width) + "x" + std::to_string(height) +
         " cells";
}

}  // namespace

CellBuffer::CellBuffer(int width, int height) {
  reset(width, height);
}

void CellBuffer::reset(int width, int height, Cell fill) {
  const int new_width = std::max(width, 0);
  const int new_height = std::max(height, 0);
  try {
    cells_.assign(static_cast<std::size_t>(new_width) * static_cast<std::size_t>(new_height), fill);
  } catch (const std::exception&) {
    // bad_alloc, or length_error beyond what a vector can hold.
    throw std::runtime_error(tooLarge(new_width, new_height));
  }
  width_ = new_width;
  height_ = new_height;
}

// Every redraw starts here. A cell-by-cell loop stores one cell at a time;
// copying the filled part onto the rest lets memcpy's wide stores do it.
void CellBuffer::fill(Cell cell) {
  if (cells_.empty()) {
    return;
  }
  Cell* const first = cells_.data();
  const std::size_t count = cells_.size();
  first[0] = cell;
  for (std::size_t done = 1; done < count;) {
    const std::size_t step = std::min(done, count - done);
    std::memcpy(first + done, first, step * sizeof(Cell));
    done += step;
  }
}

}  // namespace term
