#include "fatal_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "term/fd_io.h"

namespace vornsim {
namespace {

constexpr std::string_view kMessagePrefix = "vornsim: ";
// A user's words for std::bad_alloc, whose what() names a C++ type.
constexpr std::string_view kOutOfMemory = "out of memory";
// Longer reasons are cut; none of the program's own comes near.
constexpr std::size_t kLineCapacity = 1024;

// Built on the stack: after an allocation failure the heap may have no room
// for the line either.
void report(int err_fd, std::string_view reason) {
  std::array<char, kLineCapacity> line{};
  std::size_t size = 0;
  const auto append = [&](std::string_view part) {
    const std::size_t n = std::min(part.size(), line.size() - 1 - size);
    std::memcpy(line.data() + size, part.data(), n);
    size += n;
  };
  append(kMessagePrefix);
  append(reason);
  line[size++] = '\n';
  // Nothing is left to report a failed write to.
  static_cast<void>(term::writeAll(err_fd, line.data(), size));
}

}  // namespace

int runReportingFatalErrors(const std::function<void()>& body, int err_fd) {
  // A FatalError is the expected way out here; anything else is reported the
  // same way rather than left to end the program in raw mode, since
  // unwinding has given the terminal back by now.
  try {
    body();
  } catch (const std::bad_alloc&) {
    report(err_fd, kOutOfMemory);
    return kFatalExitStatus;
  } catch (const std::exception& e) {
    report(err_fd, e.what());
    return kFatalExitStatus;
  }
  return 0;
}

}  // namespace vornsim
