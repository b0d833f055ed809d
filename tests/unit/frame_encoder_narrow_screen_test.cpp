#include <gtest/gtest.h>

#include <string>

#include "term/cell_buffer.h"
#include "term/pure/frame_encoder.h"
#include "tests/support/vterm_terminal.h"

namespace {

using term::CellBuffer;
using term::FrameEncoder;
using term::OutputCaps;

constexpr int kHeight = 3;

// On a screen one or two columns wide a single glyph can fill a row, and the
// terminal then waits to wrap with the cursor on that glyph. The glyph that
// replaces it must land on the same row, whichever row that is: a step off
// the row that goes the wrong way puts it on another.
TEST(FrameEncoderNarrowScreen, AGlyphThatReplacesARowFillingOneStaysOnItsRow) {
  struct Case {
    const char* what;
    int width;
    char32_t filling;  // fills the row in the first frame
  };
  const Case cases[] = {
      {"one column, a letter", 1, U'e'},
      {"two columns, a wide glyph", 2, U'\u4E2D'},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < kHeight; ++y) {
      for (const OutputCaps caps :
           {OutputCaps{.synchronized_output = false},
            OutputCaps{.synchronized_output = false, .auto_margins = true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ", row " << y << (caps.auto_margins ? ", am" : ""));
        FrameEncoder encoder(caps);
        testsupport::VtermTerminal terminal(c.width, kHeight);
        CellBuffer cells(c.width, kHeight);
        std::string out;
        cells.setCell(0, y, c.filling, term::kColorRed, 0);
        encoder.encode(cells, out);
        cells.setCell(0, y, U'd', term::kColorRed, 0);
        if (c.width == 2) {
          cells.setCell(1, y, U' ', 0, 0);
        }
        encoder.encode(cells, out);
        terminal.feed(out);

        const std::string blank_row(static_cast<std::size_t>(c.width), ' ');
        for (int row = 0; row < kHeight; ++row) {
          EXPECT_EQ(terminal.rowText(row), row == y ? "d" + blank_row.substr(1) : blank_row)
              << "row " << row;
        }
        EXPECT_EQ(terminal.scrolls(), 0);
      }
    }
  }
}

}  // namespace
