#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace term {

// Owns a file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// How long the one write loop waits for a descriptor that takes no more.
struct WritePolicy {
  // Negative: as long as it takes. Otherwise the descriptor is non-blocking
  // for the call (its flags put back before it returns), and EAGAIN waits
  // until the descriptor takes more at most this long in all.
  std::chrono::milliseconds limit{-1};
  // Asked before every write, when set, with context; false ends the loop
  // with ECANCELED. Async-signal-safe where the loop must be.
  bool (*keep_going)(const void* context) = nullptr;
  const void* context = nullptr;
};

// What the write loop sent: all of it when error is 0.
struct WriteOutcome {
  int error = 0;  // an errno value, ETIMEDOUT when the limit ran out first
  std::size_t written = 0;
};

// The one write loop, for frames, the give-back, the fatal line and the
// log. EINTR is retried at once; EAGAIN waits with poll until the
// descriptor takes more, within the policy's limit; any other error, and a
// write that takes nothing, is tried again a few times, a millisecond
// apart, so one failure that does not last loses nothing, and one that
// lasts is given up. Async-signal-safe.
WriteOutcome writeBytes(int fd, std::string_view data, WritePolicy policy = {});

// writeBytes with the default policy; returns 0 or the errno value.
// Async-signal-safe.
inline int writeAll(int fd, std::string_view data) {
  return writeBytes(fd, data).error;
}

struct WindowSize {
  int width = 0;
  int height = 0;
};

// Terminals that report no size (0) get the classic one.
inline constexpr WindowSize kFallbackWindowSize{80, 24};

// The terminal's size from TIOCGWINSZ, each side falling back on its own.
WindowSize queryWindowSize(int fd);

}  // namespace term
