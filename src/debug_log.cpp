#include "debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "fatal_error.h"
#include "term/fd_io.h"

namespace vornsim {
namespace {

// O_NONBLOCK changes nothing for a regular file; it keeps a FIFO from
// blocking the program: without a reader the open fails (ENXIO), and a
// write that would wait for room fails (EAGAIN) and is dropped.
constexpr int kLogFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t kLogMode = 0664;

term::UniqueFd openLog() {
  int fd = -1;
  // An open on a slow file system (NFS, FUSE) can be cut short by a signal,
  // which says nothing about the log.
  do {
    fd = ::open(kLogPath, kLogFlags, kLogMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    throw FatalError(std::string("cannot open ") + kLogPath + ": " +
                     std::system_category().message(err));
  }
  return term::UniqueFd(fd);
}

}  // namespace

void WriteToLog(std::string_view d) {
  const term::UniqueFd file = openLog();
  // A failed or short write (a full disk, EAGAIN, EPIPE) must not stop the
  // program; the line is lost or cut short.
  static_cast<void>(term::writeAll(file.get(), d));
}

void logValue(std::string_view label, std::int64_t value) {
  WriteToLog(std::string(label) + std::to_string(value) + "\n");
}

}  // namespace vornsim
