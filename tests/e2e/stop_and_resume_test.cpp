// A stop from outside gives the terminal back; SIGCONT takes it again.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// Stopped, the program gives the terminal back; on SIGCONT it takes it again
// and paints the whole picture onto the fresh alternate screen. Run as a
// shell's job (a group of its own) it must stop. In the wrapper's group,
// which is orphaned, some kernels drop the stop: then it must take the
// terminal back at once and go on.
TEST(FaultSignals, StopGivesTheTerminalBackAndContinueRepaintsTheWholePicture) {
  constexpr auto kDroppedStopWait = 2s;
  for (const bool own_group : {true, false}) {
    SCOPED_TRACE(own_group ? "own process group" : "orphaned process group");
    ProgramPane pane(ProgramOptions{.own_process_group = own_group});
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    ASSERT_TRUE(pane.sendSignal(SIGTSTP));
    const bool stopped =
        testsupport::waitUntil([&] { return testsupport::processState(pid) == 'T'; },
                               own_group ? testsupport::kPaneTimeout : kDroppedStopWait);
    if (own_group || stopped) {
      ASSERT_TRUE(stopped) << "state " << testsupport::processState(pid).value_or('?');
      EXPECT_TRUE(pane.terminalGivenBackWhileStopped());
      ASSERT_TRUE(pane.sendSignal(SIGCONT));
    }
    // Same size, so only the repaint after the take-over can fill the
    // alternate screen, which tmux blanks on entry.
    EXPECT_TRUE(pane.showsMainPicture());
    EXPECT_TRUE(pane.alternateScreen());
    EXPECT_NE(pane.sttyNow(), pane.record().before()) << "not in raw mode again";
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

}  // namespace
