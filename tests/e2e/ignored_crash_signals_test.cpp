#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/program_pane.h"

namespace {

using testsupport::ProgramPane;

constexpr const char* kBinary = VORNSIM_BINARY;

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
    const std::filesystem::path launcher = pane.workDir().parent_path() / "launcher";
    std::ofstream(launcher) << "#!/bin/sh\ntrap '' " << sig << "\nexec '" << kBinary << "'\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    ASSERT_EQ(pane.start(launcher.string()), "");
    std::string diff;
    ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_EQ(pane.waitForStatus(), testsupport::kShellSignalBase + sig);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

}  // namespace
