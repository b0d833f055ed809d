#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/launcher.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// The only child of the job-control shell: the program.
int childOf(int pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  const std::string children = testsupport::readFile(path);
  return children.empty() ? -1 : std::stoi(children);
}

// Whether the terminal's foreground group is the shell's, as a job-control
// shell makes it while its job is stopped.
bool shellInForeground(const ProgramPane& pane) {
  const testsupport::ProcessResult ps =
      testsupport::runProcess({"ps", "-o", "tpgid=", "-p", std::to_string(pane.pid())});
  return ps.status == 0 && std::stoi(ps.out) == ::getpgid(pane.pid());
}

// A shell with job control takes the terminal while its job is stopped, so a
// resize then reaches the shell, never the program. Brought back with fg,
// the program must still draw at the size the terminal has now.
TEST(ResizeWhileStopped, FgUnderAJobControlShellDrawsAtTheNewSize) {
  ProgramPane pane(ProgramOptions{.stderr_to_pane = true});
  // The shell's read waits for Enter while the job is stopped.
  const std::string launcher = testsupport::writeLauncher(
      pane, std::string("#!/bin/bash\nset -m\n'") + kProgramBinary + "'\nread -r _\nfg\n");
  ASSERT_EQ(pane.start(launcher), "");
  std::string diff;
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  const int program = childOf(pane.pid());
  ASSERT_GT(program, 0);

  ASSERT_EQ(::kill(program, SIGTSTP), 0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::processState(program) == 'T'; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return shellInForeground(pane); }));
  pane.session().resize(100, 30);
  pane.session().sendKeys({"Enter"});
  EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;

  EXPECT_TRUE(pane.leaveWithEscape());
}

}  // namespace
