/*
 * Thin wrappers over the POSIX calls for output, window size, raw mode and resize notice, with no
 * state kept here between calls.
 */
#include "bench/compare/reference_tty.h"

#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
    // A write may take only part of the data, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

ScreenSize QuerySize() {
  winsize ws{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
  return {ws.ws_col, ws.ws_row};
}

std::optional<termios> EnterRawMode() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    return std::nullopt;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  return saved;
}

int ResizeSignals() {
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  // Without the block, SIGWINCH would take its default action, be ignored, and never reach the
  // descriptor.
  sigprocmask(SIG_BLOCK, &winch, nullptr);
  return signalfd(-1, &winch, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace ptymeasure
