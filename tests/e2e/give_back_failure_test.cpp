// The give-back when the terminal refuses part of it, through the real
// program with a preloaded fault shim: every step still tried, and the user
// told (one line, status 2) when something could not be given back.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/injected_fault.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"
#include "tests/support/unopenable_log.h"

namespace {

using testsupport::Fault;
using testsupport::markOf;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;
using testsupport::startsWithPicture;

constexpr const char* kCannotGiveBack = "vornsim: cannot give the terminal back: ";
// Printable parts of sequences, so the shim's environment needs no escapes.
constexpr const char* kPasteOffText = "[?2004l";
constexpr const char* kFrameStartText = "[?2026h";
using testsupport::kBoxCorner;

// The screen modes are back whatever else failed: the alternate screen
// left, the cursor shown, the keypad in its normal mode.
testing::AssertionResult screenModesBack(const ProgramPane& pane) {
  const testsupport::TmuxSession& s = pane.session();
  if (pane.alternateScreen()) {
    return testing::AssertionFailure() << "the alternate screen is still on";
  }
  if (s.format("#{cursor_flag}") != "1") {
    return testing::AssertionFailure() << "the cursor is still hidden";
  }
  if (s.format("#{keypad_flag}") != "0") {
    return testing::AssertionFailure() << "the keypad is still in transmit mode";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult endedSaying(const ProgramPane& pane, int status, const std::string& line) {
  const std::optional<int> ended = pane.waitForStatus();
  if (ended != status) {
    return testing::AssertionFailure() << "status " << ended.value_or(-1) << ", expected " << status
                                       << "; " << pane.stderrText();
  }
  if (pane.stderrText() != line) {
    return testing::AssertionFailure() << "standard error: " << pane.stderrText();
  }
  return testing::AssertionSuccess();
}

// The write of the undo bytes keeps failing whenever it holds bracketed
// paste's undo: that step is lost, and every other one still goes out.
TEST(GiveBackFailure, ALeaveWriteThatKeepsFailingStillSendsEveryOtherUndo) {
  SKIP_UNLESS_PRELOAD_WORKS();
  // 0: a write that takes nothing, which the write loop reports as EIO.
  for (const int err : {EIO, ENOSPC, EBADF, 0}) {
    SCOPED_TRACE(err == 0 ? "no progress" : std::strerror(err));
    ProgramPane pane;
    const Fault refused{
        .call = "write", .err = err, .on = "tty", .lasting = true, .containing = kPasteOffText};
    ASSERT_TRUE(startsWithPicture(pane, refused));
    pane.session().sendKeys({"Escape"});
    EXPECT_TRUE(endedSaying(
        pane, 2, kCannotGiveBack + std::string(std::strerror(err == 0 ? EIO : err)) + "\n"));
    EXPECT_TRUE(screenModesBack(pane));
    EXPECT_EQ(pane.record().before(), pane.record().after()) << "the settings come first";
  }
}

// The settings cannot be put back: the bytes still go, and the user is
// told; after a fatal error, in a line of its own after the error's.
TEST(GiveBackFailure, SettingsThatCannotBePutBackAreReported) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const std::string cannot = kCannotGiveBack + std::string(std::strerror(EIO)) + "\n";
  // The first call makes the settings raw; the second puts them back.
  const Fault refused{.call = "tcsetattr", .nth = 2, .err = EIO};
  {
    SCOPED_TRACE("Esc");
    ProgramPane pane;
    ASSERT_TRUE(startsWithPicture(pane, refused));
    pane.session().sendKeys({"Escape"});
    EXPECT_TRUE(endedSaying(pane, 2, cannot));
    EXPECT_TRUE(screenModesBack(pane));
  }
  {
    SCOPED_TRACE("a fatal error");
    ProgramPane pane;
    // A log nobody reads cannot be opened: the first picture ends the run.
    ASSERT_NO_FATAL_FAILURE(testsupport::makeTheLogUnopenable(pane.workDir()));
    ASSERT_EQ(testsupport::startWith(pane, refused), "");
    EXPECT_TRUE(endedSaying(
        pane, 2, "vornsim: cannot open vornsim_log: No such device or address\n" + cannot));
    EXPECT_TRUE(screenModesBack(pane));
  }
}

// A stop gives the terminal back; the continue cannot make it raw again.
// The program ends as on a fatal error, and never draws on the terminal it
// does not hold.
TEST(GiveBackFailure, ATakeoverAfterAStopThatFailsEndsTheProgram) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane(ProgramOptions{.own_process_group = true});
  // Raw at start, back at the stop, raw again at the continue.
  ASSERT_TRUE(startsWithPicture(pane, Fault{.call = "tcsetattr", .nth = 3, .err = EIO}));
  ASSERT_TRUE(pane.sendSignal(SIGTSTP));
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::processState(pane.pid()) == 'T'; }));
  ASSERT_TRUE(pane.sendSignal(SIGCONT));
  EXPECT_TRUE(endedSaying(
      pane, 2,
      "vornsim: cannot take the terminal over again: " + std::string(std::strerror(EIO)) + "\n"));
  EXPECT_TRUE(screenModesBack(pane));
  EXPECT_EQ(pane.record().before(), pane.record().after());
  EXPECT_EQ(pane.session().captureText().find(kBoxCorner), std::string::npos)
      << "drawn after the failed takeover:\n"
      << pane.session().captureText();
}

// A termination signal's give-back waits only briefly, for which the
// terminal is made non-blocking for the call; when that cannot be done, the
// bytes still go out.
TEST(GiveBackFailure, ABriefGiveBackWithoutNonBlockingStillSendsTheBytes) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  ASSERT_TRUE(startsWithPicture(pane, Fault{.call = "fcntl", .err = EBADF, .lasting = true}));
  ASSERT_TRUE(pane.sendSignal(SIGTERM));
  EXPECT_EQ(pane.waitForStatus(), testsupport::kShellSignalBase + SIGTERM);
  EXPECT_TRUE(pane.terminalGivenBack());
  EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "fcntl never failed";
}

// Every frame after the first takes nothing: each is dropped after a few
// tries, no thread spins on it, and Esc still ends the program.
TEST(GiveBackFailure, FramesThatTakeNothingNeitherSpinNorHoldTheExit) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  const Fault stuck{.call = "write",
                    .nth = 2,
                    .err = 0,
                    .on = "tty",
                    .lasting = true,
                    .containing = kFrameStartText};
  ASSERT_TRUE(startsWithPicture(pane, stuck));
  pane.session().resize(60, 20);  // a full repaint each tick from now on
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(markOf(pane)); }));
  const std::optional<std::chrono::nanoseconds> before = testsupport::cpuTime(pane.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::optional<std::chrono::nanoseconds> after = testsupport::cpuTime(pane.pid());
  ASSERT_TRUE(before && after);
  // A spinning thread would take the whole second.
  EXPECT_LT(*after - *before, std::chrono::milliseconds(500));
  pane.session().sendKeys({"Escape"});
  EXPECT_EQ(pane.waitForStatus(), 0) << pane.stderrText();
  EXPECT_TRUE(screenModesBack(pane));
}

}  // namespace
