// Started in the background, the program stops on SIGTTOU as it takes the
// terminal over, as any full-screen program does. Whatever ends it there
// must end it at once, with the terminal as the user left it: the same
// settings and the main screen's lines.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/trailing_space.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kBinary = VORNSIM_BINARY;
constexpr std::string_view kBoxCorner = "\xe2\x94\x8c";
// Printed by the shell before the job starts; it must still be there after.
constexpr std::string_view kKeptLine = "kept-line";
constexpr int kTerminatedStatus = testsupport::kShellSignalBase + SIGTERM;
constexpr int kTimedOutStatus = 124;  // timeout's own, when it had to end the command
constexpr std::chrono::seconds kTimeoutLimit{2};

struct Shell {
  const char* name;  // also the program looked up in PATH
  std::vector<std::string> argv;
  // dash's kill sends no SIGCONT after it, so a stopped job, whatever the
  // program, stays stopped with the signal pending until `fg`.
  bool kill_continues;
};

// The job: the program under a shell that outlives the SIGTERM (a trap,
// which the program does not inherit) to record its status, the same
// whichever shell runs the job.
constexpr const char* kJobScript =
    "trap : TERM\n"
    "\"$@\"\n"
    "echo $? >status.tmp && mv status.tmp status\n";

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

bool installed(const char* program) {
  return testsupport::runProcess({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

std::string fileWhenThere(const std::filesystem::path& path) {
  testsupport::waitUntil([&] { return std::filesystem::exists(path); });
  return std::string(testsupport::withoutTrailingSpace(testsupport::readFile(path)));
}

// `vornsim &`, then `kill %1`, in each job-control shell a user may have.
TEST(BackgroundStart, KillEndsTheStoppedJobWithTheTerminalAsItWas) {
  const Shell shells[] = {
      {"bash", {"bash", "--norc", "--noprofile", "-i"}, true},
      {"zsh", {"zsh", "-f", "-i"}, true},
      {"mksh", {"mksh", "-i"}, true},
      {"ksh", {"ksh", "-i"}, true},
      {"dash", {"dash", "-m", "-i"}, false},
  };
  for (const Shell& sh : shells) {
    SCOPED_TRACE(sh.name);
    if (!installed(sh.name)) {
      ADD_FAILURE() << sh.name << " is not installed (.ci/run installs it)";
      continue;
    }
    const testsupport::TempDir dir;
    std::ofstream(dir.path() / "job") << kJobScript;
    testsupport::SessionOptions options;
    options.env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}, {"ENV", "/dev/null"}};
    const testsupport::TmuxSession shell(sh.argv, options);
    ASSERT_EQ(shell.startError(), "");
    shell.sendText("cd '" + dir.path().string() + "' && stty -g >before && printf '%s-%s\\n' " +
                   "kept line\n");
    shell.sendText(std::string("sh ./job '") + kBinary + "' & echo pid=$!\n");
    const int pid = backgroundPid(shell);
    ASSERT_GT(pid, 0) << shell.captureText();
    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::processState(pid) == 'T'; }))
        << "not stopped: " << shell.captureText();

    shell.sendText("kill %1\n");
    if (!sh.kill_continues) {
      shell.sendText("fg\n");
    }
    EXPECT_EQ(fileWhenThere(dir.path() / "status"), std::to_string(kTerminatedStatus))
        << shell.captureText();
    shell.sendText("stty -g >after.tmp && mv after.tmp after\n");
    EXPECT_EQ(fileWhenThere(dir.path() / "after"), fileWhenThere(dir.path() / "before"));
    const std::string text = shell.captureText();
    EXPECT_NE(text.find(kKeptLine), std::string::npos) << text;
    EXPECT_EQ(text.find(kBoxCorner), std::string::npos) << text;
  }
}

// A script has no job control: timeout runs the program in a process group
// of its own, in the background, and at its limit sends SIGTERM and SIGCONT.
TEST(BackgroundStart, TimeoutInAScriptEndsItAtTheLimit) {
  testsupport::ProgramPane pane;
  const std::filesystem::path script = pane.workDir().parent_path() / "script";
  std::ofstream(script) << "#!/bin/sh\ntimeout " << kTimeoutLimit.count() << " '" << kBinary
                        << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_EQ(pane.start(script.string()), "");
  EXPECT_EQ(pane.waitForStatus(kTimeoutLimit + testsupport::kPaneTimeout), kTimedOutStatus)
      << pane.session().captureText();
  EXPECT_TRUE(pane.terminalGivenBack());
}

}  // namespace
