#include "src/screen_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/style.h"
#include "tests/support/blank_screen.h"
#include "tests/support/cell_text.h"
#include "tests/support/temp_working_dir.h"
#include "tests/support/trace_log.h"

namespace {

using testsupport::blankScreen;
using testsupport::kDrawTrace;
using testsupport::kModelBuildTrace;
using testsupport::readLog;
using vornsim::MainScreen;
using vornsim::VRN_CPU;

// Counts glyphs other than a space, so on a grid from blankScreen the result is the number of box
// cells drawn; a space written over a space goes unnoticed.
int drawnCells(const term::CellBuffer& cells) {
  int count = 0;
  for (const term::Cell& cell : cells.cells()) {
    count += cell.ch != U' ' ? 1 : 0;
  }
  return count;
}

class MainScreenTest : public testing::Test {
 protected:
  // Declared before screen_, so the directory is entered before the screen exists and left only
  // after the screen is gone. Each test gets a new pair and thus starts without an old log.
  testsupport::TempWorkingDir dir_;
  MainScreen screen_;
};

TEST(MainScreenKeys, EscLeavesTheHelpKeysOpenAboutAndEverythingElseRedraws) {
  // A resize event that happens to hold the Esc code must not exit: the kind of event has to be
  // looked at before its key.
  term::Event resize_with_esc_code = term::Event::resize(0, 0);
  resize_with_esc_code.key = term::kKeyEsc;
  struct Case {
    term::Event event;
    std::int64_t expected;
  };
  const Case cases[] = {
      {term::Event::keyPress(term::kKeyEsc), vornsim::ExitScreenIndex},
      {term::Event::keyPress(term::kKeyEsc, term::kModAlt | term::kModCtrl),
       vornsim::ExitScreenIndex},
      {term::Event::keyPress(term::kKeyF1), vornsim::AboutScreenIndex},
      {term::Event::character(U'?'), vornsim::AboutScreenIndex},
      {term::Event::keyPress(term::kKeyF1 + 1), vornsim::MainScreenIndex},
      {term::Event::character(U'a'), vornsim::MainScreenIndex},
      {term::Event::keyPress(term::kKeyLeft, term::kModCtrl), vornsim::MainScreenIndex},
      {resize_with_esc_code, vornsim::MainScreenIndex},
  };
  MainScreen screen;
  for (const Case& c : cases) {
    EXPECT_EQ(screen.handleKeyEvent(c.event), c.expected)
        << "key " << c.event.key << " ch " << c.event.ch;
  }
}

TEST_F(MainScreenTest, FirstDrawBuildsTheMachineOnceAndEveryDrawTracesTheWalk) {
  term::CellBuffer cells = blankScreen(80, 24);
  screen_.drawScreen(cells, vornsim::defaultStyle());
  EXPECT_EQ(screen_.GameMode, 1);
  ASSERT_NE(screen_.the_cpu, nullptr);
  // Kept only to compare addresses after the second draw; the_cpu still owns the machine. An equal
  // address and a log without a second build trace together show that nothing was rebuilt.
  const VRN_CPU* machine = screen_.the_cpu.get();
  const std::string first_trace = readLog();
  EXPECT_EQ(first_trace, std::string(kModelBuildTrace) + std::string(kDrawTrace))
      << "the machine is built first";

  const term::CellBuffer first_picture = cells;
  // A fresh grid makes the second draw paint the whole picture by itself; on the old one, cells it
  // failed to draw would still look right.
  cells = blankScreen(80, 24);
  screen_.drawScreen(cells, vornsim::defaultStyle());
  EXPECT_EQ(screen_.the_cpu.get(), machine);
  EXPECT_EQ(readLog(), first_trace + std::string(kDrawTrace));
  EXPECT_EQ(cells, first_picture);
}

TEST_F(MainScreenTest, TwentyFourRowsShowTheTopBoxesWholeAndTheTopOfTheOthers) {
  term::CellBuffer cells = blankScreen(80, 24);
  const vornsim::Style style = vornsim::defaultStyle();
  screen_.drawScreen(cells, style);

  // Row 0: four whole boxes of 64 cells. Row 1: the top edge and five rows
  // of both sides of each box.
  EXPECT_EQ(drawnCells(cells), 4 * 64 + 4 * (17 + 5 * 2));
  for (const int left : {0, 18, 36, 54}) {
    EXPECT_EQ(cells.at(left, 0).ch, U'\u250C');
    EXPECT_EQ(cells.at(left + 16, 0).ch, U'\u2510');
    EXPECT_EQ(cells.at(left, 16).ch, U'\u2514');
    EXPECT_EQ(cells.at(left + 16, 16).ch, U'\u2518');
    EXPECT_EQ(cells.at(left + 17, 0).ch, U' ') << "one blank column between boxes";
    EXPECT_EQ(cells.at(left, 18).ch, U'\u250C');
    EXPECT_EQ(cells.at(left, 23).ch, U'|');
    EXPECT_EQ(cells.at(left + 8, 8).ch, U' ') << "the inside stays blank";
  }
  EXPECT_EQ(testsupport::rowText(cells, 17), std::string(80, ' '));
  const term::Cell& corner = cells.at(0, 0);
  EXPECT_EQ(corner.fg, style.default_fg);
  EXPECT_EQ(corner.bg, style.default_bg);
}

// The grid's 18-cell pitch and 16-cell side, read off one box's corners.
TEST_F(MainScreenTest, BoxOfRowOneEntryTwoSpansThirtySixEighteenToFiftyTwoThirtyFour) {
  term::CellBuffer cells = blankScreen(80, 40);
  screen_.drawScreen(cells, vornsim::defaultStyle());
  // Rows and entries count from zero and boxes repeat every 18 cells, 17 plus one blank: entry 2
  // starts at 2 * 18 = 36, row 1 at 18, and the far corner is 16 further on each axis.
  EXPECT_EQ(cells.at(36, 18).ch, U'\u250C');
  EXPECT_EQ(cells.at(52, 18).ch, U'\u2510');
  EXPECT_EQ(cells.at(36, 34).ch, U'\u2514');
  EXPECT_EQ(cells.at(52, 34).ch, U'\u2518');
}

// A screen already marked as built draws the machine it holds, even an empty
// one, and builds none.
TEST_F(MainScreenTest, AMarkedScreenDrawsTheMachineItHasWithoutBuilding) {
  struct Case {
    const char* name;
    std::vector<std::size_t> row_lengths;
    const char* trace;
    int cells;
  };
  const Case cases[] = {
      {"no rows", {}, "", 0},
      {"a row with no entries", {0}, "Node Row: 0\n", 0},
      {"two rows of two",
       {2, 2},
       "Node Row: 0\nNode Col: 0\nNode Col: 1\nNode Row: 1\nNode Col: 0\nNode Col: 1\n",
       4 * 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Draws append to the log and each case compares all of it, so what the previous case wrote
    // has to go. Removing a file that does not exist is not an error.
    std::filesystem::remove("vornsim_log");
    MainScreen screen;
    // This is the value the first draw leaves behind. Setting it by hand makes drawScreen skip the
    // build, so the_cpu has to be supplied here too.
    screen.GameMode = 1;
    screen.the_cpu = std::make_unique<VRN_CPU>();
    for (const std::size_t length : c.row_lengths) {
      auto& row = screen.the_cpu->nodes.emplace_back();
      for (std::size_t i = 0; i < length; ++i) {
        row.emplace_back(std::make_unique<vornsim::VRN_CodeNode>());
      }
    }
    term::CellBuffer cells = blankScreen(80, 40);
    screen.drawScreen(cells, vornsim::defaultStyle());
    EXPECT_EQ(screen.GameMode, 1);
    EXPECT_EQ(screen.the_cpu->nodes.size(), c.row_lengths.size()) << "nothing was built";
    EXPECT_EQ(readLog(), c.trace);
    EXPECT_EQ(drawnCells(cells), c.cells);
  }
}

}  // namespace
