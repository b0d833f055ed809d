#include <gtest/gtest.h>

#include <string>

#include "term/cell_buffer.h"
#include "term/pure/char_width.h"
#include "term/pure/frame_encoder.h"
#include "tests/support/screen_model.h"

namespace {

using term::CellBuffer;
using term::FrameEncoder;

constexpr int kWidth = 8;
constexpr int kGlyphX = 2;
constexpr char32_t kWideGlyph = U'\U0001F321';

// A terminal that draws a wide glyph in one column leaves the glyph's right
// half as it was; it must show a blank there, not what the cell held before.
TEST(FrameEncoderWideGlyph, ATerminalThatDrawsItNarrowShowsABlankRightHalf) {
  ASSERT_EQ(term::displayWidth(kWideGlyph), 2);
  const auto narrow_widths = [](char32_t cp) {
    return cp == kWideGlyph ? 1 : term::displayWidth(cp);
  };
  for (const bool bce : {false, true}) {
    SCOPED_TRACE(bce ? "bce" : "no bce");
    testsupport::ScreenModel terminal(kWidth, 1, bce, narrow_widths);
    FrameEncoder encoder(term::OutputCaps{.back_color_erase = bce, .synchronized_output = false});
    CellBuffer cells(kWidth, 1);
    for (int x = 0; x < kWidth; ++x) {
      cells.setCell(x, 0, U'.', 0, 0);
    }
    std::string out;
    encoder.encode(cells, out);
    cells.setCell(kGlyphX, 0, kWideGlyph, 0, 0);
    encoder.encode(cells, out);
    terminal.feed(out);

    EXPECT_EQ(terminal.problems(), std::vector<std::string>{});
    EXPECT_EQ(terminal.at(kGlyphX, 0).ch, kWideGlyph);
    EXPECT_EQ(terminal.at(kGlyphX + 1, 0).ch, U' ') << "the old cell shows beside the glyph";
    for (int x = 0; x < kWidth; ++x) {
      if (x != kGlyphX && x != kGlyphX + 1) {
        EXPECT_EQ(terminal.at(x, 0).ch, U'.') << "at " << x;
      }
    }
  }
}

}  // namespace
