#pragma once

#include <string_view>

#include "term/cell_buffer.h"

namespace testsupport {

// Parses the output of `tmux capture-pane -p -e -N` into a grid of width x
// height cells. Colours come out in the encoder's terms: palette entry + 1,
// 0 for the default; bold is kAttrBold on the foreground. A direct (RGB)
// colour, which has no palette entry, reads as kColorMask. The cell after a
// wide glyph holds code point 0.
term::CellBuffer parsePaneCapture(std::string_view captured, int width, int height);

}  // namespace testsupport
