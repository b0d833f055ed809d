#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/cell_buffer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_size.h"
#include "tests/support/tmux_session.h"
#include "tests/support/trace_log.h"

namespace testsupport {

// Printed by the wrapper before the program starts, so the shell's screen
// can be recognised once the program has given it back.
inline constexpr std::string_view kShellScreenMarker = "vornsim-e2e: the shell's screen";

// Empty when the grids are equal; otherwise the sizes or the first cells
// that differ.
std::string cellDifferences(const term::CellBuffer& actual, const term::CellBuffer& expected);

struct ProgramOptions {
  int width = kTerminalWidth;
  int height = kTerminalHeight;
  // Standard error goes to the pane instead of a file (stderrText()).
  bool stderr_to_pane = false;
  // Run the program as a job-control shell runs a job: in a process group
  // of its own, in the terminal's foreground. Otherwise it shares the
  // wrapper's group, which is orphaned, and the kernel drops stop signals.
  bool own_process_group = false;
  // Start the program with SIGHUP ignored, as nohup does.
  bool ignore_hangup = false;
};

// The program in a tmux pane of its own, started from a fresh working
// directory by a wrapper that prints kShellScreenMarker, records `stty -g`
// before and after, the program's pid and its exit status (128 + signal),
// and disables core dumps. The destructor kills the tmux server and removes
// the directories.
class ProgramPane {
 public:
  explicit ProgramPane(ProgramOptions options = {});
  ~ProgramPane();
  ProgramPane(const ProgramPane&) = delete;
  ProgramPane& operator=(const ProgramPane&) = delete;

  // Exists from construction, so a test can prepare it before start().
  const std::filesystem::path& workDir() const { return work_dir_; }

  // Empty when the pane started; otherwise what went wrong. env changes the
  // program's environment.
  std::string start(const std::string& binary, const EnvChanges& env = {});
  // start(), then waits for the first whole main picture and the pid.
  testing::AssertionResult startAndWaitForMainPicture(const std::string& binary,
                                                      const EnvChanges& env = {});

  const TmuxSession& session() const { return *session_; }
  const SttyRecord& record() const { return record_; }

  // The program's pid, waited for; -1 when it was not recorded in time.
  int pid() const;
  // Sends sig to the program only: never to -1 or 0, which reach others.
  testing::AssertionResult sendSignal(int sig) const;
  std::optional<int> waitForStatus(std::chrono::milliseconds timeout = kPaneTimeout) const;

  std::string stderrText() const;
  std::string log() const;
  // `stty -g` of the pane's terminal now, read from outside.
  std::string sttyNow() const;
  bool alternateScreen() const;

  // Polls until the pane shows expected (at expected's size). On a timeout
  // diff holds how the last capture differed.
  bool waitForPicture(const term::CellBuffer& expected, std::string& diff,
                      std::chrono::milliseconds timeout = kPaneTimeout) const;
  bool waitForMainPicture(std::string& diff,
                          std::chrono::milliseconds timeout = kPaneTimeout) const;
  // The same as assertions that carry the difference.
  testing::AssertionResult showsPicture(const term::CellBuffer& expected,
                                        std::chrono::milliseconds timeout = kPaneTimeout) const;
  testing::AssertionResult showsMainPicture(std::chrono::milliseconds timeout = kPaneTimeout) const;

  // The program has ended and the terminal is as the wrapper found it:
  // same stty settings, the shell's screen shown, no trace of the boxes,
  // and nothing on standard error (a sanitizer's report would be there).
  testing::AssertionResult terminalGivenBack() const;
  // The same while the program is stopped.
  testing::AssertionResult terminalGivenBackWhileStopped() const;
  // Sends Esc, then: the program ended with status 0 and terminalGivenBack().
  testing::AssertionResult leaveWithEscape() const;

 private:
  testing::AssertionResult shellScreenShown() const;

  ProgramOptions options_;
  TempDir root_;
  std::filesystem::path work_dir_;
  std::filesystem::path stderr_path_;
  SttyRecord record_;
  std::unique_ptr<TmuxSession> session_;
};

}  // namespace testsupport
