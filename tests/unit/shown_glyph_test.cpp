/*
 * Checks the last decisions before a cell goes out to the terminal: which glyph to show and which
 * colour number to use. A LineDrawingSet is parsed from a string of byte pairs, and shownGlyph
 * consults it, together with the charset and the columns left in the row, to pick the code point
 * itself, a line-drawing byte or a replacement. terminalColor separately reduces an attribute to
 * what the output mode can show. Both are tested through tables of input and expected result.
 */
#include "term/shown_glyph.h"

#include <gtest/gtest.h>

#include "term/terminal_color.h"
#include "term/utf8.h"
#include "tests/support/screen_cell.h"

namespace {

using term::Charset;
using term::LineDrawingSet;
using term::ShownGlyph;

// Each pair is a glyph's name followed by the byte that draws it, here the same letter twice: "qq"
// says that the horizontal line U+2500 is sent as q. The names for arrows, such as the comma, are
// missing.
constexpr std::string_view kXtermMap = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// The PC console's entries map into an 8-bit font; rxvt's draws arrows as letters.
constexpr std::string_view kConsoleMap = "+\x10,\x11-\x18.\x19j\xd9k\xbfl\xdaq\xc4x\xb3";
// Here name and byte differ: the comma names the left arrow, which is sent as D. The tee pieces
// have no pair, so U+2524 has to fall back to '+'.
constexpr std::string_view kArrowsMap = "+C,D-A.Bqqxxllkkmmjj";

TEST(ShownGlyph, EachCodePointBecomesWhatTheCharsetAndSetAllow) {
  const LineDrawingSet none;
  const LineDrawingSet xterm(kXtermMap);
  const LineDrawingSet console(kConsoleMap);
  const LineDrawingSet arrows(kArrowsMap);
  constexpr Charset kUtf8 = Charset::kUtf8;
  constexpr Charset k8 = Charset::kEightBit;
  constexpr char32_t kFffd = term::kReplacementChar;
  struct Case {
    char32_t cp;
    int columns_left;
    Charset charset;
    // Held by reference, so the sets must outlive the table; they are declared above it in the
    // same function.
    const LineDrawingSet& set;
    ShownGlyph shown;
  };
  const Case cases[] = {
      // UTF-8: itself, but never a control, nor an unsure width at the row's end.
      {U'a', 1, kUtf8, none, {U'a'}},
      {U'\u2500', 1, kUtf8, xterm, {U'\u2500'}},  // the set is for 8-bit output only
      {U'\u00E9', 1, kUtf8, none, {U'\u00E9'}},
      {U'\u4E2D', 3, kUtf8, none, {U'\u4E2D'}},
      {U'\u4E2D', 1, kUtf8, none, {kFffd}},
      {U'\u2603', 2, kUtf8, none, {U'\u2603'}},
      {U'\u2603', 1, kUtf8, none, {kFffd}},
      {U'\u0301', 3, kUtf8, none, {U'\u0301'}},
      {U'\u0301', 2, kUtf8, none, {kFffd}},
      {0x1B, 5, kUtf8, none, {kFffd}},
      {0x9B, 5, kUtf8, none, {kFffd}},
      {0xD800, 5, kUtf8, none, {kFffd}},
      // 8-bit: ASCII, the line-drawing set, ASCII stand-ins, and '?'.
      {U'~', 1, k8, xterm, {U'~'}},
      {U'\u2500', 1, k8, xterm, {U'\u2500', 'q'}},
      {U'\u250C', 4, k8, xterm, {U'\u250C', 'l'}},
      {U'\u2518', 4, k8, xterm, {U'\u2518', 'j'}},
      {U'\u253C', 4, k8, xterm, {U'\u253C', 'n'}},
      {U'\u2502', 4, k8, xterm, {U'\u2502', 'x'}},
      {U'\u2190', 4, k8, xterm, {U'<'}},  // xterm's set has no arrows
      {U'\u2193', 4, k8, xterm, {U'v'}},
      {U'\u2191', 4, k8, xterm, {U'^'}},
      {U'\u2192', 4, k8, xterm, {U'>'}},
      {U'\u2190', 4, k8, arrows, {U'\u2190', 'D'}},
      {U'\u2192', 4, k8, arrows, {U'\u2192', 'C'}},
      {U'\u2524', 4, k8, arrows, {U'+'}},  // not in that set
      {U'\u2500', 4, k8, none, {U'-'}},
      {U'\u2502', 4, k8, none, {U'|'}},
      {U'\u2514', 4, k8, none, {U'+'}},
      {U'\u251C', 4, k8, none, {U'+'}},
      {U'\u2500', 4, k8, console, {U'-'}},  // never a byte >= 0x80
      {U'\u2190', 4, k8, console, {U'<'}},  // nor a control
      {U'\u00E9', 4, k8, xterm, {U'?'}},
      {U'\u2550', 4, k8, xterm, {U'?'}},  // double lines are not drawn
      {U'\u4E2D', 4, k8, none, {U'?'}},   // one column, like every 8-bit glyph
      {U'\u0301', 4, k8, none, {U'?'}},
      {kFffd, 4, k8, none, {U'?'}},
      {0x1B, 4, k8, none, {U'?'}},
      {0x9B, 4, k8, xterm, {U'?'}},
      {0x110000, 4, k8, xterm, {U'?'}},
  };
  for (const Case& c : cases) {
    const ShownGlyph got = term::shownGlyph(c.cp, c.columns_left, c.charset, c.set);
    EXPECT_EQ(got, c.shown) << testsupport::hexCodePoint(c.cp) << " with " << c.columns_left
                            << " columns left, 8-bit " << (c.charset == k8) << ": got "
                            << testsupport::hexCodePoint(got.ch) << " '" << got.line_drawing << "'";
  }
}

TEST(ShownGlyph, ALineDrawingSetKeepsOnlyPrintableBytesOfTheGlyphsItKnows) {
  EXPECT_TRUE(LineDrawingSet().empty());
  EXPECT_TRUE(LineDrawingSet("").empty());
  EXPECT_TRUE(LineDrawingSet(kConsoleMap).empty());
  EXPECT_TRUE(LineDrawingSet("``aaff~~").empty());  // none of the glyphs drawn
  // Both pairs name a known glyph, but their bytes are a space and DEL, and neither counts as
  // printable.
  EXPECT_TRUE(LineDrawingSet("q q\x7f").empty());
  EXPECT_FALSE(LineDrawingSet(kXtermMap).empty());
  const LineDrawingSet odd("qqx");  // a name without its byte
  EXPECT_EQ(odd.byteFor(U'\u2500'), 'q');
  // The trailing x has no byte after it and is dropped, while the complete pair before it stays in
  // force.
  EXPECT_EQ(odd.byteFor(U'\u2502'), '\0');
  // Pairs are read strictly two bytes at a time: the q here is the byte of an unknown name, not a
  // name itself, so U+2500 gets nothing.
  EXPECT_EQ(LineDrawingSet("\xe2q").byteFor(U'\u2500'), '\0');
}

TEST(TerminalColor, ClampsToTheOutputModeAndDropsFlags) {
  struct Case {
    term::Attr attr;
    term::OutputMode mode;
    term::Attr shown;
  };
  constexpr auto k256 = term::OutputMode::k256;
  constexpr auto kNormal = term::OutputMode::kNormal;
  // Colours run from 1 to 256 in k256 and from 1 to 8 in kNormal, with 0 as the default. A number
  // above the range becomes 0 rather than the nearest allowed one: 257 and, in kNormal, 9 both
  // give 0. Flags come off before the range is judged, so 2 with bold gives 2.
  const Case cases[] = {
      {0, k256, 0},
      {1, k256, 1},
      {256, k256, 256},
      {257, k256, 0},
      {511, k256, 0},
      {8, kNormal, 8},
      {9, kNormal, 0},
      {200, kNormal, 0},
      {2 | term::kAttrBold, k256, 2},
      {257 | term::kAttrBold, kNormal, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::terminalColor(c.attr, c.mode), c.shown)
        << c.attr << " in " << (c.mode == k256 ? "256" : "normal");
  }
}

}  // namespace
