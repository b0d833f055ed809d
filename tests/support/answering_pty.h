#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/terminal_size.h"
#include "tests/support/tmux_session.h"

namespace testsupport {

// How the terminal on the far side of the pty answers the keyboard-protocol
// query (CSI ? u), which the program sends followed by DA1 (CSI c).
enum class QueryAnswer {
  kProtocolAndDeviceAttributes,  // a kitty-protocol terminal: flags, then DA1
  kDeviceAttributesOnly,         // any other terminal: DA1 alone
};

// When the answer goes out, as a terminal at the far end of a slow link
// sends it.
struct AnswerTiming {
  std::chrono::milliseconds delay{0};  // after the query was read
  // The answer's first split_at bytes go first, the rest split_gap later;
  // 0 sends it whole.
  std::size_t split_at = 0;
  std::chrono::milliseconds split_gap{0};
  bool never = false;
  // Typed in the same write as the answer's last byte; with never, by
  // sendWhatIsLeft().
  std::string then{};
};

struct PtyOptions {
  QueryAnswer answer = QueryAnswer::kDeviceAttributesOnly;
  AnswerTiming timing{};
  // Run the program as a job-control shell runs a job: in a process group
  // of its own, in the foreground, below a parent of the same session, so
  // a stop stops it. Otherwise it leads the session, whose group is
  // orphaned, and the kernel drops stop signals.
  bool as_job = false;
  int width = kTerminalWidth;
  int height = kTerminalHeight;
  EnvChanges env{};  // the program's, beside TERM and a UTF-8 locale
};

// A program on a pty of the test's own, started in dir with env's changes
// to its environment, its output kept whole. Each query it sends is
// answered as `answer` says. The destructor kills it (by pid) if it still
// runs.
class AnsweringPty {
 public:
  AnsweringPty(const std::string& binary, const std::filesystem::path& dir, QueryAnswer answer);
  AnsweringPty(const std::string& binary, const std::filesystem::path& dir, PtyOptions options);
  ~AnsweringPty();
  AnsweringPty(const AnsweringPty&) = delete;
  AnsweringPty& operator=(const AnsweringPty&) = delete;

  // The process forked, whose status waitForExit() reports: the program,
  // or as_job its parent, which ends as the program ended.
  pid_t pid() const { return pid_; }
  // The program itself; -1 when it cannot be found.
  pid_t programPid() const;
  // Everything the program wrote so far (pump() or a wait reads more).
  const std::string& output() const { return output_; }

  void send(std::string_view bytes) const;
  // Reads what is there, answering queries, for at most `wait`.
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Reads until the output holds needle after position from.
  bool waitForOutput(std::string_view needle, std::size_t from = 0,
                     std::chrono::milliseconds timeout = kPaneTimeout);
  // The exit status (128 + signal for a signal), reading meanwhile.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPaneTimeout);

  // Sends at once every piece of an answer not yet sent, and `then`.
  void sendWhatIsLeft();
  // Takes every byte the terminal holds for the next reader of the pty
  // (the shell, after the program), without waiting.
  std::string takeQueuedInput() const;

 private:
  struct Piece {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  void start(const std::string& binary, const std::filesystem::path& dir);
  void answerQueries();
  void sendDuePieces();

  PtyOptions options_;
  int master_ = -1;
  int slave_ = -1;  // the test's own, so the queue outlives the program
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
  std::size_t answered_to_ = 0;  // queries before this offset are answered
  std::vector<Piece> pieces_;    // answers still to send, in order
  bool then_sent_ = false;
};

}  // namespace testsupport
