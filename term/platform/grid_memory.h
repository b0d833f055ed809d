#pragma once

#include <cstdint>

#include "term/cell_buffer.h"

namespace term {

// The most memory this process may ever have: its address-space or data
// limit, or the machine's memory. In 64 bits, since a 32-bit machine may
// have 4 GiB or more.
std::uint64_t memoryLimit();

// Resizes the grid to the terminal's size. An allocation that fails for a
// grid beyond memoryLimit() is the size's fault and throws GridTooLarge; one
// that fails for an ordinary size is memory running out and stays
// std::bad_alloc.
void resizeGrid(CellBuffer& grid, int width, int height);

}  // namespace term
