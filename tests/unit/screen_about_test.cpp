#include "src/screen_about.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/style.h"
#include "tests/support/blank_screen.h"
#include "tests/support/cell_text.h"

namespace {

using testsupport::blankScreen;
using testsupport::rowText;
using testsupport::screenText;
using testsupport::untouchedBuffer;
using vornsim::AboutScreen;
using vornsim::Command;
using vornsim::kBanner;

// The banner rows and the hint share this width, and the first test holds both to it.
// expectBannerAt indexes every banner row up to it, so a shorter row would be read past its end.
constexpr int kBannerWidth = 35;

term::CellBuffer drawAbout(int width, int height) {
  term::CellBuffer cells = blankScreen(width, height);
  AboutScreen screen;
  screen.drawScreen(cells, vornsim::defaultStyle());
  return cells;
}

// The columns [x, x + length) of row y, as text; columns off the grid are
// left out.
std::string span(const term::CellBuffer& cells, int x, int y, int length) {
  std::string text;
  for (int i = x; i < x + length; ++i) {
    // Only columns are clipped; y has to be a row of the grid. The length counts cells, not bytes:
    // "Ctrl+←  Move to Node Left" is 25 cells but 27 bytes, as the arrow takes three.
    if (i >= 0 && i < cells.width()) {
      term::encodeUtf8(cells.at(i, y).ch, std::back_inserter(text));
    }
  }
  return text;
}

// Checks every visible letter cell of the banner with its top row at y_pos,
// but for those on covered_row.
void expectBannerAt(const term::CellBuffer& cells, int start_x, int y_pos, int covered_row = -1) {
  for (int r = 0; r < static_cast<int>(kBanner.size()); ++r) {
    const int y = y_pos + r;
    for (int c = 0; c < kBannerWidth; ++c) {
      const int x = start_x + c;
      const char letter = kBanner[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      // Blanks in the banner are passed over, so its all-blank last row is not compared here.
      // covered_row is a row of the grid, not of the banner; the default -1 excludes nothing more,
      // since row -1 is off the grid anyway.
      if (letter == ' ' || y == covered_row || x < 0 || x >= cells.width() || y < 0 ||
          y >= cells.height()) {
        continue;
      }
      EXPECT_EQ(cells.at(x, y).ch, static_cast<char32_t>(letter)) << "banner row " << r;
    }
  }
}

TEST(AboutBanner, IsSixRowsOfThirtyFiveAsciiStrokesWithABlankLastRow) {
  for (std::size_t r = 0; r < kBanner.size(); ++r) {
    EXPECT_EQ(kBanner[r].size(), static_cast<std::size_t>(kBannerWidth)) << "row " << r;
    bool has_letter = false;
    for (const char c : kBanner[r]) {
      EXPECT_TRUE(c == ' ' || c == '_' || c == '/' || c == '\\') << "row " << r;
      has_letter = has_letter || c != ' ';
    }
    // With six rows, r + 1 < 6 holds for rows 0 to 4, which need a stroke, and fails for row 5,
    // which must be blank.
    EXPECT_EQ(has_letter, r + 1 < kBanner.size()) << "row " << r;
  }
  EXPECT_EQ(vornsim::exit_txt.size(), static_cast<std::size_t>(kBannerWidth));
}

// The banner, the command list and the hint at their places, in their colours, at 80x24.
TEST(AboutScreen, EightyByTwentyFourLayout) {
  const term::CellBuffer cells = drawAbout(80, 24);
  const vornsim::Style style = vornsim::defaultStyle();
  // Column 22 is (80 - 35) / 2 rounded down. The strokes fill rows 4 to 8, the banner's blank last
  // row is 9, and two more blank rows precede the list on 12 to 15.
  expectBannerAt(cells, 22, 4);
  for (const int y : {0, 1, 2, 3, 9, 10, 11, 16, 22}) {
    EXPECT_EQ(rowText(cells, y), std::string(80, ' ')) << "row " << y;
  }
  EXPECT_EQ(span(cells, 22, 12, 25), "Ctrl+←  Move to Node Left");
  EXPECT_EQ(span(cells, 22, 13, 25), "Ctrl+↓  Move to Node Down");
  EXPECT_EQ(span(cells, 22, 14, 23), "Ctrl+↑  Move to Node Up");
  EXPECT_EQ(span(cells, 22, 15, 26), "Ctrl+→  Move to Node Right");
  EXPECT_EQ(span(cells, 0, 15, 22), std::string(22, ' '));
  EXPECT_EQ(cells.at(30, 12).fg, style.default_fg);
  EXPECT_EQ(cells.at(30, 12).bg, style.default_bg);

  EXPECT_EQ(rowText(cells, 23),
            std::string(22, ' ') + std::string(vornsim::exit_txt) + std::string(23, ' '));
  // The title colours cover just the hint, columns 22 to 56 (22 + 35 - 1); column 57 is the first
  // one past it and keeps the default colour.
  EXPECT_EQ(cells.at(22, 23).fg, style.title_fg);
  EXPECT_EQ(cells.at(56, 23).bg, style.title_bg);
  EXPECT_EQ(cells.at(57, 23).fg, term::kColorDefault);
}

TEST(AboutScreen, HeightPlacesTheBannerAndTheListAndTheHintGoesOnTheBottomRow) {
  struct Case {
    int height;
    int banner_top;
  };
  // From 24 down to 15 the expected top equals height / 2 - 8 in integer division: 17 gives 8 - 8
  // = 0 and 15 gives 7 - 8 = -1, which cuts off the banner's first row. For 14 that sum would be
  // -1 as well, but the top expected is 0, so low terminals follow another rule.
  const Case cases[] = {{24, 4}, {18, 1}, {17, 0}, {16, 0}, {15, -1}, {14, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const term::CellBuffer cells = drawAbout(80, c.height);
    expectBannerAt(cells, 22, c.banner_top);
    const int list_top = c.banner_top + 8;
    EXPECT_EQ(span(cells, 22, list_top, 6), "Ctrl+←");
    EXPECT_EQ(span(cells, 22, list_top + 3, 26), "Ctrl+→  Move to Node Right");
    EXPECT_EQ(span(cells, 22, c.height - 1, kBannerWidth), vornsim::exit_txt);
  }
}

TEST(AboutScreen, TheHintCoversTheListOrTheBannerInALowTerminal) {
  // Height 10: the list is on rows 8 to 11 and the hint on row 9.
  const term::CellBuffer list_covered = drawAbout(80, 10);
  EXPECT_EQ(span(list_covered, 22, 8, 25), "Ctrl+←  Move to Node Left");
  // Comparing the whole row shows that nothing of the list entry below the hint sticks out. List
  // rows 10 and 11 fall off this grid, so drawing has to clip them.
  EXPECT_EQ(rowText(list_covered, 9),
            std::string(22, ' ') + std::string(vornsim::exit_txt) + std::string(23, ' '));

  // Height 3: the hint falls on the banner's third row, which is as wide.
  const term::CellBuffer banner_covered = drawAbout(80, 3);
  // Row 2 is left out because the hint lies there. Only rows 0 and 1 are compared, as the rest of
  // the banner is below the grid.
  expectBannerAt(banner_covered, 22, 0, 2);
  EXPECT_EQ(span(banner_covered, 22, 2, kBannerWidth), vornsim::exit_txt);
}

TEST(AboutScreen, WidthCentresWithTruncationTowardZero) {
  struct Case {
    int width;
    int start_x;
  };
  // Width 34 tells the two roundings apart: (34 - 35) / 2 is 0 when truncated but would be -1 when
  // floored. At 34 the last column of the banner and hint is cut; at 33, starting from -1, the
  // first and last both are.
  const Case cases[] = {{81, 23}, {80, 22}, {34, 0}, {33, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const term::CellBuffer cells = drawAbout(c.width, 24);
    expectBannerAt(cells, c.start_x, 4);
    std::string visible_hint;
    for (int i = 0; i < kBannerWidth; ++i) {
      // Builds the expected text with the same clipping that span applies. Taking one byte per
      // column works because the hint's 35 bytes fill 35 columns.
      if (c.start_x + i >= 0 && c.start_x + i < c.width) {
        visible_hint += vornsim::exit_txt[static_cast<std::size_t>(i)];
      }
    }
    EXPECT_EQ(span(cells, c.start_x, 23, kBannerWidth), visible_hint);
  }
}

TEST(AboutScreen, EveryKeyGoesBackToTheMainScreen) {
  AboutScreen screen;
  for (const std::uint16_t key : {term::kKeyEsc, term::kKeyF1, std::uint16_t{0}}) {
    term::Event event;
    event.key = key;
    EXPECT_EQ(screen.handleKeyEvent(event), vornsim::MainScreenIndex);
  }
  // Neither the key nor the kind of event matters: key 0 and an event that carries nothing still
  // lead back.
  EXPECT_EQ(screen.handleKeyEvent(term::Event::none()), vornsim::MainScreenIndex);
}

TEST(DrawCommandsAtPoint, EmptyListDrawsNothing) {
  term::CellBuffer cells = untouchedBuffer(10, 3);
  // The copy lets the final comparison cover the colours as well as the glyphs of every cell.
  const term::CellBuffer before = cells;
  vornsim::drawCommandsAtPoint(cells, {}, 1, 1, vornsim::defaultStyle());
  EXPECT_EQ(cells, before);
}

TEST(DrawCommandsAtPoint, KeysEndInTheSixthColumnCountingCodePoints) {
  const std::vector<Command> commands = {
      {"Esc", "quit"},      // padded with three written spaces
      {"\u2190x", "left"},  // two code points in four bytes
      {"Ctrl+\u2190", "six"},
      {"ABCDEFGHIJ", "over"},  // runs into the description, which wins
  };
  term::CellBuffer cells = untouchedBuffer(16, 4);
  vornsim::drawCommandsAtPoint(cells, commands, 1, 0, vornsim::defaultStyle());
  EXPECT_EQ(screenText(cells), (std::vector<std::string>{
                                   ".   Esc..quit...",
                                   ".    ←x..left...",
                                   ".Ctrl+←..six....",
                                   ".ABCDEFGHover...",
                               }));
  EXPECT_EQ(cells.at(1, 0).fg, vornsim::defaultStyle().default_fg);
  EXPECT_EQ(cells.at(1, 0).bg, vornsim::defaultStyle().default_bg);
}

TEST(DrawCommandsAtPoint, ABlankRowFollowsEveryOddEntryFromTheFourthOn) {
  const std::vector<Command> commands(8, Command{"k", "d"});
  term::CellBuffer cells = untouchedBuffer(12, 14);
  vornsim::drawCommandsAtPoint(cells, commands, 0, 2, vornsim::defaultStyle());
  std::vector<int> rows;
  for (int y = 0; y < cells.height(); ++y) {
    // A one-letter key is padded to end in the sixth column, so with x = 0 it stands in column 5.
    if (cells.at(5, y).ch == U'k') {
      rows.push_back(y);
    }
  }
  // Entries count from zero. Entries 0 to 3 take rows 2 to 5, the gap after entry 3 is row 6,
  // entries 4 and 5 take 7 and 8, and the gap after entry 5 is row 9.
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4, 5, 7, 8, 10, 11}));
}

}  // namespace
