// Job control as a shell's user meets it: started in the background and
// brought to the foreground, stopped and continued over and over, and a
// SIGCONT that comes while the terminal is still taken over.

#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/occurrences.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::occurrences;

using testsupport::kBoxCorner;
using testsupport::kEnterAlternateScreen;
using testsupport::kEraseScreen;
using testsupport::kEscKey;
using testsupport::kProgramBinary;
using testsupport::kTerminalHeight;
using testsupport::kTerminalWidth;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

constexpr int kCycles = 3;

bool stopped(int pid) {
  return testsupport::waitUntil([&] { return testsupport::processState(pid) == 'T'; });
}

bool showsMainPicture(const testsupport::TmuxSession& session) {
  const term::CellBuffer expected = testsupport::mainScreenPicture(kTerminalWidth, kTerminalHeight);
  return testsupport::waitUntil(
      [&] { return testsupport::cellDifferences(session.capture(), expected).empty(); });
}

// A job-control shell prints the new job's pid on `echo pid=$!`.
int backgroundPid(const testsupport::TmuxSession& shell) {
  int pid = -1;
  testsupport::waitUntil([&] {
    const std::string text = shell.captureText();
    const std::size_t at = text.rfind("pid=");
    if (at == std::string::npos || at + 4 >= text.size() || text[at + 4] < '0' ||
        text[at + 4] > '9') {
      return false;
    }
    pid = std::stoi(text.substr(at + 4));
    return true;
  });
  return pid;
}

// The first tcsetattr of a background job stops it (SIGTTOU); `fg`
// continues it, and the interrupted call must be made again, not taken as a
// failure.
TEST(JobControl, StartedInTheBackgroundItTakesTheTerminalOverOnFg) {
  const testsupport::TempDir dir;
  testsupport::SessionOptions options;
  options.env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
  const testsupport::TmuxSession shell({"bash", "--norc", "--noprofile", "-i"}, options);
  ASSERT_EQ(shell.startError(), "");
  const std::filesystem::path before = dir.path() / "before";
  const std::filesystem::path after = dir.path() / "after";
  shell.sendText("cd '" + dir.path().string() + "' && stty -g > before\n");
  shell.sendText(std::string("'") + kProgramBinary + "' & echo pid=$!\n");
  const int pid = backgroundPid(shell);
  ASSERT_GT(pid, 0) << shell.captureText();
  ASSERT_TRUE(stopped(pid)) << "state " << testsupport::processState(pid).value_or('?');

  shell.sendText("fg\n");
  ASSERT_TRUE(showsMainPicture(shell)) << shell.captureText();
  shell.sendKeys({"Escape"});
  // Typed on at once, the next bytes would make the Esc an Alt+key.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }));
  shell.sendText("echo status=$?; stty -g > after.tmp && mv after.tmp after\n");
  EXPECT_TRUE(shell.waitForText("status=0")) << shell.captureText();
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(after); }));
  EXPECT_EQ(testsupport::readFile(after), testsupport::readFile(before));
  EXPECT_EQ(shell.captureText().find(kBoxCorner), std::string::npos);
}

TEST(JobControl, EveryStopAndContinueGivesTheTerminalBackAndTakesItAgain) {
  ProgramPane pane(ProgramOptions{.own_process_group = true});
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::string diff;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(pane.sendSignal(SIGTSTP));
    ASSERT_TRUE(stopped(pane.pid()));
    EXPECT_TRUE(pane.terminalGivenBackWhileStopped());
    ASSERT_TRUE(pane.sendSignal(SIGCONT));
    EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
    EXPECT_TRUE(pane.alternateScreen());
    EXPECT_NE(pane.sttyNow(), pane.record().before()) << "not in raw mode again";
  }
  EXPECT_TRUE(pane.leaveWithEscape());
}

int showCursorProp(VTermProp prop, VTermValue* value, void* visible) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    *static_cast<bool*>(visible) = value->boolean != 0;
  }
  return 1;
}

// libvterm saves the cursor's visibility with the alternate screen, so a
// second entry while in it would bring back the hidden cursor on leaving.
bool cursorVisibleAfter(std::string_view bytes) {
  VTerm* vt = vterm_new(kTerminalHeight, kTerminalWidth);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = showCursorProp;
  bool visible = true;
  vterm_screen_set_callbacks(screen, &callbacks, &visible);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_free(vt);
  return visible;
}

// After SIGSTOP, or a stray `kill -CONT`, the terminal is still taken over:
// the picture is painted again, but the modes are not entered a second time.
TEST(JobControl, AContinueWhileTakenOverRepaintsWithoutEnteringAgain) {
  const testsupport::TempDir dir;
  testsupport::AnsweringPty pty(kProgramBinary, dir.path(),
                                testsupport::QueryAnswer::kDeviceAttributesOnly);
  ASSERT_TRUE(pty.waitForOutput(kBoxCorner));
  for (int i = 0; i < 2; ++i) {
    const std::size_t from = pty.output().size();
    ASSERT_EQ(::kill(pty.pid(), SIGCONT), 0);
    EXPECT_TRUE(pty.waitForOutput(kEraseScreen, from)) << "no repaint";
  }
  pty.send(kEscKey);
  EXPECT_EQ(pty.waitForExit(), 0);
  EXPECT_EQ(occurrences(pty.output(), kEnterAlternateScreen), 1U);
  EXPECT_TRUE(cursorVisibleAfter(pty.output()));

  ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::string diff;
  ASSERT_TRUE(pane.sendSignal(SIGCONT));
  EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
  EXPECT_TRUE(pane.leaveWithEscape());
  EXPECT_EQ(pane.session().format("#{cursor_flag}"), "1");
}

}  // namespace
