// The terminal hung up: with SIGHUP or, under nohup, only from the reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/launcher.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;
using testsupport::writeLauncher;

// Closing the pane hangs up the terminal. With SIGHUP ignored the program
// learns of it only from its reads, and must end rather than spin on them.
TEST(FaultHangup, KilledPaneEndsTheProgramWithinASecond) {
  for (const bool ignore_hangup : {false, true}) {
    SCOPED_TRACE(ignore_hangup ? "SIGHUP ignored" : "SIGHUP default");
    ProgramPane pane(ProgramOptions{.ignore_hangup = ignore_hangup});
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    pane.session().killPane();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, 1s))
        << "still there, state " << testsupport::processState(pid).value_or('?');
  }
}

// Under nohup no SIGHUP comes; the hangup shows only as the terminal's end.
// That is no way to leave: status 2 and a line that says why, as for every
// other failure.
TEST(FaultHangup, UnderNohupALostTerminalEndsWithStatusTwoAndSaysSo) {
  ProgramPane pane(ProgramOptions{.ignore_hangup = true});
  // The pane's own recorder dies with the pane; this one ignores the
  // hangup too and keeps the status (written aside, so it appears whole).
  const std::string status_file = (pane.workDir() / "status").string();
  const std::string launcher = writeLauncher(
      pane, std::string("#!/bin/sh\n'") + kProgramBinary + "'\necho $? >'" + status_file +
                ".tmp'\nmv '" + status_file + ".tmp' '" + status_file + "'\n");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(launcher));
  pane.session().killPane();
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(status_file); }));
  EXPECT_EQ(testsupport::readFile(status_file), "2\n");
  EXPECT_EQ(pane.stderrText(), "vornsim: the terminal hung up\n");
}

}  // namespace
