#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/launcher.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// A launcher beside the pane's working directory that ignores sig, then
// becomes the program.
std::string launcherIgnoring(const ProgramPane& pane, int sig) {
  return testsupport::writeLauncher(
      pane, "#!/bin/sh\ntrap '' " + std::to_string(sig) + "\nexec '" + kProgramBinary + "'\n");
}

// A crash signal that was ignored when the program started still ends it once
// the terminal is given back: a handler that put the ignoring back and
// returned would leave it running with the terminal no longer its own.
// Sent from outside, so no fault comes again after the handler. Signals a
// sanitizer keeps for itself are left out.
TEST(IgnoredCrashSignals, StillEndTheProgramByTheSignalAfterGivingTheTerminalBack) {
  struct Case {
    int sig;
    const char* name;
  };
  for (const auto& [sig, name] : {Case{SIGABRT, "SIGABRT"}, Case{SIGILL, "SIGILL"},
                                  Case{SIGTRAP, "SIGTRAP"}, Case{SIGSYS, "SIGSYS"}}) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_EQ(pane.start(launcherIgnoring(pane, sig)), "");
    std::string diff;
    ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_EQ(pane.waitForStatus(), testsupport::kShellSignalBase + sig);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

// A stop signal ignored at start (a shell without job control) stays
// ignored: run as a job, which a stop would really stop, the program keeps
// its terminal and goes on taking keys.
TEST(IgnoredStopSignal, LeavesTheProgramRunningWithTheTerminal) {
  ProgramPane pane(ProgramOptions{.own_process_group = true});
  ASSERT_EQ(pane.start(launcherIgnoring(pane, SIGTSTP)), "");
  std::string diff;
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  ASSERT_TRUE(pane.sendSignal(SIGTSTP));
  // Delivered long before the key has come through tmux and the reader.
  pane.session().sendKeys({"F1"});
  EXPECT_TRUE(pane.session().waitForText("Press any key to return")) << "no About screen";
  EXPECT_NE(testsupport::processState(pane.pid()), 'T');
  EXPECT_TRUE(pane.alternateScreen());
  pane.session().sendKeys({"x"});
  EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
  EXPECT_TRUE(pane.leaveWithEscape());
}

}  // namespace
