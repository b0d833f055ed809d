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

// Writes all of data, going on after short writes and EINTR. Returns 0 or
// the errno value of the write that failed (EIO for one that wrote
// nothing). Async-signal-safe.
int writeAll(int fd, const char* data, std::size_t size);
inline int writeAll(int fd, std::string_view data) {
  return writeAll(fd, data.data(), data.size());
}

// Writes as much of data as fd takes within limit and never waits longer:
// fd is non-blocking for the call, and its flags are put back before it
// returns. Returns 0, ETIMEDOUT when time ran out first, or the errno value
// of the write that failed. Async-signal-safe.
int writeAllWithin(int fd, std::string_view data, std::chrono::milliseconds limit);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// Terminals that report no size (0) get the classic one.
inline constexpr WindowSize kFallbackWindowSize{80, 24};

// The terminal's size from TIOCGWINSZ, each side falling back on its own.
WindowSize queryWindowSize(int fd);

}  // namespace term
