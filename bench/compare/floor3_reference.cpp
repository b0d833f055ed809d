// The floor for vornsim's design: a reader thread and a tick thread hand
// their events to the main thread, which draws, through one unbuffered slot
// per sender, with futexes and nothing else. The same pictures (the main
// screen and, on F1 or '?', the About screen; any key goes back), the same
// log, the minimal stream; Ctrl+C, Ctrl+Z or Esc on the main screen give the
// terminal back. It does only what that design needs:
// - the tick thread sleeps to each deadline in a timed futex wait and only
//   then looks whether its last tick was taken, so nobody wakes it;
// - a sender wakes the main thread only if it sleeps, the main thread wakes
//   the reader only if it sleeps on a full slot;
// - at the end the terminal is given back and the process exits at once,
//   the threads ending with it.
#include <linux/futex.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bench/compare/about_picture.h"
#include "bench/compare/main_picture.h"
#include "bench/compare/minimal_stream.h"
#include "bench/compare/reference_keys.h"
#include "bench/compare/reference_tty.h"

namespace {

using ptymeasure::Key;
using ptymeasure::TerminalStrings;

constexpr long kTickPeriodNs = 60'000'000;
constexpr long kNanosPerSecond = 1'000'000'000;
constexpr int kEscDelayMs = 25;  // as the other references
constexpr std::size_t kInputBytes = 256;
constexpr int kFailureStatus = 2;

// A slot's states; kFullSleeping says the sender waits in the kernel to hear
// that it was taken.
constexpr std::uint32_t kEmpty = 0;
constexpr std::uint32_t kFull = 1;
constexpr std::uint32_t kFullSleeping = 2;

constexpr std::uint32_t kAwake = 0;
constexpr std::uint32_t kAsleep = 1;

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value,
           const timespec* timeout = nullptr) {
  // The kernel reads the atomic's own storage.
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value,
                 timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  futex(word, FUTEX_WAIT, expected);
}

void futexWake(std::atomic<std::uint32_t>& word) {
  futex(word, FUTEX_WAKE, 1);
}

// Sleeps to an absolute CLOCK_MONOTONIC time on a word nobody changes.
void futexSleepUntil(std::atomic<std::uint32_t>& never, const timespec& deadline) {
  futex(never, FUTEX_WAIT_BITSET, 0, &deadline);
}

// Parks the calling thread for good: the process ends around it.
[[noreturn]] void park() {
  std::atomic<std::uint32_t> never{0};
  for (;;) {
    futexWait(never, 0);
  }
}

enum class Kind : std::uint8_t { kKey, kResize, kTick, kEnd };

struct Event {
  Kind kind = Kind::kTick;
  Key key = Key::kOther;
};

struct Slot {
  std::atomic<std::uint32_t> state{kEmpty};
  Event event;
};

// The hand-over: one slot per sender, one word the main thread sleeps on.
class Handover {
 public:
  // Reader side: returns once the main thread has the event.
  void send(const Event& event) {
    reader_.event = event;
    reader_.state.store(kFull);
    notify();
    std::uint32_t state = kFull;
    while (state != kEmpty) {
      if (state == kFullSleeping || reader_.state.compare_exchange_strong(state, kFullSleeping)) {
        futexWait(reader_.state, kFullSleeping);
      }
      state = reader_.state.load();
    }
  }

  // Reader side, for the last event: nobody will be woken for it.
  void sendLast(const Event& event) {
    reader_.event = event;
    reader_.state.store(kFull);
    notify();
  }

  // Tick side: a tick only if the last one was taken.
  void offerTick() {
    if (tick_.state.load() == kEmpty) {
      tick_.event = Event{Kind::kTick};
      tick_.state.store(kFull);
      notify();
    }
  }

  // Main side.
  Event receive() {
    for (;;) {
      Event event;
      if (take(event)) {
        return event;
      }
      main_.store(kAsleep);
      if (take(event)) {
        main_.store(kAwake);
        return event;
      }
      futexWait(main_, kAsleep);
      main_.store(kAwake);
    }
  }

 private:
  void notify() {
    if (main_.exchange(kAwake) == kAsleep) {
      futexWake(main_);
    }
  }

  bool take(Event& event) {
    if (reader_.state.load() != kEmpty) {
      event = reader_.event;
      if (reader_.state.exchange(kEmpty) == kFullSleeping) {
        futexWake(reader_.state);
      }
      return true;
    }
    if (tick_.state.load() != kEmpty) {
      event = tick_.event;
      // The tick thread sees this at its next deadline.
      tick_.state.store(kEmpty);
      return true;
    }
    return false;
  }

  Slot reader_;
  Slot tick_;
  std::atomic<std::uint32_t> main_{kAwake};
};

void readKeys(Handover& handover, int resize_fd, const std::string& f1) {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{resize_fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      while (::read(resize_fd, &info, sizeof info) > 0) {
      }
      handover.send(Event{Kind::kResize});
    }
    if (fds[0].revents == 0) {
      continue;
    }
    std::array<char, kInputBytes> bytes{};
    const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      handover.sendLast(Event{Kind::kEnd});  // the terminal hung up
      park();
    }
    std::string_view keys(bytes.data(), static_cast<std::size_t>(got));
    while (!keys.empty()) {
      ptymeasure::SplitKey split = ptymeasure::FirstKey(keys, f1);
      keys.remove_prefix(split.length);
      if (split.key == Key::kCtrlC || split.key == Key::kCtrlZ) {
        handover.sendLast(Event{Kind::kEnd});
        park();
      }
      if (split.key == Key::kLoneEsc) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Else the start of a sequence cut in two: read as a key.
        split.key = ::poll(&in, 1, kEscDelayMs) == 0 ? Key::kEsc : Key::kOther;
      }
      handover.send(Event{Kind::kKey, split.key});
    }
  }
}

void tick(Handover& handover) {
  std::atomic<std::uint32_t> never{0};
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (;;) {
    deadline.tv_nsec += kTickPeriodNs;
    if (deadline.tv_nsec >= kNanosPerSecond) {
      deadline.tv_nsec -= kNanosPerSecond;
      ++deadline.tv_sec;
    }
    futexSleepUntil(never, deadline);
    handover.offerTick();
  }
}

class Screens {
 public:
  explicit Screens(const TerminalStrings& t) : screen_(t), size_(ptymeasure::QuerySize()) {}

  void firstFrame() {
    ptymeasure::WriteBuildLog();
    ptymeasure::WriteRedrawLog();
    ptymeasure::WriteAll(
        screen_.firstFrame(ptymeasure::MainScreenPicture(size_.width, size_.height)));
  }

  // False when the key ends the program.
  bool key(Key key) {
    if (about_) {
      about_ = false;
    } else if (key == Key::kEsc) {
      return false;
    } else if (key == Key::kF1 || key == Key::kQuestion) {
      about_ = true;
    }
    redraw();
    return true;
  }

  void resized() {
    size_ = ptymeasure::QuerySize();
    redraw();
  }

  // Only the main screen logs, as in vornsim.
  void redraw() {
    if (about_) {
      ptymeasure::WriteAll(screen_.show(ptymeasure::AboutScreenPicture(size_.width, size_.height)));
      return;
    }
    ptymeasure::WriteRedrawLog();
    ptymeasure::WriteAll(screen_.show(ptymeasure::MainScreenPicture(size_.width, size_.height)));
  }

 private:
  ptymeasure::MinimalScreen screen_;
  ptymeasure::ScreenSize size_;
  bool about_ = false;
};

int run() {
  const char* term = std::getenv("TERM");
  const TerminalStrings strings = ptymeasure::LoadTerminal(term != nullptr ? term : "");
  Screens screens(strings);
  const std::optional<termios> saved = ptymeasure::EnterRawMode();
  if (!saved) {
    std::perror("floor3_reference: tcgetattr");
    return kFailureStatus;
  }
  // Held before the threads start, so they inherit it; the reader takes it
  // from a signalfd.
  const int resize_fd = ptymeasure::ResizeSignals();

  // The first picture comes before the threads exist, as in vornsim.
  screens.firstFrame();
  Handover handover;
  std::thread([&handover, resize_fd, &strings] {
    readKeys(handover, resize_fd, strings.f1_key);
  }).detach();
  std::thread([&handover] { tick(handover); }).detach();

  for (;;) {
    const Event event = handover.receive();
    if (event.kind == Kind::kEnd) {
      break;
    }
    if (event.kind == Kind::kKey) {
      if (!screens.key(event.key)) {
        break;
      }
    } else if (event.kind == Kind::kResize) {
      screens.resized();
    } else {
      screens.redraw();
    }
  }
  ptymeasure::WriteAll(strings.leave);
  tcsetattr(STDIN_FILENO, TCSANOW, &*saved);
  // The threads still use what run() owns: end the process before it goes.
  std::_Exit(0);
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "floor3_reference: %s\n", error.what());
    return kFailureStatus;
  }
}
