#include "term/cell_buffer.h"

#include <algorithm>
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

void CellBuffer::fill(Cell cell) {
  std::fill(cells_.begin(), cells_.end(), cell);
}

}  // namespace term
