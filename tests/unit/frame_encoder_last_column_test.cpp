#include <gtest/gtest.h>

#include <string>

#include "term/cell_buffer.h"
#include "term/pure/frame_encoder.h"
#include "term/utf8.h"
#include "tests/support/vterm_terminal.h"

namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 2;

// Only a glyph of sure width may stand in the last column; any other shows as
// U+FFFD there. Letters, punctuation, arrows and every box-drawing glyph are
// one column on every terminal and must show as themselves, or a box or a
// line of text that reaches the right edge loses its last glyph.
TEST(FrameEncoderLastColumn, GlyphsOfSureWidthShowAsThemselves) {
  const char32_t sure[] = {
      U'\u00A0', U'\u00E9', U'\u00FF', U'\u0101', U'\u03A9', U'\u0416', U'\u2014', U'\u2026',
      U'\u2192', U'\u2500', U'\u2510', U'\u2518', U'\u254B', U'\u2550', U'\u257F',
  };
  for (const char32_t cp : sure) {
    std::string glyph;
    term::appendUtf8(glyph, cp);
    SCOPED_TRACE(glyph);
    term::FrameEncoder encoder(term::OutputCaps{.synchronized_output = false});
    testsupport::VtermTerminal terminal(kWidth, kHeight);
    term::CellBuffer cells(kWidth, kHeight);
    cells.setCell(kWidth - 1, 0, cp, 0, 0);
    cells.setCell(kWidth - 1, 1, cp, 0, 0);
    std::string out;
    encoder.encode(cells, out);
    terminal.feed(out);
    const std::string row = std::string(kWidth - 1, ' ') + glyph;
    EXPECT_EQ(terminal.rowText(0), row);
    EXPECT_EQ(terminal.rowText(1), row);
    EXPECT_EQ(terminal.scrolls(), 0);
  }
}

}  // namespace
