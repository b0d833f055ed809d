#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace vornsim {

// Exit status of a run that ended on a fatal error.
inline constexpr int kFatalExitStatus = 2;

// The program cannot go on. Thrown on the main task only. Once the terminal
// is taken over, the program catches it after the loop's tasks are joined,
// gives the terminal back and ends with its FatalErrorLine; before that,
// runReportingFatalErrors reports it.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one "vornsim: " line that reports an error, an allocation failure as
// "out of memory". Built in a fixed buffer: after an allocation failure
// the heap may have no memory for it. A reason too long for it is cut.
class FatalErrorLine {
 public:
  explicit FatalErrorLine(const std::exception& error);
  // "vornsim: what: " and the system's text for err.
  FatalErrorLine(std::string_view what, int err);

  std::string_view text() const { return {line_.data(), size_}; }

 private:
  void append(std::string_view part);

  std::array<char, 1024> line_{};
  std::size_t size_ = 0;
};

// Runs body; an error that escapes it (a FatalError, or any other
// std::exception), once unwinding has released everything body held, is
// reported on the descriptor err_fd as its FatalErrorLine. Returns 0, or
// kFatalExitStatus after an error.
int runReportingFatalErrors(const std::function<void()>& body, int err_fd);

}  // namespace vornsim
