/*
 * Wakes a poll by writing one byte to a pipe that is non-blocking at both ends, and empties it in
 * chunks afterwards.
 */
#include "term/platform/self_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace term {
namespace {

constexpr char kNotifyByte = 'x';
constexpr std::size_t kDrainChunk = 64;

}  // namespace

SelfPipe::SelfPipe() {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::system_category(), "cannot create a pipe");
  }
  read_ = UniqueFd(fds[0]);
  write_ = UniqueFd(fds[1]);
}

// Async-signal-safe.
void SelfPipe::notify(int write_fd) {
  if (write_fd < 0) {
    return;
  }
  // A handler may interrupt code that has yet to read errno, so a failed write here must not
  // change it.
  const int saved_errno = errno;
  const char byte = kNotifyByte;
  while (::write(write_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

void SelfPipe::drain(int read_fd) {
  std::array<char, kDrainChunk> buf{};
  for (;;) {
    const ssize_t n = ::read(read_fd, buf.data(), buf.size());
    if (n > 0) {
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // An empty pipe fails with EAGAIN; on a blocking descriptor that last read would hang instead.
    return;
  }
}

}  // namespace term
