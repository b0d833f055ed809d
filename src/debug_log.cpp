#include "src/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "src/fatal_error.h"

namespace vornsim {
namespace {

constexpr int kLogFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
constexpr mode_t kLogMode = 0664;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { static_cast<void>(::close(fd_)); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

int openLog() {
  int fd = -1;
  do {
    fd = ::open(kLogPath, kLogFlags, kLogMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    throw FatalError(std::string("cannot open ") + kLogPath + ": " +
                     std::system_category().message(err));
  }
  return fd;
}

// Stops at the first real error: a full disk must not stop the program.
void writeAll(int fd, std::string_view d) {
  while (!d.empty()) {
    const ssize_t written = ::write(fd, d.data(), d.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (written == 0) {
      return;
    }
    d.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void WriteToLog(std::string_view d) {
  const FileDescriptor file(openLog());
  writeAll(file.get(), d);
}

}  // namespace vornsim
