#pragma once

#include <cstdint>
#include <string_view>

#include "term/attr.h"
#include "term/cell_buffer.h"

// Drawing primitives on a cell buffer; they never read its cells. Runs are
// clipped to the grid, so no range is too large; single cells off the grid
// are dropped by the buffer.
namespace cellutil {

struct Point {
  std::int64_t x;
  std::int64_t y;
};

// Writes str on row y from column x, one cell per code point; a byte at
// which no well-formed UTF-8 sequence starts becomes one U+FFFD. Returns the
// column after the last cell (counting cells off the grid) and y.
Point DrawStringAtPoint(term::CellBuffer& cells, std::string_view str, std::int64_t x,
                        std::int64_t y, term::Attr fg, term::Attr bg);

// The number of cells DrawStringAtPoint takes for str.
std::int64_t CodePointCount(std::string_view str);

// Fills the rectangle with corners (x1, y1) and (x2, y2), both inclusive,
// column by column. An empty range writes nothing.
void FillWithChar(term::CellBuffer& cells, char32_t r, std::int64_t x1, std::int64_t y1,
                  std::int64_t x2, std::int64_t y2, term::Attr fg, term::Attr bg);

// Draws a box outline with light corners and edges and '|' sides. The
// corners are not sorted: each step runs as given, later steps overwriting
// earlier ones where they meet. The inside is left alone.
void DrawBorder(term::CellBuffer& cells, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                std::int64_t y2, term::Attr fg, term::Attr bg);

}  // namespace cellutil
