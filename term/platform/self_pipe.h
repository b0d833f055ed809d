#pragma once

#include "term/fd_io.h"

namespace term {

// A non-blocking pipe through which a signal handler or another thread
// makes a poll(2) on the read end return.
class SelfPipe {
 public:
  // Throws std::system_error when the pipe cannot be made.
  SelfPipe();

  int readFd() const { return read_.get(); }
  int writeFd() const { return write_.get(); }

  // Makes the read end readable. A full pipe is readable already; a write
  // that fails for any other reason is lost. Async-signal-safe.
  static void notify(int write_fd);

  // Empties the pipe, so that only later notifications wake a poll.
  static void drain(int read_fd);

 private:
  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace term
