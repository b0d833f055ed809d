// The way out wakes no thread: with every write to a pipe made to fail by a
// preloaded shim, Esc still ends the program, and it writes to no pipe.

#include <gtest/gtest.h>

#include <cerrno>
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

// After Esc the reader waits in its poll and no more keys come; the process
// ends around it, so nothing has to reach it through a pipe.
TEST(InjectedFaultWake, EscEndsTheProgramWithoutWritingToAPipe) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  ASSERT_TRUE(startsWithPicture(pane, Fault{.call = "write", .err = EPIPE, .on = "pipe"}));
  pane.session().sendKeys({"Escape"});
  EXPECT_TRUE(endedAndGaveBack(pane, 0));
  EXPECT_FALSE(std::filesystem::exists(markOf(pane))) << "the way out wrote to a pipe";
}

}  // namespace
