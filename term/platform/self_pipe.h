#pragma once

#include "term/fd_io.h"

namespace term {

// A non-blocking pipe through which a signal handler or another thread
// makes a poll(2) on the read end return.
class SelfPipe {
 public:
  // Check valid() afterwards; error() tells why it failed.
  SelfPipe();

  bool valid() const { return read_.valid() && write_.valid(); }
  // The errno value of the failed pipe2, 0 for a valid pipe: kept, since
  // errno itself is overwritten by whatever runs before the check.
  int error() const { return error_; }
  int readFd() const { return read_.get(); }
  int writeFd() const { return write_.get(); }

  // Makes the read end readable. A full pipe is readable already; a write
  // that fails for any other reason is lost. Async-signal-safe.
  static void notify(int write_fd);
  void notify() const { notify(write_.get()); }

  // Empties the pipe, so that only later notifications wake a poll.
  static void drain(int read_fd);
  void drain() const { drain(read_.get()); }

 private:
  UniqueFd read_;
  UniqueFd write_;
  int error_ = 0;
};

}  // namespace term
