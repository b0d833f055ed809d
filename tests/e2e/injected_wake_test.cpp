// The wake after Esc made to fail by a preloaded shim: Esc still ends the program.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/injected_fault.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::endedAndGaveBack;
using testsupport::Fault;
using testsupport::markOf;
using testsupport::ProgramPane;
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

}  // namespace
