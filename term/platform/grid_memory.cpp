/*
 * Sorts a failed grid allocation into one of two errors by weighing the requested cell count
 * against the smallest memory bound the system reports.
 */
#include "term/platform/grid_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>

namespace term {

std::uint64_t memoryLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell; the largest number then stands in, so the minimum
  // taken below is decided by the resource limits alone.
  std::uint64_t limit = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) *
                                                         static_cast<std::uint64_t>(page_size)
                                                   : std::numeric_limits<std::uint64_t>::max();
  for (const auto resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit current{};
    if (::getrlimit(resource, &current) == 0 && current.rlim_cur != RLIM_INFINITY) {
      limit = std::min(limit, static_cast<std::uint64_t>(current.rlim_cur));
    }
  }
  return limit;
}

void resizeGrid(CellBuffer& grid, int width, int height) {
  try {
    grid.reset(width, height);
  } catch (const std::bad_alloc&) {
    // Asked only once the allocation failed: a resize that works costs no
    // system call.
    const std::uint64_t cells = static_cast<std::uint64_t>(std::max(width, 0)) *
                                static_cast<std::uint64_t>(std::max(height, 0));
    // Dividing the limit, rather than multiplying the cells by their size, keeps this comparison
    // from overflowing 64 bits.
    if (cells <= memoryLimit() / sizeof(Cell)) {
      throw;
    }
    throw GridTooLarge(width, height);
  }
}

}  // namespace term
