// Writes a signal cuts short (EINTR) or a full disk cuts in half, through
// the real program with a preloaded fault shim: the fatal line, the log and
// a termination signal's give-back each still get their bytes out whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/injected_fault.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/occurrences.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/unopenable_log.h"

namespace {

using testsupport::Fault;
using testsupport::kEraseScreen;
using testsupport::kLeaveAlternateScreen;
using testsupport::markOf;
using testsupport::ProgramPane;
using testsupport::startsWithPicture;

using testsupport::kBoxCorner;

bool reached(const ProgramPane& pane) {
  return std::filesystem::exists(markOf(pane));
}

// The log cannot be opened (a FIFO nobody reads), and the first write of
// the fatal line is interrupted: the line must still arrive whole.
TEST(InterruptedWrites, TheFatalLineIsWrittenAgainAfterEintr) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  ASSERT_NO_FATAL_FAILURE(testsupport::makeTheLogUnopenable(pane.workDir()));
  const Fault cut{.call = "write", .err = EINTR, .on = "file", .containing = "vornsim: "};
  ASSERT_EQ(testsupport::startWith(pane, cut), "");
  EXPECT_EQ(pane.waitForStatus(), 2);
  EXPECT_EQ(pane.stderrText(), "vornsim: cannot open vornsim_log: No such device or address\n");
  EXPECT_TRUE(reached(pane));
}

TEST(InterruptedWrites, ALogLineIsWrittenAgainAfterEintr) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  const Fault cut{.call = "write", .err = EINTR, .on = "file", .containing = "Add Node"};
  ASSERT_TRUE(startsWithPicture(pane, cut));
  EXPECT_TRUE(pane.leaveWithEscape());
  EXPECT_TRUE(reached(pane));
  // Two rows of four nodes, each built with its line.
  const std::string log = pane.log();
  EXPECT_EQ(testsupport::occurrences(log, "Add Node ("), 8U) << log.substr(0, 400);
}

// The write of the leave bytes in a termination signal's give-back is
// interrupted once: all of them must still arrive, the blanking of the
// picture (the first step) included.
TEST(InterruptedWrites, ATerminationSignalsGiveBackIsWrittenAgainAfterEintr) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const testsupport::TempDir dir;
  const std::filesystem::path mark = dir.path() / "fault-reached";
  const Fault cut{.call = "write", .err = EINTR, .on = "tty", .containing = "[?1049l"};
  testsupport::AnsweringPty pty(
      testsupport::kProgramBinary, dir.path(),
      testsupport::PtyOptions{.env = testsupport::faultEnvironment(cut, mark)});
  ASSERT_TRUE(pty.waitForOutput(kBoxCorner));
  ASSERT_EQ(::kill(pty.pid(), SIGTERM), 0);
  EXPECT_EQ(pty.waitForExit(), testsupport::kShellSignalBase + SIGTERM);
  EXPECT_TRUE(std::filesystem::exists(mark));
  const std::string_view out = pty.output();
  const std::size_t erase = out.rfind(kEraseScreen);
  EXPECT_NE(erase, std::string_view::npos);
  EXPECT_GT(erase, out.rfind(kBoxCorner)) << "the picture was not blanked";
  EXPECT_GT(out.rfind(kLeaveAlternateScreen), erase);
}

// The disk fills up in the middle of a log line and stays full: the half
// line is taken back, so the log holds whole lines only, and the program
// goes on without its log.
TEST(InterruptedWrites, ALogLineCutByAFullDiskIsTakenBack) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  const Fault full{
      .call = "write", .nth = 3, .err = ENOSPC, .on = "file", .lasting = true, .short_write = true};
  ASSERT_TRUE(startsWithPicture(pane, full));
  pane.session().resize(50, 30);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(50, 30)));
  EXPECT_TRUE(pane.leaveWithEscape());
  EXPECT_TRUE(reached(pane));
  const std::string log = pane.log();
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(log.ends_with('\n')) << "a cut line is left: " << log;
}

}  // namespace
