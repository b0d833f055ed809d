#pragma once

#include "src/style.h"
#include "term/attr.h"
#include "term/cell_buffer.h"

namespace testsupport {

// A buffer as the redraw's clear leaves it before a screen draws.
inline term::CellBuffer blankScreen(int width, int height) {
  term::CellBuffer cells(width, height);
  cells.fill(term::Cell{U' ', term::kColorDefault, vornsim::defaultStyle().default_bg});
  return cells;
}

}  // namespace testsupport
