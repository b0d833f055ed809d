// The picture vornsim's main screen shows, cell by cell, for the references
// and the minimal stream: eight box outlines on an 18-cell pitch from the
// top-left corner, white on black, clipped to the screen.
#pragma once

#include <vector>

namespace ptymeasure {

inline constexpr char32_t kBlank = U' ';

// Two rows of four boxes, each 17 cells square, one every 18 cells.
inline constexpr int kBoxRows = 2;
inline constexpr int kBoxesPerRow = 4;
inline constexpr int kBoxPitch = 18;
inline constexpr int kBoxSpan = 16;  // x2 - x1 and y2 - y1 of one box

// width * height code points, row by row; kBlank where nothing is drawn.
std::vector<char32_t> MainScreenPicture(int width, int height);

// The twenty lines building the machine appends to the log before the first
// redraw.
void WriteBuildLog();

// The ten lines the main screen appends to its log on every redraw.
void WriteRedrawLog();

}  // namespace ptymeasure
