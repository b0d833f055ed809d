// A signal that lands after raw mode is set but before the enter sequence
// goes out (a preloaded shim raises it as that tcsetattr returns): only the
// settings are on, so only they are given back. The leave sequence would
// erase the user's main screen, which was never left.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/injected_fault.h"
#include "tests/support/launcher.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the program with the shim, which raises sig right after raw mode,
// in its environment alone.
std::string launcherScript(int sig) {
  return std::string("#!/bin/sh\nexec env LD_PRELOAD='") + testsupport::kFaultShim +
         "' VORNSIM_RAISE_AFTER_RAW=" + std::to_string(sig) + " '" + testsupport::kProgramBinary +
         "'\n";
}

TEST(SignalBeforeEnter, GivesBackTheSettingsAndSendsNothing) {
  SKIP_UNLESS_PRELOAD_WORKS();
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const int status = testsupport::kShellSignalBase + sig;
    {
      // What the user sees: the shell's screen with its lines, the settings
      // as they were.
      testsupport::ProgramPane pane;
      const std::string launcher = testsupport::writeLauncher(pane, launcherScript(sig));
      ASSERT_EQ(pane.start(launcher), "");
      EXPECT_EQ(pane.waitForStatus(), status) << pane.stderrText();
      EXPECT_TRUE(pane.terminalGivenBack());
    }
    {
      // What went out: not one byte.
      const testsupport::TempDir dir;
      const std::string launcher = testsupport::writeLauncher(dir.path(), launcherScript(sig));
      testsupport::AnsweringPty pty(launcher, dir.path(),
                                    testsupport::QueryAnswer::kDeviceAttributesOnly);
      EXPECT_EQ(pty.waitForExit(), status);
      EXPECT_EQ(pty.output(), "");
    }
  }
}

}  // namespace
