// Terminal types the program refuses, and terminfo entries that shadow the exit keys.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/e2e_basics.h"
#include "tests/support/ended_at_start.h"
#include "tests/support/program_pane.h"
#include "tests/support/terminfo_entry.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::abortedWith;
using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// A type the layer cannot drive is refused before it touches the terminal.
TEST(FaultTerminalType, ATypeWithoutEcma48CursorAddressingIsRefused) {
  ProgramPane pane;
  ASSERT_EQ(pane.start(kProgramBinary, {{"TERM", "vt52"}}), "");
  EXPECT_TRUE(abortedWith(pane,
                          "terminal type 'vt52' does not take ANSI (ECMA-48) cursor "
                          "addressing"));
  EXPECT_FALSE(std::filesystem::exists(pane.workDir() / "vornsim_log")) << "it drew";
}

// Some entries give Down as ^Z alone, or a function key as ^C; here tmux's
// entry with both. The exit keys must still end the program.
TEST(FaultTerminalType, KeyStringsOfTheEntryNeverTakeTheExitKeys) {
  constexpr const char* kEntry =
      "vorn-shadowed-exits|tmux with Down as ^Z and F1 as ^C,\n"
      "\tkcud1=^Z, kf1=^C, use=tmux-256color,\n";
  for (const char* exit_key : {"C-z", "C-c"}) {
    SCOPED_TRACE(exit_key);
    ProgramPane pane;
    const std::filesystem::path terminfo = pane.workDir() / "terminfo";
    std::filesystem::create_directory(terminfo);
    ASSERT_EQ(testsupport::compileTerminfo(terminfo, kEntry), "");
    ASSERT_TRUE(pane.startAndWaitForMainPicture(
        kProgramBinary, {{"TERMINFO", terminfo.string()}, {"TERM", "vorn-shadowed-exits"}}));
    pane.session().sendKeys({exit_key});
    EXPECT_EQ(pane.waitForStatus(), 0);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

}  // namespace
