// The give-back made to fail once by a preloaded shim (tests/support/fault_shim):
// an interrupted restore, an allocation failure just after raw mode, a refused
// leave sequence. The terminal must come back exactly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "term/fd_io.h"
#include "tests/support/injected_fault.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::endedAndGaveBack;
using testsupport::Fault;
using testsupport::markOf;
using testsupport::ProgramPane;
using testsupport::startsWithPicture;
using testsupport::startWith;

// Holds a FIFO in the log's place open for reading until leave(): from then
// on the log cannot be opened, which ends the program with status 2.
class LogWatcher {
 public:
  explicit LogWatcher(const ProgramPane& pane) {
    const std::filesystem::path fifo = pane.workDir() / "vornsim_log";
    if (::mkfifo(fifo.c_str(), 0664) == 0) {
      fd_ = term::UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  bool watching() const { return fd_.valid(); }
  void leave() { fd_ = term::UniqueFd(); }

 private:
  term::UniqueFd fd_;
};

TEST(InjectedFaultGiveBack, OneInterruptedRestoreOfTheModeIsRetriedOnEveryWayOut) {
  SKIP_UNLESS_PRELOAD_WORKS();
  enum class WayOut { kEsc, kCtrlC, kTerminate, kAbort };
  struct Case {
    const char* name;
    WayOut way;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"Esc", WayOut::kEsc, 0, ""},
      {"Ctrl+C", WayOut::kCtrlC, 0, ""},
      {"SIGTERM", WayOut::kTerminate, testsupport::kShellSignalBase + SIGTERM, ""},
      {"the log lost", WayOut::kAbort, 2, "cannot open vornsim_log: No such device or address"},
  };
  // The first sets raw mode; the second gives the settings back.
  const Fault restore{.call = "tcsetattr", .nth = 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPane pane;
    std::optional<LogWatcher> watcher;
    if (c.way == WayOut::kAbort) {
      ASSERT_TRUE(watcher.emplace(pane).watching());
    }
    ASSERT_TRUE(startsWithPicture(pane, restore));
    switch (c.way) {
      case WayOut::kEsc:
        pane.session().sendKeys({"Escape"});
        break;
      case WayOut::kCtrlC:
        pane.session().sendKeys({"C-c"});
        break;
      case WayOut::kTerminate:
        ASSERT_TRUE(pane.sendSignal(SIGTERM));
        break;
      case WayOut::kAbort:
        watcher->leave();
        break;
    }
    EXPECT_TRUE(endedAndGaveBack(pane, c.status, c.reason));
    EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the restore was not interrupted";
  }
}

// Anything allocated between setting raw mode and being ready to undo it
// would leave the terminal raw when it fails.
TEST(InjectedFaultGiveBack, AnAllocationFailureJustAfterRawModeGivesTheTerminalBack) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  ASSERT_EQ(startWith(pane, Fault{.call = "alloc", .err = ENOMEM, .after = "tcsetattr"}), "");
  EXPECT_TRUE(endedAndGaveBack(pane, 2, "out of memory"));
  EXPECT_TRUE(std::filesystem::exists(markOf(pane)));
}

// A terminal that takes nothing for a moment (EAGAIN on a descriptor left
// non-blocking) must still get the whole leave sequence.
TEST(InjectedFaultGiveBack, ALeaveSequenceRefusedOnceStillLeavesTheAlternateScreen) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  const Fault refused{
      .call = "write", .err = EAGAIN, .on = "tty", .after = "tcsetattr", .after_nth = 2};
  ASSERT_TRUE(startsWithPicture(pane, refused));
  pane.session().sendKeys({"Escape"});
  EXPECT_TRUE(endedAndGaveBack(pane, 0));
  EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the leave sequence was not refused";
}

}  // namespace
