// The program as a user meets it: its pictures in real tmux panes, the keys
// that leave it and how it fails at start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/screen_about.h"
#include "term/attr.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

constexpr const char* kLogName = "vornsim_log";
constexpr const char* kMessagePrefix = "vornsim: ";

constexpr term::Attr kWhite = term::kColorWhite;
constexpr term::Attr kBlack = term::kColorBlack;

// The main screen's picture, compared cell by cell with glyphs and colours.
TEST(ProgramPicture, MainScreenAtEverySizeThenEscEndsWithZeroAndAWholeLog) {
  struct Case {
    int width;
    int height;
    const char* what;
  };
  const Case cases[] = {
      {80, 24, "row 1 cut below its sides' fifth row"},
      {20, 10, "one box cut on two sides"},
      {200, 60, "all eight boxes whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ": " + c.what);
    ProgramPane pane(ProgramOptions{.width = c.width, .height = c.height});
    EXPECT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    EXPECT_TRUE(pane.alternateScreen());
    // Only the status: at 20 columns the shell's marker line wraps.
    pane.session().sendKeys({"Escape"});
    EXPECT_EQ(pane.waitForStatus(), 0);
    const auto draws = testsupport::drawsInLog(pane.log());
    ASSERT_TRUE(draws.has_value()) << pane.log();
    EXPECT_GE(*draws, 1);
  }
}

TEST(ProgramExit, EachLeavingKeyEndsWithZeroAndGivesTheTerminalBack) {
  for (const char* key : {"Escape", "C-c", "C-z"}) {
    SCOPED_TRACE(key);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    pane.session().sendKeys({key});
    EXPECT_EQ(pane.waitForStatus(), 0);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

// The About screen at 80x24: banner rows 4-8 from column 22, the list on
// rows 12-15 (keys in columns 22-27, descriptions from 30), the bold hint on
// row 23 in columns 22-56; everything else blank on black.
term::CellBuffer aboutPicture80x24() {
  constexpr int kWidth = 80;
  constexpr int kHeight = 24;
  constexpr int kLeft = 22;
  constexpr int kBannerTop = 4;
  constexpr int kListTop = 12;
  constexpr int kDescriptionLeft = 30;
  const term::Cell blank{term::kSpace, term::kColorDefault, kBlack};
  term::CellBuffer cells;
  cells.reset(kWidth, kHeight, blank);
  const auto put = [&cells](int x, int y, std::u32string_view text, term::Attr fg) {
    for (const char32_t ch : text) {
      cells.setCell(x++, y, ch, fg, kBlack);
    }
  };
  for (std::size_t row = 0; row < vornsim::kBanner.size(); ++row) {
    int x = kLeft;
    for (const char ch : vornsim::kBanner[row]) {
      if (ch != ' ') {
        cells.setCell(x, kBannerTop + static_cast<int>(row), static_cast<char32_t>(ch), kWhite,
                      kBlack);
      }
      ++x;
    }
  }
  const std::u32string_view keys[] = {U"Ctrl+\u2190", U"Ctrl+\u2193", U"Ctrl+\u2191",
                                      U"Ctrl+\u2192"};
  const std::u32string_view descriptions[] = {U"Move to Node Left", U"Move to Node Down",
                                              U"Move to Node Up", U"Move to Node Right"};
  for (int i = 0; i < 4; ++i) {
    put(kLeft, kListTop + i, keys[i], kWhite);
    put(kDescriptionLeft, kListTop + i, descriptions[i], kWhite);
  }
  put(kLeft, kHeight - 1, U"Press any key to return to emulator",
      static_cast<term::Attr>(kWhite | term::kAttrBold));
  return cells;
}

TEST(ProgramAbout, OpensOnF1OrQuestionMarkAndAnyKeyReturnsToTheMainScreen) {
  struct Case {
    const char* open;
    const char* back;
  };
  const Case cases[] = {
      {"F1", "Escape"},
      {"?", "x"},
      {"F1", "Up"},
  };
  const term::CellBuffer about = aboutPicture80x24();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.open) + " then " + c.back);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    pane.session().sendKeys({c.open});
    EXPECT_TRUE(pane.showsPicture(about));
    pane.session().sendKeys({c.back});
    EXPECT_TRUE(pane.showsMainPicture());
    EXPECT_FALSE(pane.record().status().has_value()) << "the key back ended the program";
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

// Ctrl+C and Ctrl+Z end the program from the About screen too.
TEST(ProgramAbout, CtrlCAndCtrlZEndTheProgramFromIt) {
  for (const char* key : {"C-c", "C-z"}) {
    SCOPED_TRACE(key);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    pane.session().sendKeys({"?"});
    ASSERT_TRUE(pane.showsPicture(aboutPicture80x24()));
    pane.session().sendKeys({key});
    EXPECT_EQ(pane.waitForStatus(), 0);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

// The log is opened at the first draw; a directory in its place aborts. The
// message comes after the terminal was given back: sent to the pane, it
// must be on the shell's screen, not on the vanished alternate one.
TEST(ProgramStart, UnopenableLogAbortsWithTwoAfterGivingTheTerminalBack) {
  for (const bool stderr_to_pane : {false, true}) {
    SCOPED_TRACE(stderr_to_pane ? "stderr to the pane" : "stderr to a file");
    ProgramPane pane(ProgramOptions{.stderr_to_pane = stderr_to_pane});
    std::filesystem::create_directory(pane.workDir() / kLogName);
    ASSERT_EQ(pane.start(kProgramBinary), "");
    EXPECT_EQ(pane.waitForStatus(), 2);
    const auto before = pane.record().before();
    EXPECT_EQ(before, pane.record().after());
    EXPECT_FALSE(pane.alternateScreen());
    EXPECT_TRUE(std::filesystem::is_empty(pane.workDir() / kLogName));
    if (stderr_to_pane) {
      const std::string shown = pane.session().captureText();
      const auto at = shown.find(std::string("\n") + kMessagePrefix);
      EXPECT_NE(at, std::string::npos) << shown;
      EXPECT_NE(shown.find("Is a directory", at), std::string::npos) << shown;
    } else {
      const std::string err = pane.stderrText();
      EXPECT_TRUE(err.starts_with(kMessagePrefix)) << err;
      EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "not exactly one line: " << err;
    }
  }
}

// Outside any terminal: a new session without a controlling terminal and
// standard streams that are not terminals.
TEST(ProgramStart, NoControllingTerminalAbortsWithTwoAndDrawsNothing) {
  ProgramPane dir;  // used only for its working directory
  const testsupport::ProcessResult r = testsupport::runProcess(
      {"setsid", "--wait", "env", "-C", dir.workDir().string(), kProgramBinary});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with(kMessagePrefix)) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not exactly one line: " << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.workDir() / kLogName));
}

}  // namespace
