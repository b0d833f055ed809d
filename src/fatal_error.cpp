#include "fatal_error.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "term/fd_io.h"

namespace vornsim {
namespace {

constexpr std::string_view kMessagePrefix = "vornsim: ";
// A user's words for std::bad_alloc, whose what() names a C++ type.
constexpr std::string_view kOutOfMemory = "out of memory";

}  // namespace

void FatalErrorLine::append(std::string_view part) {
  const std::size_t n = std::min(part.size(), line_.size() - 1 - size_);
  std::memcpy(line_.data() + size_, part.data(), n);
  size_ += n;
}

FatalErrorLine::FatalErrorLine(const std::exception& error) {
  append(kMessagePrefix);
  append(dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? kOutOfMemory
                                                                : std::string_view(error.what()));
  line_[size_++] = '\n';
}

FatalErrorLine::FatalErrorLine(std::string_view what, int err) {
  append(kMessagePrefix);
  append(what);
  append(": ");
  append(std::strerror(err));
  line_[size_++] = '\n';
}

int runReportingFatalErrors(const std::function<void()>& body, int err_fd) {
  // A FatalError is the expected way out here; any other error is reported
  // the same way rather than ending the program through std::terminate.
  try {
    body();
  } catch (const std::exception& e) {
    // Nothing is left to report a failed write to.
    static_cast<void>(term::writeAll(err_fd, FatalErrorLine(e).text()));
    return kFatalExitStatus;
  }
  return 0;
}

}  // namespace vornsim
