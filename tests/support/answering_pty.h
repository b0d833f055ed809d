#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/terminal_size.h"
#include "tests/support/tmux_session.h"

namespace testsupport {

// How the terminal on the far side of the pty answers the keyboard-protocol
// query (CSI ? u), which the program sends followed by DA1 (CSI c).
enum class QueryAnswer {
  kProtocolAndDeviceAttributes,  // a kitty-protocol terminal: flags, then DA1
  kDeviceAttributesOnly,         // any other terminal: DA1 alone
};

// A program on a pty of the test's own, started in dir with env's changes
// to its environment, its output kept whole. Each query it sends is
// answered as `answer` says. The destructor kills it (by pid) if it still
// runs.
class AnsweringPty {
 public:
  AnsweringPty(const std::string& binary, const std::filesystem::path& dir, QueryAnswer answer,
               int width = kTerminalWidth, int height = kTerminalHeight,
               const EnvChanges& env = {});
  ~AnsweringPty();
  AnsweringPty(const AnsweringPty&) = delete;
  AnsweringPty& operator=(const AnsweringPty&) = delete;

  pid_t pid() const { return pid_; }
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

 private:
  void answerQueries();

  QueryAnswer answer_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
  std::size_t answered_to_ = 0;  // queries before this offset are answered
};

}  // namespace testsupport
