// The picture vornsim's main screen shows, cell by cell, for the references
// and the minimal stream: eight box outlines on an 18-cell pitch from the
// top-left corner, white on black, clipped to the screen.
#pragma once

#include <cstddef>
#include <vector>

namespace ptymeasure {

inline constexpr char32_t kBlank = U' ';
// Set on a cell drawn bold; code points stop at 0x10FFFF, so the top bit is
// free and a cell stays four bytes, as small as the floor can make it.
inline constexpr char32_t kBold = 0x8000'0000U;

// Every cell white on black, bold where flagged; a blank is kBlank alone.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<char32_t> cells;  // row by row

  char32_t at(int x, int y) const {
    return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Two rows of four boxes, each 17 cells square, one every 18 cells.
inline constexpr int kBoxRows = 2;
inline constexpr int kBoxesPerRow = 4;
inline constexpr int kBoxPitch = 18;
inline constexpr int kBoxSpan = 16;  // x2 - x1 and y2 - y1 of one box

Picture MainScreenPicture(int width, int height);

// The twenty lines building the machine appends to the log before the first
// redraw.
void WriteBuildLog();

// The ten lines the main screen appends to its log on every redraw.
void WriteRedrawLog();

}  // namespace ptymeasure
