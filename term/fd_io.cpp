#include "term/fd_io.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace term {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // A self-move would otherwise close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

// Async-signal-safe.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

WindowSize queryWindowSize(int fd) {
  winsize ws{};
  WindowSize size = kFallbackWindowSize;
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) {
      size.width = ws.ws_col;
    }
    if (ws.ws_row > 0) {
      size.height = ws.ws_row;
    }
  }
  return size;
}

}  // namespace term
