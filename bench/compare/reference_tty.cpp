#include "bench/compare/reference_tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace ptymeasure {

void WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

ScreenSize QuerySize() {
  winsize ws{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
  return {ws.ws_col, ws.ws_row};
}

}  // namespace ptymeasure
