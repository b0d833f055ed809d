#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "term/cell_buffer.h"
#include "term/utf8.h"

namespace testsupport {

// Row y of a cell buffer as UTF-8, trailing spaces kept, so that expected
// pictures read as text. Cells of code point 0 (the right half of a wide
// glyph in a pane capture) are skipped.
inline std::string rowText(const term::CellBuffer& cells, int y) {
  std::string text;
  for (const term::Cell& cell : cells.row(y)) {
    if (cell.ch != 0) {
      term::encodeUtf8(cell.ch, std::back_inserter(text));
    }
  }
  return text;
}

// Every row, top to bottom.
inline std::vector<std::string> screenText(const term::CellBuffer& cells) {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(cells.height()));
  for (int y = 0; y < cells.height(); ++y) {
    rows.push_back(rowText(cells, y));
  }
  return rows;
}

// Every row, each followed by a newline: for failure messages.
inline std::string gridText(const term::CellBuffer& cells) {
  std::string text;
  for (const std::string& row : screenText(cells)) {
    text += row;
    text += '\n';
  }
  return text;
}

// A buffer of '.' cells in colours no drawing uses, so that every cell a
// routine writes, spaces included, stands out.
inline constexpr char32_t kUntouched = U'.';
inline term::CellBuffer untouchedBuffer(int width, int height) {
  term::CellBuffer cells(width, height);
  cells.fill(term::Cell{kUntouched, 0, 0});
  return cells;
}

}  // namespace testsupport
