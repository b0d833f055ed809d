#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/launcher.h"
#include "tests/support/program_pane.h"
#include "tests/support/terminfo_entry.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// tmux's own entry without an alternate screen, as on terminals that have
// none: the program then draws on the shell's screen, and no switch back
// restores the shell's colours.
constexpr const char* kEntry =
    "vorn-no-alternate|tmux without an alternate screen,\n"
    "\tsmcup@, rmcup@, use=tmux-256color,\n";

// Printed by the shell once the program has ended.
constexpr const char* kAfterwards = "the shell goes on";

// The way out leaves the default colours set: what the shell prints next
// must not come out in the picture's white on black.
TEST(LeaveWithoutAlternateScreen, TheShellGoesOnInTheDefaultColours) {
  ProgramPane pane;
  const std::filesystem::path terminfo = pane.workDir() / "terminfo";
  std::filesystem::create_directory(terminfo);
  ASSERT_EQ(testsupport::compileTerminfo(terminfo, kEntry), "");
  const std::string launcher =
      testsupport::writeLauncher(pane, std::string("#!/bin/sh\n'") + kProgramBinary +
                                           "'\ns=$?\necho '" + kAfterwards + "'\nexit $s\n");
  ASSERT_EQ(pane.start(launcher, {{"TERMINFO", terminfo.string()}, {"TERM", "vorn-no-alternate"}}),
            "");
  std::string diff;
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  pane.session().sendKeys({"Escape"});
  ASSERT_EQ(pane.waitForStatus(), 0);
  ASSERT_TRUE(pane.session().waitForText(kAfterwards)) << pane.session().captureText();

  const term::CellBuffer shown = pane.session().capture();
  int coloured = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const term::Cell& cell = shown.at(x, y);
      if (cell.fg == term::kColorDefault && cell.bg == term::kColorDefault) {
        continue;
      }
      if (coloured++ == 0) {
        ADD_FAILURE() << "first at (" << x << ", " << y << "): fg " << cell.fg << " bg " << cell.bg;
      }
    }
  }
  EXPECT_EQ(coloured, 0) << "cells not in the default colours";
}

}  // namespace
