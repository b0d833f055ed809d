/*
 * Computes the main screen's picture by arithmetic alone and appends the log lines that go with
 * it. Picture and log share just the box counts, kBoxRows and kBoxesPerRow, so changing either
 * alters both. The log writers keep no state between calls; the order of the calls is the order of
 * the lines.
 */
#include "bench/compare/main_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "cellutil/box_glyphs.h"

namespace ptymeasure {
namespace {

constexpr const char* kLogPath = "vornsim_log";
constexpr int kLogFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr mode_t kLogMode = 0664;
constexpr std::size_t kLogLineMax = 32;

// One open, write and close per line, as the program does.
void logLine(const char* label, int value) {
  char line[kLogLineMax];
  // snprintf returns the untruncated length, which write() then uses, so a line must fit
  // kLogLineMax: the longest here, "Adding node to row 1" with its newline, takes 21 of 32 bytes.
  const int length = std::snprintf(line, sizeof line, "%s%d\n", label, value);
  const int fd = ::open(kLogPath, kLogFlags, kLogMode);
  if (fd < 0) {
    return;
  }
  // A failed write loses the line, as in the program.
  const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
  static_cast<void>(written);
  ::close(fd);
}

}  // namespace

Picture MainScreenPicture(int width, int height) {
  Picture picture{width, height,
                  std::vector<char32_t>(
                      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kBlank)};
  // Clips cell by cell: at 80x24 the second row of boxes spans y 18 to 34, and its rows from 24
  // down are dropped.
  auto put = [&](int x, int y, char32_t ch) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      picture.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] = ch;
    }
  };
  for (int i = 0; i < kBoxRows; ++i) {
    for (int j = 0; j < kBoxesPerRow; ++j) {
      const int x1 = kBoxPitch * j;
      const int y1 = kBoxPitch * i;
      const int x2 = x1 + kBoxSpan;
      const int y2 = y1 + kBoxSpan;
      // Edges stop short of the corners: the first box has corners at 0 and 16 and edges over 1 to
      // 15, and column 17 stays blank before the next box at 18.
      for (int x = x1 + 1; x < x2; ++x) {
        put(x, y1, cellutil::kBoxHorizontal);
        put(x, y2, cellutil::kBoxHorizontal);
      }
      for (int y = y1 + 1; y < y2; ++y) {
        put(x1, y, cellutil::kBoxSide);
        put(x2, y, cellutil::kBoxSide);
      }
      put(x1, y1, cellutil::kBoxTopLeft);
      put(x2, y1, cellutil::kBoxTopRight);
      put(x1, y2, cellutil::kBoxBottomLeft);
      put(x2, y2, cellutil::kBoxBottomRight);
    }
  }
  return picture;
}

void WriteBuildLog() {
  for (int row = 0; row < kBoxRows; ++row) {
    logLine("PreAdd: ", row);
    logLine("PostAdd: ", row + 1);
    // Two lines per box and two per row: 2 * (2 + 4 * 2) = 20.
    for (int col = 0; col < kBoxesPerRow; ++col) {
      char label[kLogLineMax];
      std::snprintf(label, sizeof label, "Add Node (%d): ", row);
      logLine(label, row + 1);
      logLine("Adding node to row ", row);
    }
  }
}

void WriteRedrawLog() {
  for (int row = 0; row < kBoxRows; ++row) {
    logLine("Node Row: ", row);
    for (int col = 0; col < kBoxesPerRow; ++col) {
      logLine("Node Col: ", col);
    }
  }
}

}  // namespace ptymeasure
