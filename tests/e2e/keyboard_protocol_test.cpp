// The keyboard protocol on a pty that answers the program's query as a real
// terminal would: pushed only where the terminal reported the protocol, and
// popped before the alternate screen goes on every way out.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::AnsweringPty;
using testsupport::kBoxCorner;
using testsupport::kEnterAlternateScreen;
using testsupport::kKeyboardPop;
using testsupport::kKeyboardPushDisambiguate;
using testsupport::kLeaveAlternateScreen;
using testsupport::kProgramBinary;
using testsupport::kShellSignalBase;
using testsupport::QueryAnswer;

enum class WayOut { kEsc, kCtrlC, kTerminate, kStop };

struct Case {
  const char* name;
  WayOut way;
  std::string_view legacy_key;  // sent when nothing was pushed
  std::string_view pushed_key;  // how the terminal sends it with the push
  int status;
};

const Case kCases[] = {
    {"Esc", WayOut::kEsc, "\x1b", "\x1b[27u", 0},
    {"Ctrl+C", WayOut::kCtrlC, "\x03", "\x1b[99;5u", 0},
    {"SIGTERM", WayOut::kTerminate, "", "", kShellSignalBase + SIGTERM},
    // On a pty of its own the program's group is orphaned, so the stop is
    // dropped: it gives the terminal back, takes it again at once, and Esc
    // ends it afterwards.
    {"a stop", WayOut::kStop, "\x1b", "\x1b[27u", 0},
};

// Leaves as the case says; the output from `from` on holds the way out.
void leave(AnsweringPty& pty, const Case& c, bool pushed, std::size_t from) {
  if (c.way == WayOut::kTerminate) {
    ASSERT_EQ(::kill(pty.pid(), SIGTERM), 0);
    return;
  }
  if (c.way == WayOut::kStop) {
    ASSERT_EQ(::kill(pty.pid(), SIGTSTP), 0);
    ASSERT_TRUE(pty.waitForOutput(kLeaveAlternateScreen, from)) << "not given back on the stop";
    ASSERT_TRUE(
        pty.waitForOutput(kEnterAlternateScreen, pty.output().find(kLeaveAlternateScreen, from)))
        << "not taken over again after the stop";
  }
  pty.send(pushed ? c.pushed_key : c.legacy_key);
}

// Needs the reader to report the flags reply before DA1's, and that report
// wired to requestKeyboardPush: enable it together with those.
TEST(KeyboardProtocol, PushedWhereReportedAndPoppedBeforeLeavingOnEveryWayOut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    AnsweringPty pty(kProgramBinary, dir.path(), QueryAnswer::kProtocolAndDeviceAttributes);
    ASSERT_TRUE(pty.waitForOutput(kKeyboardPushDisambiguate)) << "never pushed";
    const std::size_t pushed_at = pty.output().find(kKeyboardPushDisambiguate);
    ASSERT_NO_FATAL_FAILURE(leave(pty, c, true, pushed_at));
    EXPECT_EQ(pty.waitForExit(), c.status);
    const std::string& out = pty.output();
    const std::size_t popped_at = out.find(kKeyboardPop, pushed_at);
    ASSERT_NE(popped_at, std::string::npos) << "never popped";
    EXPECT_LT(popped_at, out.find(kLeaveAlternateScreen, popped_at)) << "popped after leaving";
    if (c.way == WayOut::kStop) {
      const std::size_t again = out.find(kKeyboardPushDisambiguate, popped_at);
      ASSERT_NE(again, std::string::npos) << "not pushed again after the stop";
      EXPECT_NE(out.find(kKeyboardPop, again), std::string::npos) << "not popped at the end";
    }
    EXPECT_GT(out.rfind(kLeaveAlternateScreen), out.rfind(kKeyboardPop));
  }
}

TEST(KeyboardProtocol, ATerminalThatAnswersOnlyDeviceAttributesIsNeverPushedOrPopped) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    AnsweringPty pty(kProgramBinary, dir.path(), QueryAnswer::kDeviceAttributesOnly);
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner)) << pty.output();
    ASSERT_NO_FATAL_FAILURE(leave(pty, c, false, 0));
    EXPECT_EQ(pty.waitForExit(), c.status);
    const std::string& out = pty.output();
    EXPECT_EQ(out.find(kKeyboardPushDisambiguate), std::string::npos);
    EXPECT_EQ(out.find(kKeyboardPop), std::string::npos);
    EXPECT_NE(out.rfind(kLeaveAlternateScreen), std::string::npos)
        << "never left the alternate screen";
  }
}

}  // namespace
