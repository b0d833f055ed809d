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
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kBinary = VORNSIM_BINARY;
constexpr const char* kShim = VORNSIM_FAULT_SHIM;

// Runs the program with the shim, which raises sig right after raw mode,
// in its environment alone.
std::filesystem::path writeLauncher(const std::filesystem::path& dir, int sig) {
  std::filesystem::path launcher = dir / "launcher";
  std::ofstream(launcher) << "#!/bin/sh\nexec env LD_PRELOAD='" << kShim
                          << "' VORNSIM_RAISE_AFTER_RAW=" << sig << " '" << kBinary << "'\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return launcher;
}

TEST(SignalBeforeEnter, GivesBackTheSettingsAndSendsNothing) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitized build's runtime leaves no room for a preloaded shim";
  }
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const int status = testsupport::kShellSignalBase + sig;
    {
      // What the user sees: the shell's screen with its lines, the settings
      // as they were.
      testsupport::ProgramPane pane;
      ASSERT_EQ(pane.start(writeLauncher(pane.workDir().parent_path(), sig).string()), "");
      EXPECT_EQ(pane.waitForStatus(), status) << pane.stderrText();
      EXPECT_TRUE(pane.terminalGivenBack());
    }
    {
      // What went out: not one byte.
      const testsupport::TempDir dir;
      testsupport::AnsweringPty pty(writeLauncher(dir.path(), sig).string(), dir.path(),
                                    testsupport::QueryAnswer::kDeviceAttributesOnly);
      EXPECT_EQ(pty.waitForExit(), status);
      EXPECT_EQ(pty.output(), "");
    }
  }
}

}  // namespace
