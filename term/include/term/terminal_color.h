#pragma once

#include "term/attr.h"

namespace term {

// The colour a terminal in `mode` shows for a cell's fg or bg: its colour
// number without the flags, or the default where the mode has no such
// colour.
constexpr Attr terminalColor(Attr attr, OutputMode mode) {
  constexpr Attr kBasicColors = 8;
  const Attr color = attr & kColorMask;
  const Attr limit = mode == OutputMode::k256 ? kPaletteSize : kBasicColors;
  return color <= limit ? color : kColorDefault;
}

}  // namespace term
