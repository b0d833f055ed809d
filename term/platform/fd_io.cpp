#include "term/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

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

namespace {

// A failure that is not EINTR or EAGAIN (EIO, ENOSPC, EBADF, no progress)
// is tried again this often, this far apart, before it is given up.
constexpr int kFailureRetries = 3;
constexpr int kRetryPauseMillis = 1;

using Clock = std::chrono::steady_clock;

// Async-signal-safe: steady_clock reads CLOCK_MONOTONIC.
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Async-signal-safe. Whether fd takes more before the deadline (without
// one, it waits as long as it takes).
bool waitForRoom(int fd, std::optional<Clock::time_point> deadline) {
  pollfd writable{fd, POLLOUT, 0};
  for (;;) {
    const int timeout = deadline ? millisLeft(*deadline) : -1;
    const int ready = ::poll(&writable, 1, timeout);
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// Async-signal-safe. Sets O_NONBLOCK for its life, when it was not set.
class NonBlockingForCall {
 public:
  explicit NonBlockingForCall(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) {
      changed_ = ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) == 0;
    }
  }
  ~NonBlockingForCall() {
    if (changed_) {
      ::fcntl(fd_, F_SETFL, flags_);
    }
  }
  NonBlockingForCall(const NonBlockingForCall&) = delete;
  NonBlockingForCall& operator=(const NonBlockingForCall&) = delete;

  // False when the flags could not be read or set: each write then waits
  // until the descriptor takes more, so a terminal that reads nothing still
  // cannot hold it.
  bool active() const { return changed_ || (flags_ >= 0 && (flags_ & O_NONBLOCK) != 0); }

 private:
  int fd_;
  int flags_;
  bool changed_ = false;
};

}  // namespace

// Async-signal-safe.
WriteOutcome writeBytes(int fd, std::string_view data, WritePolicy policy) {
  std::optional<Clock::time_point> deadline;
  std::optional<NonBlockingForCall> non_blocking;
  if (policy.limit.count() >= 0) {
    deadline = Clock::now() + policy.limit;
    non_blocking.emplace(fd);
  }
  WriteOutcome outcome;
  int failures = 0;
  while (outcome.written < data.size()) {
    if (policy.keep_going != nullptr && !policy.keep_going(policy.context)) {
      outcome.error = ECANCELED;
      break;
    }
    if (non_blocking && !non_blocking->active() && !waitForRoom(fd, deadline)) {
      outcome.error = ETIMEDOUT;
      break;
    }
    const std::string_view rest = data.substr(outcome.written);
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      failures = 0;
      continue;
    }
    const int err = n < 0 ? errno : EIO;
    if (err == EINTR) {
      continue;
    }
    if (err == EAGAIN) {
      if (!waitForRoom(fd, deadline)) {
        outcome.error = deadline ? ETIMEDOUT : EAGAIN;
        break;
      }
      continue;
    }
    if (++failures > kFailureRetries) {
      outcome.error = err;
      break;
    }
    ::poll(nullptr, 0, kRetryPauseMillis);
  }
  return outcome;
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
