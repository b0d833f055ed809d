#include "term/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace term {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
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
    if (n == 0) {
      return EIO;  // no progress: give up rather than spin
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

constexpr long kNanosPerMilli = 1000000;
constexpr long kMillisPerSecond = 1000;

// Async-signal-safe.
long monotonicMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kMillisPerSecond + now.tv_nsec / kNanosPerMilli;
}

}  // namespace

// Async-signal-safe.
int writeAllWithin(int fd, std::string_view data, std::chrono::milliseconds limit) {
  const long deadline = monotonicMillis() + static_cast<long>(limit.count());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return errno;
  }
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return errno;
  }
  int result = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN) {
      result = errno;
      break;
    }
    const long left = deadline - monotonicMillis();
    pollfd writable{fd, POLLOUT, 0};
    if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) == 0) {
      result = ETIMEDOUT;
      break;
    }
  }
  if ((flags & O_NONBLOCK) == 0) {
    ::fcntl(fd, F_SETFL, flags);
  }
  return result;
}

WindowSize queryWindowSize(int fd) {
  winsize ws{};
  WindowSize size = kFallbackWindowSize;
  int result = 0;
  while ((result = ::ioctl(fd, TIOCGWINSZ, &ws)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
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
