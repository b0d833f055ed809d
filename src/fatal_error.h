#pragma once

#include <functional>
#include <stdexcept>

namespace vornsim {

// Exit status of a run that ended on a fatal error.
inline constexpr int kFatalExitStatus = 2;

// The program cannot go on. Thrown on the main task only; the entry routine
// catches it once the loop's tasks are joined and the terminal is given
// back, then reports the text and ends with kFatalExitStatus.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs body; an error that escapes it (a FatalError, or any other
// std::exception), once unwinding has released everything body held, is
// reported on the descriptor err_fd as one "vornsim: " line, an allocation
// failure as "out of memory". Returns 0, or kFatalExitStatus after an error.
int runReportingFatalErrors(const std::function<void()>& body, int err_fd);

}  // namespace vornsim
