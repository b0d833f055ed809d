#include "fatal_error.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <string_view>

namespace vornsim {
namespace {

constexpr std::string_view kMessagePrefix = "vornsim: ";

// Nothing is left to report a failed write to.
void writeLine(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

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
    writeLine(err_fd, line);
    return kFatalExitStatus;
  }
  return 0;
}

}  // namespace vornsim
