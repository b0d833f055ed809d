#include "term/cell_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr term::Cell kMarked{U'x', 1, 2};

// The fill copies what it has filled so far onto the rest, so the sizes
// where the last copy is short are the ones to check; every cell, the last
// included, takes the value.
TEST(CellBuffer, FillReachesEveryCellWhateverTheSize) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {7, 3}, {80, 24}, {201, 61}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    term::CellBuffer cells(width, height);
    cells.fill(kMarked);
    for (const term::Cell& cell : cells.cells()) {
      ASSERT_EQ(cell, kMarked);
    }
    EXPECT_EQ(cells.cells().size(),
              static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
}

// A grid as plain as can be, to hold the buffer to: every cell stored.
struct PlainGrid {
  int width = 0;
  int height = 0;
  std::vector<term::Cell> cells;

  void reset(int w, int h, term::Cell fill) {
    width = w;
    height = h;
    cells.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  }
  void set(int x, int y, term::Cell cell) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)] = cell;
    }
  }
};

void expectSameGrid(const term::CellBuffer& buffer, const PlainGrid& plain) {
  ASSERT_EQ(buffer.width(), plain.width);
  ASSERT_EQ(buffer.height(), plain.height);
  for (int y = 0; y < plain.height; ++y) {
    for (int x = 0; x < plain.width; ++x) {
      const term::Cell& want =
          plain.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(plain.width) +
                      static_cast<std::size_t>(x)];
      ASSERT_EQ(buffer.at(x, y), want) << "at (" << x << "," << y << ")";
      ASSERT_EQ(buffer.row(y)[static_cast<std::size_t>(x)], want);
    }
    if (buffer.filled(y)) {
      for (int x = 0; x < plain.width; ++x) {
        ASSERT_EQ(buffer.at(x, y), buffer.fillCell()) << "row " << y << " said filled";
      }
    }
  }
}

// The grid keeps which rows were drawn on, so that a fill writes, a copy
// copies and a comparison reads only those. Random fills (the same cell
// again, mostly), cells drawn on few or most rows, copies and resizes: the
// buffers always read as the plain grids do, and compare equal exactly when
// those do.
TEST(CellBuffer, ReadsAsAPlainGridThroughFillsDrawingAndCopies) {
  std::mt19937 random(20261225);
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  const term::Cell fills[] = {{U' ', 0, 1}, {U' ', 0, 1}, {U' ', 0, 1}, {U' ', 0, 2}};
  const auto some_cell = [&]() {
    return pick(4) == 0 ? fills[0] : term::Cell{U'a' + static_cast<char32_t>(pick(3)), 1, 1};
  };
  term::CellBuffer buffers[2];
  PlainGrid plains[2];
  for (int i = 0; i < 2; ++i) {
    buffers[i].reset(7, 5, fills[0]);
    plains[i].reset(7, 5, fills[0]);
  }
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int i = pick(2);
    term::CellBuffer& buffer = buffers[i];
    PlainGrid& plain = plains[i];
    switch (pick(12)) {
      case 0:
        if (pick(4) == 0) {
          const int width = pick(4) == 0 ? 0 : 1 + pick(8);
          const int height = 1 + pick(6);
          buffer.reset(width, height, fills[0]);
          plain.reset(width, height, fills[0]);
        } else {
          buffer.reset(plain.width, plain.height, fills[1 + pick(3)]);
          plain.reset(plain.width, plain.height, buffer.fillCell());
        }
        break;
      case 1:
      case 2:
      case 3: {
        const term::Cell fill = fills[pick(4)];
        buffer.fill(fill);
        plain.reset(plain.width, plain.height, fill);
        break;
      }
      case 4:
        buffer = buffers[1 - i];
        plain = plains[1 - i];
        break;
      default: {
        // Rows near the top mostly, as the program draws; off the grid too.
        const int rows = pick(3) == 0 ? plain.height : 2;
        const term::Cell cell = some_cell();
        const int x = pick(plain.width + 2) - 1;
        const int y = pick(rows + 1) - (pick(8) == 0 ? 1 : 0);
        buffer.setCell(x, y, cell.ch, cell.fg, cell.bg);
        plain.set(x, y, cell);
        break;
      }
    }
    expectSameGrid(buffer, plain);
    const bool plains_equal = plains[0].width == plains[1].width &&
                              plains[0].height == plains[1].height &&
                              plains[0].cells == plains[1].cells;
    ASSERT_EQ(buffers[0] == buffers[1], plains_equal);
    if (plains_equal) {
      for (int y = 0; y < plains[0].height; ++y) {
        ASSERT_TRUE(term::sameRow(buffers[0], buffers[1], y));
      }
    }
  }
}

// A run of rows drawn on in both is compared at once: a difference in its
// last cell, or in a row after it, must still count.
TEST(CellBuffer, ADifferenceAnywhereInARunOfDrawnRowsCounts) {
  for (const auto& [x, y] : {std::pair{0, 0}, {3, 1}, {3, 2}, {0, 3}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    term::CellBuffer a(4, 4);
    term::CellBuffer b(4, 4);
    for (int row = 0; row < 3; ++row) {
      a.setCell(0, row, U'.', 0, 0);
      b.setCell(0, row, U'.', 0, 0);
    }
    EXPECT_EQ(a, b);
    b.setCell(x, y, U'#', 0, 0);
    EXPECT_NE(a, b);
    EXPECT_FALSE(term::sameRow(a, b, y));
  }
}

// More cells than a vector can hold fail before any allocation. On a 32-bit
// machine the count itself passes size_t: 65536x65536 wraps to no cells and
// 65537x65536 to a grid that setCell would write past.
TEST(CellBuffer, AGridTooLargeToHoldSaysSoAndKeepsTheOldOne) {
  std::vector<std::pair<int, int>> sizes{{INT_MAX, INT_MAX}};
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    sizes.insert(sizes.end(), {{65536, 65536}, {65537, 65536}, {65535, 65535}});
  }
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    term::CellBuffer cells(3, 2);
    cells.fill(kMarked);
    const term::CellBuffer before = cells;
    try {
      cells.reset(width, height);
      FAIL() << "expected an error";
    } catch (const term::GridTooLarge& e) {
      EXPECT_EQ(std::string(e.what()), "the terminal is too large: " + std::to_string(width) + "x" +
                                           std::to_string(height) + " cells");
    }
    EXPECT_EQ(cells, before);
  }
}

}  // namespace
