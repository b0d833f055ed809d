// Signals from outside: those that end the program give the terminal back and
// end it at once even while the terminal does not read; those of failed
// writes leave it running.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kProgramBinary;
using testsupport::kShellSignalBase;
using testsupport::ProgramPane;
using testsupport::waitingInSyscall;
using testsupport::withoutSanitizerSegvHandler;

// Every signal whose default action ends the process, crashes and
// real-time signals included.
TEST(FaultSignals, FatalSignalsFromOutsideKillItButGiveTheTerminalBack) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM"},         {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},
      {SIGQUIT, "SIGQUIT"},         {SIGSEGV, "SIGSEGV"},   {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},         {SIGALRM, "SIGALRM"},   {SIGVTALRM, "SIGVTALRM"},
      {SIGPROF, "SIGPROF"},         {SIGXCPU, "SIGXCPU"},   {SIGSYS, "SIGSYS"},
      {SIGTRAP, "SIGTRAP"},         {SIGIO, "SIGIO"},       {SIGPWR, "SIGPWR"},
      {SIGSTKFLT, "SIGSTKFLT"},     {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"},
      {SIGRTMAX - 1, "SIGRTMAX-1"}, {SIGRTMAX, "SIGRTMAX"},
  };
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary, withoutSanitizerSegvHandler()));
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_EQ(pane.waitForStatus(), kShellSignalBase + sig) << "it must die by the signal";
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

// SIGPIPE and SIGXFSZ come from the program's own writes to a closed pipe
// or past the file size limit; they must make those writes fail, not end
// it, even when sent from outside.
TEST(FaultSignals, SignalsOfFailedWritesFromOutsideLeaveItRunning) {
  struct Case {
    int sig;
    const char* name;
  };
  for (const auto& [sig, name] : {Case{SIGPIPE, "SIGPIPE"}, Case{SIGXFSZ, "SIGXFSZ"}}) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    ASSERT_TRUE(pane.sendSignal(sig));
    // Delivered long before the key has come through tmux and the reader.
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

// Output stopped on the pane's terminal, as a terminal that no longer reads
// leaves it: every write to it waits. Resumed on destruction.
class StoppedOutput {
 public:
  explicit StoppedOutput(const std::string& tty)
      : fd_(::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    stopped_ = fd_ >= 0 && ::tcflow(fd_, TCOOFF) == 0;
  }
  ~StoppedOutput() {
    resume();
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  StoppedOutput(const StoppedOutput&) = delete;
  StoppedOutput& operator=(const StoppedOutput&) = delete;

  bool stopped() const { return stopped_; }
  void resume() {
    if (stopped_) {
      ::tcflow(fd_, TCOON);
      stopped_ = false;
    }
  }

 private:
  int fd_;
  bool stopped_ = false;
};

// A termination signal must end the program at once even while a frame's
// write waits for the terminal: its settings are restored without waiting
// for output to drain. The leave sequence cannot get through while output
// is stopped, so the screen is not checked.
TEST(FaultStall, TerminationSignalsEndItWhileTheTerminalDoesNotRead) {
  constexpr auto kDeathBound = 2s;
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM"},
                        {SIGHUP, "SIGHUP"},
                        {SIGINT, "SIGINT"},
                        {SIGQUIT, "SIGQUIT"},
                        {SIGUSR1, "SIGUSR1"}};
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    StoppedOutput stall(pane.session().paneTty());
    ASSERT_TRUE(stall.stopped());
    pane.session().resize(60, 20);  // a frame that cannot go out
    ASSERT_TRUE(testsupport::waitUntil([&] { return waitingInSyscall(pid, pid) == SYS_write; }))
        << "the frame's write does not wait";
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, kDeathBound))
        << "still there while the terminal does not read";
    EXPECT_EQ(pane.sttyNow(), pane.record().before()) << "settings not restored at once";
    stall.resume();
    EXPECT_EQ(pane.waitForStatus(), kShellSignalBase + sig);
  }
}

}  // namespace
