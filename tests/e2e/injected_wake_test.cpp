// The wake after Esc made to fail by a preloaded shim: Esc still ends the program.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/answering_pty.h"
#include "tests/support/injected_fault.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::AnsweringPty;
using testsupport::endedAndGaveBack;
using testsupport::Fault;
using testsupport::kBoxCorner;
using testsupport::kEscKey;
using testsupport::kFaultShim;
using testsupport::kLeaveAlternateScreen;
using testsupport::kProgramBinary;
using testsupport::markOf;
using testsupport::ProgramPane;
using testsupport::PtyOptions;
using testsupport::startsWithPicture;

// The wake after Esc is the first write to a pipe; the reader waits in its
// poll, and no more keys come to end that wait.
TEST(InjectedFaultWake, AFailedWakeStillEndsTheProgramOnEsc) {
  SKIP_UNLESS_PRELOAD_WORKS();
  for (const int err : {EAGAIN, EPIPE}) {
    SCOPED_TRACE(std::strerror(err));
    ProgramPane pane;
    ASSERT_TRUE(startsWithPicture(pane, Fault{.call = "write", .err = err, .on = "pipe"}));
    pane.session().sendKeys({"Escape"});
    EXPECT_TRUE(endedAndGaveBack(pane, 0));
    EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the wake did not fail";
  }
}

// Neither the wake byte nor its fallback, the copy of the read end over the
// write end, can be made: the reader's wait must still end at exit.
TEST(InjectedFaultWake, EscEndsItWhenNeitherTheWakeNorItsFallbackWorks) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const testsupport::TempDir dir;
  AnsweringPty pty(kProgramBinary, dir.path(),
                   PtyOptions{.env = {{"LD_PRELOAD", kFaultShim}, {"VORNSIM_FAULT_NO_WAKE", "1"}}});
  ASSERT_TRUE(pty.waitForOutput(kBoxCorner)) << testing::PrintToString(pty.output());
  pty.send(kEscKey);
  EXPECT_EQ(pty.waitForExit(), 0);
  EXPECT_NE(pty.output().rfind(kLeaveAlternateScreen), std::string::npos);
}

}  // namespace
