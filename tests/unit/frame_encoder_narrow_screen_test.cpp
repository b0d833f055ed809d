#include <gtest/gtest.h>

#include <string>

#include "term/cell_buffer.h"
#include "term/pure/frame_encoder.h"
#include "tests/support/vterm_terminal.h"

namespace {

using term::CellBuffer;
using term::FrameEncoder;
using term::OutputCaps;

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
    for (const int height : {1, 3}) {
      for (int y = 0; y < height; ++y) {
        for (const OutputCaps caps :
             {OutputCaps{.synchronized_output = false},
              OutputCaps{.synchronized_output = false, .auto_margins = true}}) {
          SCOPED_TRACE(testing::Message() << c.what << ", " << height << " rows, row " << y
                                          << (caps.auto_margins ? ", am" : ""));
          FrameEncoder encoder(caps);
          testsupport::VtermTerminal terminal(c.width, height);
          CellBuffer cells(c.width, height);
          std::string out;
          cells.setCell(0, y, c.filling, term::kColorRed, 0);
          encoder.encode(cells, out);
          cells.setCell(0, y, U'd', term::kColorRed, term::kColorBlue);
          if (c.width == 2) {
            cells.setCell(1, y, U' ', 0, 0);
          }
          encoder.encode(cells, out);
          terminal.feed(out);

          EXPECT_EQ(testsupport::screenDifferences(
                        terminal, testsupport::expectedScreen(cells, term::OutputMode::k256)),
                    "");
          EXPECT_EQ(terminal.scrolls(), 0);
        }
      }
    }
  }
}

// On a screen of one row there is no row to step to, and a carriage return
// at the first column leaves the wait on: the next glyph would scroll the row
// away, and the row would come back in that glyph's background. Here the
// erase and one glyph are cheaper than the changes, so nothing else is
// written over the cell the scroll brought in.
TEST(FrameEncoderNarrowScreen, ARepaintOfOneRowAfterAWideGlyphThatFilledItKeepsItsBackground) {
  FrameEncoder encoder(OutputCaps{.back_color_erase = true, .synchronized_output = false});
  testsupport::VtermTerminal terminal(2, 1);
  CellBuffer cells(2, 1);
  std::string out;
  cells.setCell(0, 0, U'\u4E2D', term::kColorRed, term::kColorBlue);
  encoder.encode(cells, out);
  cells.setCell(0, 0, U'd', term::kColorRed, term::kColorWhite);
  cells.setCell(1, 0, U' ', 0, term::kColorBlue);
  encoder.encode(cells, out);
  terminal.feed(out);

  EXPECT_EQ(testsupport::screenDifferences(
                terminal, testsupport::expectedScreen(cells, term::OutputMode::k256)),
            "");
}

}  // namespace
