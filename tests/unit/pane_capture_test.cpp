/*
 * Feeds hand-written escape strings to testsupport::parsePaneCapture and checks the glyph,
 * foreground and background of the cells it returns. The first test parses one line per table row
 * into a 4 by 1 grid and looks at a single cell. The second parses several lines at once, to see
 * what carries from line to line and how the rest of the grid is filled.
 */
#include "tests/support/pane_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "term/attr.h"
#include "tests/support/cell_text.h"

namespace {

using term::Attr;

struct Case {
  const char* name;
  std::string captured;  // one line as capture-pane -p -e writes it
  int x;                 // the cell looked at
  char32_t ch;
  Attr fg;
  Attr bg;
};

// The end-to-end tests read colours through this parser, so a wrong mapping
// would make them check the wrong thing.
TEST(PaneCapture, ReadsGlyphsAndColoursInTheEncodersTerms) {
  // Palette colours are expected one above their index: 200 becomes 201, SGR 91 (index 9) becomes
  // 10 and SGR 107 (index 15) becomes 16. A direct colour has no index and is expected as
  // kColorMask.
  const Case cases[] = {
      {"plain", "ab", 1, U'b', term::kColorDefault, term::kColorDefault},
      {"basic colours", "\x1b[31m\x1b[44mx", 0, U'x', term::kColorRed, term::kColorBlue},
      {"bright colours", "\x1b[91m\x1b[107mx", 0, U'x', 10, 16},
      {"palette", "\x1b[38;5;200m\x1b[48;5;0mx", 0, U'x', 201, term::kColorBlack},
      {"direct colour", "\x1b[38;2;1;2;3mx", 0, U'x', term::kColorMask, term::kColorDefault},
      {"bold", "\x1b[1m\x1b[33mx", 0, U'x', term::kColorYellow | term::kAttrBold,
       term::kColorDefault},
      {"bold off", "\x1b[1m\x1b[22mx", 0, U'x', term::kColorDefault, term::kColorDefault},
      {"defaults", "\x1b[31;42m\x1b[39;49mx", 0, U'x', term::kColorDefault, term::kColorDefault},
      {"reset", "\x1b[1;31;42ma\x1b[0mb", 1, U'b', term::kColorDefault, term::kColorDefault},
      {"multibyte", "\xe2\x94\x8c\xe2\x94\x80z", 2, U'z', term::kColorDefault, term::kColorDefault},
      {"other sequences skipped", "\x1b]8;;x\x07\x1b[?25lq", 0, U'q', term::kColorDefault,
       term::kColorDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const term::CellBuffer grid = testsupport::parsePaneCapture(c.captured, 4, 1);
    const term::Cell& cell = grid.at(c.x, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(cell.ch), static_cast<std::uint32_t>(c.ch));
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
  }
}

TEST(PaneCapture, ThePenCarriesOverLinesAndShortLinesAreBlank) {
  const term::CellBuffer grid = testsupport::parsePaneCapture("\x1b[32mab\ncd\n", 3, 3);
  EXPECT_EQ(grid.at(0, 1).fg, term::kColorGreen);
  EXPECT_EQ(testsupport::rowText(grid, 1), "cd ");
  EXPECT_EQ(testsupport::rowText(grid, 2), "   ");
  // The green pen is still set here, yet the cell past the text equals a default Cell, so padding
  // must not take the pen's colour.
  EXPECT_EQ(grid.at(2, 0), term::Cell{});
}

}  // namespace
