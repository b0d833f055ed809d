#include "debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "fatal_error.h"
#include "term/fd_io.h"

namespace vornsim {
namespace {

// O_NONBLOCK changes nothing for a regular file; it keeps a FIFO from
// blocking the program: without a reader the open fails (ENXIO), and a
// write that would wait for a reader fails (EAGAIN) and is dropped.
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

// A line the file took only part of (a full disk, a quota, the file size
// limit) is taken back, so the file holds whole lines only. The program's
// only writer appends, so the part sits at the end.
void takeBackPart(int fd, std::size_t part) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end >= static_cast<off_t>(part)) {
    // Nothing is left to report a failure to: the part then stays.
    if (::ftruncate(fd, end - static_cast<off_t>(part)) != 0) {
      return;
    }
  }
}

}  // namespace

void WriteToLog(std::string_view d) {
  const term::UniqueFd file = openLog();
  // A failed write (a full disk, EAGAIN, EPIPE) must not stop the program;
  // the line is lost, whole. A limit of nothing: the log never waits.
  const term::WriteOutcome outcome =
      term::writeBytes(file.get(), d, {.limit = std::chrono::milliseconds(0)});
  if (outcome.error != 0 && outcome.written > 0) {
    takeBackPart(file.get(), outcome.written);
  }
}

void logValue(std::string_view label, std::int64_t value) {
  WriteToLog(std::string(label) + std::to_string(value) + "\n");
}

}  // namespace vornsim
