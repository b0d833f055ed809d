#pragma once

#include <cstdint>
#include <string_view>

#include "term/attr.h"
#include "term/cell_buffer.h"

namespace testsupport {

inline constexpr term::Attr kMainScreenBackground = term::kColorBlack;
// The top left corner of a box, in UTF-8: once it shows, a frame has come.
inline constexpr std::string_view kBoxCorner = "\u250C";

// The program's main screen: two rows of four 17x17 box outlines on an
// 18-cell pitch, white on black, cut at the grid's edges, drawn over what
// `cells` holds. Header-only so that the benchmarks can draw it without
// linking the test libraries.
inline void drawMainScreenPicture(term::CellBuffer& cells) {
  constexpr int kRows = 2;
  constexpr int kColumns = 4;
  constexpr int kPitch = 18;
  constexpr int kSide = 16;  // corner to corner
  constexpr term::Attr kFg = term::kColorWhite;
  constexpr term::Attr kBg = kMainScreenBackground;
  for (std::int64_t i = 0; i < kRows; ++i) {
    for (std::int64_t j = 0; j < kColumns; ++j) {
      const std::int64_t x1 = kPitch * j;
      const std::int64_t y1 = kPitch * i;
      const std::int64_t x2 = x1 + kSide;
      const std::int64_t y2 = y1 + kSide;
      for (std::int64_t x = x1 + 1; x < x2; ++x) {
        cells.setCell(x, y1, U'\u2500', kFg, kBg);
        cells.setCell(x, y2, U'\u2500', kFg, kBg);
      }
      for (std::int64_t y = y1 + 1; y < y2; ++y) {
        cells.setCell(x1, y, U'|', kFg, kBg);
        cells.setCell(x2, y, U'|', kFg, kBg);
      }
      cells.setCell(x1, y1, U'\u250C', kFg, kBg);
      cells.setCell(x2, y1, U'\u2510', kFg, kBg);
      cells.setCell(x1, y2, U'\u2514', kFg, kBg);
      cells.setCell(x2, y2, U'\u2518', kFg, kBg);
    }
  }
}

// The main screen over its black background.
inline term::CellBuffer mainScreenPicture(int width, int height) {
  term::CellBuffer cells;
  cells.reset(width, height, term::Cell{term::kSpace, term::kColorDefault, kMainScreenBackground});
  drawMainScreenPicture(cells);
  return cells;
}

}  // namespace testsupport
