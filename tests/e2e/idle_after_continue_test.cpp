// After a continue, whether it took the terminal over again or found it
// still taken, the picture is repainted once; then an idle program sends
// nothing at all.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::kEraseScreen;
using testsupport::kEscKey;

using testsupport::kBoxCorner;
// Several ticks: a repaint asked for and never cleared repeats on each.
constexpr std::chrono::milliseconds kIdleWatch{600};

TEST(IdleAfterContinue, OneRepaintThenNothing) {
  // The pty's session has no job control, so the kernel drops the stop
  // itself and the program takes the terminal over again at once.
  for (const int sig : {SIGTSTP, SIGCONT}) {
    SCOPED_TRACE(sig == SIGTSTP ? "stop" : "continue");
    const testsupport::TempDir dir;
    testsupport::AnsweringPty pty(testsupport::kProgramBinary, dir.path(),
                                  testsupport::QueryAnswer::kDeviceAttributesOnly);
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner));
    const std::size_t from = pty.output().size();
    ASSERT_EQ(::kill(pty.pid(), sig), 0);
    ASSERT_TRUE(pty.waitForOutput(kEraseScreen, from)) << "no repaint";
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner, from)) << "no picture";
    pty.pump(kIdleWatch);
    const std::size_t settled = pty.output().size();
    pty.pump(kIdleWatch);
    EXPECT_EQ(pty.output().size(), settled) << "idle frames after the repaint";
    pty.send(kEscKey);
    EXPECT_EQ(pty.waitForExit(), 0);
  }
}

}  // namespace
