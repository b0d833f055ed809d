#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/cell_buffer.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// Generous, because test machines are shared and may be loaded.
inline constexpr std::chrono::milliseconds kPaneTimeout{5000};
inline constexpr std::chrono::milliseconds kPollInterval{20};

// Polls cond until it holds or the timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kPaneTimeout);

struct SessionOptions {
  int width = 80;
  int height = 24;
  std::string term = "tmux-256color";  // TERM inside the pane
  // Changes to this process's environment for the command, on top of a
  // UTF-8 locale (utf8Locale()).
  EnvChanges env;
};

// A tmux server of its own (its socket in a temporary directory of its own,
// no configuration file) with one detached session of a fixed size running
// argv, started without a shell. The pane stays when the command ends, so its
// exit status can be read. The server is a child of this process, not a
// daemon, and dies with it however it ends (a timeout's SIGKILL included),
// which hangs up the pane; it also dies with the thread that made it, so
// that thread must outlive the session. The destructor kills this server and nothing
// else, and removes the directory with the socket.
class TmuxSession {
 public:
  explicit TmuxSession(const std::vector<std::string>& argv, const SessionOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Empty when the session started; otherwise what tmux said.
  const std::string& startError() const { return start_error_; }
  // The path of this server's socket.
  const std::string& socketName() const { return socket_; }

  // Runs a tmux command against this server.
  ProcessResult tmux(std::vector<std::string> args) const;
  // Expands a format for the pane (display -p), without the newline.
  std::string format(const std::string& fmt) const;

  // Key names as tmux knows them: "Escape", "C-c", "Up", "F1", "q".
  void sendKeys(const std::vector<std::string>& keys) const;
  // Sends text literally, byte for byte.
  void sendText(const std::string& text) const;
  void resize(int width, int height) const;
  // Closes the pane, which hangs up its terminal.
  void killPane() const;

  std::string captureText() const;
  // The pane with colours, at its current size.
  term::CellBuffer capture() const;

  int paneWidth() const;
  int paneHeight() const;
  int panePid() const;
  std::string paneTty() const;
  // The command has ended and tmux knows how.
  bool paneDead() const;
  // The dead pane's exit status; none while it runs or when a signal ended it.
  std::optional<int> deadStatus() const;

  bool waitForText(std::string_view needle, std::chrono::milliseconds timeout = kPaneTimeout) const;
  bool waitForDead(std::chrono::milliseconds timeout = kPaneTimeout) const;

 private:
  int formatNumber(const std::string& fmt) const;
  bool waitForServer() const;

  TempDir dir_;  // outlives the server, which listens in it
  std::string socket_;
  std::unique_ptr<BackgroundProcess> server_;
  std::string start_error_;
};

// argv run as an interactive shell runs a foreground job: in a process group
// of its own that owns the terminal. A command that shares the pane's first
// group is in an orphaned group, where the kernel drops stop signals.
std::vector<std::string> inForegroundGroup(const std::vector<std::string>& argv);

// Wraps a command so that `stty -g` of the pane's terminal is recorded
// before and after it runs, together with its pid and exit status (128 +
// signal when a signal ended it), in files of a temporary directory that
// the destructor removes. The pane then stays open (a dead pane's modes are
// reset), so what the command left behind can still be read.
class SttyRecord {
 public:
  SttyRecord();
  SttyRecord(const SttyRecord&) = delete;
  SttyRecord& operator=(const SttyRecord&) = delete;

  // The command line to give the pane; argv keeps the wrapped command's pid.
  std::vector<std::string> wrap(const std::vector<std::string>& argv) const;

  // Each is none until written (each file appears whole).
  std::optional<std::string> before() const;
  std::optional<std::string> after() const;
  std::optional<int> pid() const;
  std::optional<int> status() const;

  // Waits until the command has ended and everything is recorded.
  bool waitForStatus(std::chrono::milliseconds timeout = kPaneTimeout) const;
  bool waitForPid(std::chrono::milliseconds timeout = kPaneTimeout) const;

 private:
  std::optional<std::string> read(const char* name) const;

  TempDir dir_;
};

}  // namespace testsupport
