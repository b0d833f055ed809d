#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr std::chrono::milliseconds kProcessTimeout{10000};
// A shell reports a command that a signal ended as this plus the signal.
inline constexpr int kShellSignalBase = 128;

// Variables set (name, value) or, with no value, removed.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessOptions {
  // Changes to this process's environment for the child.
  EnvChanges env;
  // The child is killed when it runs longer than this.
  std::chrono::milliseconds timeout = kProcessTimeout;
};

struct ProcessResult {
  // The exit status, or kShellSignalBase + the signal number when a signal
  // ended it; -1 when it could not be started.
  int status = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv (looked up in PATH) with stdin from /dev/null, without a shell,
// and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The environment of this process with the changes applied, as NAME=value.
std::vector<std::string> environmentWith(const EnvChanges& changes);

// True while a process with this id exists (a zombie counts as gone).
bool processAlive(int pid);

// argv (looked up in PATH) run in the background with its standard streams
// on /dev/null. The kernel kills it when the thread that started it ends, so
// it dies with a test that is killed, by its timeout or otherwise; the
// destructor kills it too unless it has ended, and reaps it.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv,
                             const ProcessOptions& options = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // -1 when it could not be started.
  int pid() const { return pid_; }
  // Reaps it when it has ended; false from then on.
  bool running();
  // Waits for it to end by itself; kills it when it has not within timeout.
  void waitOrKill(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
};

}  // namespace testsupport
