// The floor for the comparison: the same work as vornsim's main screen on
// one thread, with nothing a library adds. Raw mode on the pty, the twenty
// log lines of building the machine and the ten of a redraw, the minimal
// first frame; every 60 ms and on every key the ten log lines and a fresh
// picture compared with the one shown (unchanged, so nothing is sent); after
// a resize the minimal repaint; Ctrl+C, Ctrl+Z, a lone Esc or the keyboard
// protocol's Esc give the terminal back.
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "bench/compare/main_picture.h"
#include "bench/compare/minimal_stream.h"
#include "bench/compare/reference_keys.h"
#include "bench/compare/reference_tty.h"

namespace {

using Clock = std::chrono::steady_clock;
using ptymeasure::TerminalStrings;

constexpr auto kTickPeriod = std::chrono::milliseconds(60);
constexpr int kEscDelayMs = 25;  // as the ncurses reference
constexpr std::size_t kInputBytes = 256;
constexpr int kFailureStatus = 2;

int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class Floor {
 public:
  explicit Floor(const TerminalStrings& t) : screen_(t), size_(ptymeasure::QuerySize()) {}

  void firstFrame() {
    ptymeasure::WriteBuildLog();
    ptymeasure::WriteRedrawLog();
    ptymeasure::WriteAll(
        screen_.firstFrame(ptymeasure::MainScreenPicture(size_.width, size_.height)));
  }

  // The redraw of a tick, a key or a resize: log, draw, send only a change.
  void redraw() {
    ptymeasure::WriteRedrawLog();
    ptymeasure::WriteAll(screen_.show(ptymeasure::MainScreenPicture(size_.width, size_.height)));
  }

  void resized() {
    size_ = ptymeasure::QuerySize();
    redraw();
  }

 private:
  ptymeasure::MinimalScreen screen_;
  ptymeasure::ScreenSize size_;
};

// Each key read is a redraw, as in vornsim; true when one ends the program.
bool handleKeys(Floor& floor, std::string_view keys, std::string_view f1) {
  while (!keys.empty()) {
    const ptymeasure::SplitKey split = ptymeasure::FirstKey(keys, f1);
    keys.remove_prefix(split.length);
    switch (split.key) {
      case ptymeasure::Key::kCtrlC:
      case ptymeasure::Key::kCtrlZ:
      case ptymeasure::Key::kEsc:
        return true;
      case ptymeasure::Key::kLoneEsc: {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, kEscDelayMs) == 0) {
          return true;
        }
        break;  // the start of a sequence cut in two: read as a key
      }
      default:
        break;
    }
    floor.redraw();
  }
  return false;
}

int run() {
  const char* term = std::getenv("TERM");
  const TerminalStrings strings = ptymeasure::LoadTerminal(term != nullptr ? term : "");
  Floor floor(strings);
  const std::optional<termios> saved = ptymeasure::EnterRawMode();
  if (!saved) {
    std::perror("floor_reference: tcgetattr");
    return kFailureStatus;
  }
  const int resize_fd = ptymeasure::ResizeSignals();

  floor.firstFrame();
  auto next_tick = Clock::now() + kTickPeriod;
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{resize_fd, POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), millisecondsUntil(next_tick));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      while (::read(resize_fd, &info, sizeof info) > 0) {
      }
      floor.resized();
    }
    if ((fds[0].revents & POLLIN) != 0) {
      std::array<char, kInputBytes> keys{};
      const ssize_t got = ::read(STDIN_FILENO, keys.data(), keys.size());
      if (got <= 0 ||
          handleKeys(floor, std::string_view(keys.data(), static_cast<std::size_t>(got)),
                     strings.f1_key)) {
        break;
      }
    } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      break;
    }
    if (Clock::now() >= next_tick) {
      floor.redraw();
      next_tick += kTickPeriod;
      if (next_tick < Clock::now()) {
        next_tick = Clock::now() + kTickPeriod;
      }
    }
  }
  ptymeasure::WriteAll(strings.leave);
  tcsetattr(STDIN_FILENO, TCSANOW, &*saved);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "floor_reference: %s\n", error.what());
    return kFailureStatus;
  }
}
