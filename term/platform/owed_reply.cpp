#include "term/platform/owed_reply.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>

#include "term/platform/signal_state.h"

namespace term {
namespace {

using Clock = std::chrono::steady_clock;

// A terminal answers DA1 within this long of the query, or not at all.
constexpr std::chrono::milliseconds kReplyWait{100};
constexpr std::size_t kReplyChunk = 64;

// Finds the end of a DA1 reply (CSI ? params c) in bytes fed in pieces.
class DeviceAttributesReplyEnd {
 public:
  bool feed(char byte) {
    if (byte == '\x1b') {
      step_ = kAfterEsc;
    } else if (step_ == kAfterEsc) {
      step_ = byte == '[' ? kAfterBracket : kNone;
    } else if (step_ == kAfterBracket) {
      step_ = byte == '?' ? kInParams : kNone;
    } else if (step_ == kInParams) {
      if (byte == 'c') {
        return true;
      }
      if ((byte < '0' || byte > '9') && byte != ';') {
        step_ = kNone;
      }
    }
    return false;
  }

 private:
  enum Step { kNone, kAfterEsc, kAfterBracket, kInParams };
  Step step_ = kNone;
};

}  // namespace

// Async-signal-safe.
void noteQueriesSent() {
  SignalState& state = signalState();
  state.queries_sent_ns.store(Clock::now().time_since_epoch().count());
  state.replies_owed.store(true);
}

// Async-signal-safe.
void noteDeviceAttributesReply() {
  signalState().replies_owed.store(false);
}

// Async-signal-safe.
void dropOwedReply() {
  const SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  const Clock::time_point deadline =
      Clock::time_point(Clock::duration(state.queries_sent_ns.load())) + kReplyWait;
  DeviceAttributesReplyEnd reply_end;
  while (state.replies_owed.load()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
        (readable.revents & POLLIN) == 0) {
      return;
    }
    std::array<char, kReplyChunk> buf{};
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) {
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (reply_end.feed(buf[static_cast<std::size_t>(i)])) {
        return;
      }
    }
  }
}

}  // namespace term
