// The program as a job that is not in the foreground. Started in the
// background it stops on SIGTTOU as it takes the terminal over, as any
// full-screen program does, and whatever ends it there must end it at once;
// giving the terminal back from the background must not stop it either.
// Either way the user finds the terminal as they left it: the same settings
// and the main screen's lines.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/launcher.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/trailing_space.h"

namespace {

using testsupport::kBoxCorner;
using testsupport::kProgramBinary;

constexpr int kTerminatedStatus = testsupport::kShellSignalBase + SIGTERM;
constexpr int kTimedOutStatus = 124;  // timeout's own, when it had to end the command
constexpr std::chrono::seconds kTimeoutLimit{2};

// The job: the program under a shell that records the job's process group
// and outlives a SIGTERM to it (a trap, which the program does not inherit)
// to record the program's status, the same whichever shell runs the job.
// Standard error goes to a file: from the background under `stty tostop`
// the shell's report of the signal would stop the shell.
constexpr const char* kJobScript =
    "echo $$ >group.tmp && mv group.tmp group\n"
    "trap : TERM\n"
    "exec 2>stderr\n"
    "\"$@\"\n"
    "echo $? >status.tmp && mv status.tmp status\n";

struct Shell {
  const char* name;  // also the program looked up in PATH
  std::vector<std::string> argv;
  // dash's kill sends no SIGCONT after it, so a stopped job, whatever the
  // program, stays stopped with the signal pending until `fg`.
  bool kill_continues = true;
};

const Shell kBash{"bash", {"bash", "--norc", "--noprofile", "-i"}};

bool installed(const char* program) {
  return testsupport::runProcess({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

// An interactive shell in a tmux pane, in a directory of its own that holds
// the job script and the files it and the test write.
class ShellWithJob {
 public:
  explicit ShellWithJob(const Shell& shell) : session_(shell.argv, sessionOptions()) {
    std::ofstream(dir_.path() / "job") << kJobScript;
  }

  const testsupport::TmuxSession& session() const { return session_; }

  // Records `stty -g` as "before" and prints a line that must survive.
  void prepare(const std::string& stty_arguments = "") const {
    const std::string stty = stty_arguments.empty() ? "" : "stty " + stty_arguments + " && ";
    session_.sendText("cd '" + dir_.path().string() + "' && " + stty +
                      "stty -g >before && printf '%s-%s\\n' kept line\n");
  }

  // `sh ./job vornsim`, then what follows it on the line (" &" or nothing).
  void startJob(const std::string& after) const {
    session_.sendText(std::string("sh ./job '") + kProgramBinary + "'" + after + "\n");
  }

  // The job's process group (the job shell's pid); 0 if never recorded.
  int group() const { return std::stoi("0" + fileWhenThere("group")); }

  std::string status() const { return fileWhenThere("status"); }

  // Whether the shell itself has seen the job stop, as a user's `kill %1`
  // much later would find it: a shell that has not yet reaped the stop
  // sends the kill without the SIGCONT a stopped job needs.
  bool shellSeesJobStopped() const {
    return testsupport::waitUntil([&] {
      std::filesystem::remove(dir_.path() / "jobs");
      session_.sendText("jobs >jobs.tmp; mv jobs.tmp jobs\n");
      const std::string jobs = fileWhenThere("jobs");
      return jobs.find("Stopped") != std::string::npos ||
             jobs.find("suspended") != std::string::npos;
    });
  }

  // The terminal as before: the same settings, the kept line on the main
  // screen, nothing of the program's picture.
  testing::AssertionResult asBefore() const {
    session_.sendText("stty -g >after.tmp && mv after.tmp after\n");
    const std::string after = fileWhenThere("after");
    const std::string before = fileWhenThere("before");
    if (after != before) {
      return testing::AssertionFailure() << "stty -g before: " << before << "\nafter:  " << after;
    }
    const std::string text = session_.captureText();
    if (text.find("kept-line") == std::string::npos || text.find(kBoxCorner) != std::string::npos) {
      return testing::AssertionFailure() << "the main screen is not as it was:\n" << text;
    }
    return testing::AssertionSuccess();
  }

 private:
  static testsupport::SessionOptions sessionOptions() {
    testsupport::SessionOptions options;
    options.env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}, {"ENV", "/dev/null"}};
    return options;
  }

  // The file's text without the newline, once it is there; empty if never.
  std::string fileWhenThere(const char* name) const {
    const std::filesystem::path path = dir_.path() / name;
    testsupport::waitUntil([&] { return std::filesystem::exists(path); });
    return std::string(testsupport::withoutTrailingSpace(testsupport::readFile(path)));
  }

  testsupport::TempDir dir_;
  testsupport::TmuxSession session_;
};

// A stopped job's kill needs the handler to run as the signal comes.
#define SKIP_UNDER_THREAD_SANITIZER()                                                \
  if (testsupport::kThreadSanitizedBuild) {                                          \
    GTEST_SKIP() << "ThreadSanitizer defers signal handlers to calls it intercepts"; \
  }

// Every process of the job's group is stopped: the job shell stops at once
// on a SIGTSTP to the group, the program only once its handler has given
// the terminal back, and the shell at the prompt knows only the first.
bool stopped(int group) {
  const auto every_member_stopped = [group] {
    int members = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const int pid = std::stoi(name);
      if (::getpgid(pid) != group) {
        continue;
      }
      ++members;
      if (testsupport::processState(pid) != 'T') {
        return false;
      }
    }
    return members > 1;
  };
  return group > 0 && testsupport::waitUntil(every_member_stopped);
}

// `vornsim &`, then `kill %1`, in each job-control shell a user may have.
TEST(BackgroundStart, KillEndsTheStoppedJobWithTheTerminalAsItWas) {
  SKIP_UNDER_THREAD_SANITIZER();
  const Shell shells[] = {
      kBash,
      {"zsh", {"zsh", "-f", "-i"}},
      {"mksh", {"mksh", "-i"}},
      {"ksh", {"ksh", "-i"}},
      {"dash", {"dash", "-m", "-i"}, false},
  };
  for (const Shell& sh : shells) {
    SCOPED_TRACE(sh.name);
    if (!installed(sh.name)) {
      ADD_FAILURE() << sh.name << " is not installed (.ci/run installs it)";
      continue;
    }
    const ShellWithJob shell(sh);
    ASSERT_EQ(shell.session().startError(), "");
    shell.prepare();
    shell.startJob(" &");
    ASSERT_TRUE(stopped(shell.group())) << shell.session().captureText();
    ASSERT_TRUE(shell.shellSeesJobStopped()) << shell.session().captureText();

    shell.session().sendText("kill %1\n");
    if (!sh.kill_continues) {
      shell.session().sendText("fg\n");
    }
    EXPECT_EQ(shell.status(), std::to_string(kTerminatedStatus)) << shell.session().captureText();
    EXPECT_TRUE(shell.asBefore());
  }
}

// A script has no job control: timeout runs the program in a process group
// of its own, in the background, and at its limit sends SIGTERM and SIGCONT.
TEST(BackgroundStart, TimeoutInAScriptEndsItAtTheLimit) {
  SKIP_UNDER_THREAD_SANITIZER();
  testsupport::ProgramPane pane;
  const std::string script =
      "#!/bin/sh\ntimeout " + std::to_string(kTimeoutLimit.count()) + " '" + kProgramBinary + "'\n";
  ASSERT_EQ(pane.start(testsupport::writeLauncher(pane, script)), "");
  EXPECT_EQ(pane.waitForStatus(kTimeoutLimit + testsupport::kPaneTimeout), kTimedOutStatus)
      << pane.session().captureText();
  EXPECT_TRUE(pane.terminalGivenBack());
}

// SIGSTOP leaves the terminal taken over while the shell takes the
// foreground back; `kill %1` then gives it back from the background, where
// the settings' change, and under `stty tostop` the leave sequence too,
// would stop the process on SIGTTOU with the SIGTERM's handler running.
TEST(BackgroundGiveBack, KillAfterSigstopGivesTheTerminalBackWithoutStopping) {
  SKIP_UNDER_THREAD_SANITIZER();
  const ShellWithJob shell(kBash);
  ASSERT_EQ(shell.session().startError(), "");
  shell.prepare("tostop");
  shell.startJob("");
  ASSERT_TRUE(shell.session().waitForText(kBoxCorner)) << shell.session().captureText();
  const int group = shell.group();
  ASSERT_GT(group, 1);
  ASSERT_EQ(::kill(-group, SIGSTOP), 0);
  ASSERT_TRUE(stopped(group));

  shell.session().sendText("kill %1\n");
  EXPECT_EQ(shell.status(), std::to_string(kTerminatedStatus)) << shell.session().captureText();
  EXPECT_TRUE(shell.asBefore());
}

// `bg` after a stop: the SIGCONT's handler finds the process in the
// background, and taking the terminal over would stop it there on SIGTTOU
// with the termination signals held. It stops with them let through
// instead, so the kill ends it (the explicit SIGCONT makes that independent
// of whether the shell has seen the second stop yet).
TEST(BackgroundGiveBack, KillAfterBgEndsTheJobStoppedAgain) {
  SKIP_UNDER_THREAD_SANITIZER();
  const ShellWithJob shell(kBash);
  ASSERT_EQ(shell.session().startError(), "");
  shell.prepare();
  shell.startJob("");
  ASSERT_TRUE(shell.session().waitForText(kBoxCorner)) << shell.session().captureText();
  const int group = shell.group();
  ASSERT_GT(group, 1);
  ASSERT_EQ(::kill(-group, SIGTSTP), 0);
  ASSERT_TRUE(stopped(group));

  shell.session().sendText("bg\n");
  shell.session().sendText("kill %1; kill -CONT %1\n");
  EXPECT_EQ(shell.status(), std::to_string(kTerminatedStatus)) << shell.session().captureText();
  EXPECT_TRUE(shell.asBefore());
}

}  // namespace
