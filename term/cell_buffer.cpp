#include "term/cell_buffer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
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

// More than the process may ever have: its address-space or data limit,
// or the machine's memory.
bool beyondMemory(std::size_t bytes) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  std::size_t available = pages > 0 && page_size > 0 ? static_cast<std::size_t>(pages) *
                                                           static_cast<std::size_t>(page_size)
                                                     : SIZE_MAX;
  for (const auto resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      available = std::min(available, static_cast<std::size_t>(limit.rlim_cur));
    }
  }
  return bytes > available;
}

}  // namespace

CellBuffer::CellBuffer(int width, int height) {
  reset(width, height);
}

void CellBuffer::reset(int width, int height, Cell fill) {
  const int new_width = std::max(width, 0);
  const int new_height = std::max(height, 0);
  const std::size_t count =
      static_cast<std::size_t>(new_width) * static_cast<std::size_t>(new_height);
  try {
    cells_.assign(count, fill);
  } catch (const std::length_error&) {
    throw std::runtime_error(tooLarge(new_width, new_height));
  } catch (const std::bad_alloc&) {
    // A grid of an ordinary size that fails is memory running out, which
    // the size must not be blamed for.
    if (!beyondMemory(count * sizeof(Cell))) {
      throw;
    }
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
