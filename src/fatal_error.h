#pragma once

#include <functional>
#include <iosfwd>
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

// Runs body; a fatal error that escapes it, once unwinding has released
// everything body held, is reported on err as one "vornsim: " line.
// Returns 0, or kFatalExitStatus after a fatal error.
int runReportingFatalErrors(const std::function<void()>& body, std::ostream& err);

}  // namespace vornsim
