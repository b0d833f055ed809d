#include "fatal_error.h"

#include <exception>
#include <string>
#include <string_view>

#include "term/fd_io.h"

namespace vornsim {
namespace {

constexpr std::string_view kMessagePrefix = "vornsim: ";

}  // namespace

int runReportingFatalErrors(const std::function<void()>& body, int err_fd) {
  try {
    body();
  } catch (const std::exception& e) {
    // A FatalError is the expected way here; anything else is reported the
    // same way rather than left to end the program in raw mode, since
    // unwinding has given the terminal back by now.
    std::string line(kMessagePrefix);
    line += e.what();
    line += '\n';
    // Nothing is left to report a failed write to.
    static_cast<void>(term::writeAll(err_fd, line));
    return kFatalExitStatus;
  }
  return 0;
}

}  // namespace vornsim
