/*
 * Draws text, filled rectangles and borders on small grids and checks which cells were written and
 * which were left alone. A test starts from a buffer of kUntouched cells, makes its calls and
 * usually compares the grid as one string per row, where '.' is a cell nothing wrote. The decoding
 * suite compares code points and colours cell by cell instead. Coordinates are 64-bit and may lie
 * far off the grid, so many cases are about clipping and about arithmetic at the ends of that
 * range.
 */
#include "cellutil/cellutil.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/cell_text.h"

namespace {

using testsupport::kUntouched;
using testsupport::rowText;
using testsupport::screenText;
using testsupport::untouchedBuffer;

// The two colours differ and kFg does not fit in eight bits, so colours that are swapped or cut to
// a byte fail the checks.
constexpr term::Attr kFg = 0x0208;
constexpr term::Attr kBg = 0x0001;

// The bytes are a std::string, not a C string, so that a case can contain a NUL. One element of
// expected stands for one cell.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u32string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DrawStringDecodeTest : public testing::TestWithParam<DecodeCase> {};

// The returned end, CodePointCount and the cells themselves must all agree on how many code points
// the bytes hold, whether these are valid or not.
TEST_P(DrawStringDecodeTest, OneCellPerCodePointAndOneReplacementPerBadByte) {
  const DecodeCase& c = GetParam();
  term::CellBuffer cells = untouchedBuffer(16, 1);
  // Drawing starts at column 1 to leave an untouched cell on the left. The longest case takes four
  // cells, so 16 columns also leave one on the right.
  const cellutil::Point end = cellutil::DrawStringAtPoint(cells, c.bytes, 1, 0, kFg, kBg);

  const auto count = static_cast<std::int64_t>(c.expected.size());
  EXPECT_EQ(end.x, 1 + count);
  EXPECT_EQ(end.y, 0);
  EXPECT_EQ(cellutil::CodePointCount(c.bytes), count);
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const term::Cell& cell = cells.at(static_cast<int>(i) + 1, 0);
    EXPECT_EQ(cell.ch, c.expected[i]) << "cell " << i;
    EXPECT_EQ(cell.fg, kFg);
    EXPECT_EQ(cell.bg, kBg);
  }
  // The neighbours on both sides show that nothing was written outside the run. For the empty text
  // the right one is column 1 itself, the starting cell.
  EXPECT_EQ(cells.at(0, 0).ch, kUntouched);
  EXPECT_EQ(cells.at(1 + static_cast<int>(count), 0).ch, kUntouched);
}

constexpr char32_t kR = 0xFFFD;  // short, so the table stays readable

// A sequence that fails costs one replacement for its first byte, and decoding resumes at the very
// next byte: E2 94 x gives two replacements and then the x. Two literals are built with care.
// "A\xFF" is kept apart from "B" because a hex escape swallows every hex digit after it, and B is
// one. The control characters pass their length, 3, because the constructor without it stops at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DrawStringDecodeTest,
    testing::Values(
        DecodeCase{"Empty", "", U""}, DecodeCase{"Ascii", "ab", U"ab"},
        DecodeCase{"InvalidByteBetweenLetters", std::string("A\xFF") + "B", {U'A', kR, U'B'}},
        DecodeCase{"CutShortByLetter", "\xE2\x94x", {kR, kR, U'x'}},
        DecodeCase{"CutShortByEnd", "a\xE2\x94", {U'a', kR, kR}},
        DecodeCase{"LoneContinuation", "\x80\xBF", {kR, kR}},
        DecodeCase{"FirstByteF8OrMore", "\xF8\xFF", {kR, kR}},
        DecodeCase{"OverlongTwoByte", "\xC0\xAF", {kR, kR}},
        DecodeCase{"OverlongThreeByte", "\xE0\x80\xAF", {kR, kR, kR}},
        DecodeCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", {kR, kR, kR, kR}},
        DecodeCase{"Surrogate", "\xED\xA0\x80", {kR, kR, kR}},
        DecodeCase{"AboveMaximum", "\xF4\x90\x80\x80", {kR, kR, kR, kR}},
        DecodeCase{"MultiByteTakesOneCell", "\xE2\x86\x90!", {U'\u2190', U'!'}},
        DecodeCase{"FourByte", "\xF0\x9F\x98\x80", {U'\U0001F600'}},
        DecodeCase{"WideTakesOneCell", "\xE6\xBC\xA2z", {U'\u6F22', U'z'}},
        DecodeCase{"ControlsStayOnTheRow", std::string("\n\t\0", 3), {U'\n', U'\t', U'\0'}}),
    [](const testing::TestParamInfo<DecodeCase>& param_info) {
      // The case name becomes part of the test name, so it must be unique in the suite and use
      // only letters, digits and underscores.
      return std::string(param_info.param.name);
    });

// The text starts at the point and the end is the cell after its last letter.
TEST(DrawStringAtPoint, TwoLettersAtThreeFive) {
  term::CellBuffer cells = untouchedBuffer(8, 7);
  const cellutil::Point end = cellutil::DrawStringAtPoint(cells, "hi", 3, 5, kFg, kBg);
  EXPECT_EQ(end.x, 5);
  EXPECT_EQ(end.y, 5);
  EXPECT_EQ(rowText(cells, 5), "...hi...");
}

// The end point tells where the text would have ended on an endless row, so clipping must not
// change it.
TEST(DrawStringAtPoint, IsCutAtEveryEdgeButCountsEveryCodePoint) {
  term::CellBuffer cells = untouchedBuffer(4, 2);
  // The letters a and b fall on columns -2 and -1 and are lost, c to f fill columns 0 to 3, and
  // the end is -2 + 6 = 4.
  EXPECT_EQ(cellutil::DrawStringAtPoint(cells, "abcdef", -2, 0, kFg, kBg).x, 4);
  // Only v and w fit, in columns 2 and 3, yet the end is 2 + 5 = 7.
  EXPECT_EQ(cellutil::DrawStringAtPoint(cells, "vwxyz", 2, 1, kFg, kBg).x, 7);
  // Rows -1 and 2 are the first ones off a grid of two rows. Nothing is drawn there, but the end
  // still moves by two.
  EXPECT_EQ(cellutil::DrawStringAtPoint(cells, "no", 0, -1, kFg, kBg).x, 2);
  EXPECT_EQ(cellutil::DrawStringAtPoint(cells, "no", 0, 2, kFg, kBg).x, 2);
  EXPECT_EQ(screenText(cells), (std::vector<std::string>{"cdef", "..vw"}));
}

// Both corners belong to the rectangle, so 1,0 to 2,1 is four cells. Corners in the wrong order
// mean an empty rectangle; they are not swapped.
TEST(FillWithChar, WritesTheInclusiveRectangleOnly) {
  struct Case {
    std::int64_t x1, y1, x2, y2;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, 1, 1, 1, {"....", ".#..", "...."}},
      {1, 0, 2, 1, {".##.", ".##.", "...."}},
      {2, 0, 1, 2, {"....", "....", "...."}},  // x2 < x1
      {0, 2, 3, 1, {"....", "....", "...."}},  // y2 < y1
      {-5, 2, 9, 9, {"....", "....", "####"}},
      {4, 0, 9, 2, {"....", "....", "...."}},  // wholly off the grid
  };
  for (const Case& c : cases) {
    term::CellBuffer cells = untouchedBuffer(4, 3);
    cellutil::FillWithChar(cells, U'#', c.x1, c.y1, c.x2, c.y2, kFg, kBg);
    EXPECT_EQ(screenText(cells), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(FillWithChar, ExtremeBoundsDoNotOverflow) {
  term::CellBuffer cells = untouchedBuffer(2, 2);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  cellutil::FillWithChar(cells, U'#', kMax, kMax, kMax, kMax, kFg, kBg);
  // Rows 0 and 1 are on the grid, so only the columns keep this box off it. One step inward from
  // either corner passes the end of the range; if it wrapped, the horizontal edges would run from
  // one extreme to the other, across both rows.
  cellutil::DrawBorder(cells, kMax, 0, std::numeric_limits<std::int64_t>::min(), 1, kFg, kBg);
  EXPECT_EQ(screenText(cells), (std::vector<std::string>{"..", ".."}));
}

// Runs are clipped to the grid, so even a range of 2^64 coordinates returns
// at once, with the cells inside drawn as for a small range.
TEST(FillWithChar, HugeRangesDrawWhatFallsInsideAndReturnAtOnce) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    bool border;  // DrawBorder, else FillWithChar with '#'
    std::int64_t x1, y1, x2, y2;
    std::vector<std::string> expected;
  };
  // When a corner is off the grid, the edges that reach the grid must still appear. For the border
  // ending at 2,2 the right side shows in column 2 of rows 0 and 1, and the bottom edge fills
  // columns 0 and 1 of row 2 up to its corner.
  const Case cases[] = {
      {"fill everything", false, kMin, kMin, kMax, kMax, {"######", "######", "######", "######"}},
      {"fill reversed", false, kMax, kMin, kMin, kMax, {"......", "......", "......", "......"}},
      {"fill left of the grid",
       false,
       kMin,
       kMin,
       -1,
       kMax,
       {"......", "......", "......", "......"}},
      {"fill one row", false, kMin, 2, kMax, 2, {"......", "......", "######", "......"}},
      {"border around everything",
       true,
       kMin,
       kMin,
       kMax,
       kMax,
       {"......", "......", "......", "......"}},
      {"border edges across", true, kMin, 1, kMax, 2, {"......", "──────", "──────", "......"}},
      {"border sides down", true, 1, kMin, 4, kMax, {".|..|.", ".|..|.", ".|..|.", ".|..|."}},
      {"border from far top left",
       true,
       kMin,
       kMin,
       2,
       2,
       {"..|...", "..|...", "──┘...", "......"}},
      {"border to far bottom right",
       true,
       3,
       1,
       kMax,
       kMax,
       {"......", "...┌──", "...|..", "...|.."}},
      {"border reversed far apart",
       true,
       kMax,
       0,
       kMin,
       3,
       {"......", "......", "......", "......"}},
      // An edge starts one step inside a corner; from an extreme that step
      // must not wrap round to the other extreme and cross the grid.
      {"border reversed from the far right",
       true,
       kMax,
       0,
       3,
       2,
       {"...┐..", "...|..", "...┘..", "......"}},
      {"border reversed to the far left",
       true,
       2,
       0,
       kMin,
       2,
       {"..┌...", "..|...", "..└...", "......"}},
  };
  // A call that walked its whole range would not fail a check here; the test would simply never
  // finish.
  for (const Case& c : cases) {
    term::CellBuffer cells = untouchedBuffer(6, 4);
    if (c.border) {
      cellutil::DrawBorder(cells, c.x1, c.y1, c.x2, c.y2, kFg, kBg);
    } else {
      cellutil::FillWithChar(cells, U'#', c.x1, c.y1, c.x2, c.y2, kFg, kBg);
    }
    EXPECT_EQ(screenText(cells), c.expected) << c.name;
  }
}

struct BorderCase {
  const char* name;
  std::int64_t x1, y1, x2, y2;
  std::vector<std::string> expected;
};

// googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// BorderCase.
void PrintTo(const BorderCase& c, std::ostream* os) {
  *os << c.name;
}

class DrawBorderTest : public testing::TestWithParam<BorderCase> {};

// The corners and edges drawn top to bottom as given, unsorted: flat, reversed
// and clipped boxes show which step wrote last.
TEST_P(DrawBorderTest, DrawsTheEightStepsInOrder) {
  const BorderCase& c = GetParam();
  term::CellBuffer cells = untouchedBuffer(6, 4);
  cellutil::DrawBorder(cells, c.x1, c.y1, c.x2, c.y2, kFg, kBg);
  EXPECT_EQ(screenText(cells), c.expected);
}

// Where corners share a cell the later one stays: in OneRow the bottom corners replace the top
// ones, in OneColumn the right ones replace the left ones, and OneCell ends as the bottom right
// corner. ReversedColumns has its left corners at column 3 and its right ones at column 1, and the
// horizontal edges between them are empty, so column 2 stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DrawBorderTest,
    testing::Values(BorderCase{"Box", 0, 0, 4, 3, {"┌───┐.", "|...|.", "|...|.", "└───┘."}},
                    BorderCase{"CornersOnly", 1, 1, 2, 2, {"......", ".┌┐...", ".└┘...", "......"}},
                    BorderCase{"OneRow", 0, 1, 3, 1, {"......", "└──┘..", "......", "......"}},
                    BorderCase{"OneColumn", 2, 0, 2, 3, {"..┐...", "..|...", "..|...", "..┘..."}},
                    BorderCase{"OneCell", 2, 2, 2, 2, {"......", "......", "..┘...", "......"}},
                    BorderCase{
                        "ReversedColumns", 3, 0, 1, 2, {".┐.┌..", ".|.|..", ".┘.└..", "......"}},
                    BorderCase{"PartlyOff", -2, -1, 2, 1, {"..|...", "──┘...", "......", "......"}},
                    BorderCase{"WhollyOff", 7, 0, 9, 3, {"......", "......", "......", "......"}}),
    [](const testing::TestParamInfo<BorderCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(DrawBorder, SeventeenSquareWritesItsPerimeterInTheGivenColours) {
  // The grid is one column and one row larger than the box, so a write just past the right or
  // bottom side would be counted too.
  term::CellBuffer cells = untouchedBuffer(18, 18);
  cellutil::DrawBorder(cells, 0, 0, 16, 16, kFg, kBg);
  int written = 0;
  for (int y = 0; y < cells.height(); ++y) {
    for (int x = 0; x < cells.width(); ++x) {
      const term::Cell& cell = cells.at(x, y);
      if (cell.ch == kUntouched) {
        continue;
      }
      ++written;
      EXPECT_EQ(cell.fg, kFg);
      EXPECT_EQ(cell.bg, kBg);
    }
  }
  // Four sides of 17 cells share four corners: 4 * 17 - 4 = 64. A cell written twice counts once.
  EXPECT_EQ(written, 64);
  // Compared as code points, without the text helpers in between. The horizontal edge is a
  // box-drawing character, while the sides are the plain ASCII bar.
  EXPECT_EQ(cells.at(0, 0).ch, U'\u250C');
  EXPECT_EQ(cells.at(16, 0).ch, U'\u2510');
  EXPECT_EQ(cells.at(0, 16).ch, U'\u2514');
  EXPECT_EQ(cells.at(16, 16).ch, U'\u2518');
  EXPECT_EQ(cells.at(8, 16).ch, U'\u2500');
  EXPECT_EQ(cells.at(16, 8).ch, U'|');
}

}  // namespace
