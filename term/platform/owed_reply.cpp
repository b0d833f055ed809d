#include "term/platform/owed_reply.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "term/platform/signal_state.h"
#include "term/pure/input_decoder.h"

namespace term {
namespace {

using Clock = std::chrono::steady_clock;

// A reader's read step is one read(2) of what poll said is there; a way out
// waits this long for one to end. Longer means the reader's thread was
// stopped inside it (a crash there), and the way out takes over anyway.
constexpr int kReaderStepWaitMillis = 20;

// Async-signal-safe.
std::int64_t nowNs() {
  return Clock::now().time_since_epoch().count();
}

}  // namespace

// Async-signal-safe.
void OwedReply::queriesSent() {
  pending_size_ = 0;
  holder_.store(kNobody);
  deadline_ns_.store(nowNs() + std::chrono::nanoseconds(kWait).count());
  owed_.store(true);
}

// Async-signal-safe.
bool OwedReply::owed() {
  if (!owed_.load()) {
    return false;
  }
  if (nowNs() < deadline_ns_.load()) {
    return true;
  }
  // A terminal that never answers costs the wait once.
  owed_.store(false);
  return false;
}

OwedReply::Read OwedReply::readForReader(int fd, std::span<unsigned char> into) {
  int expected = kNobody;
  if (!holder_.compare_exchange_strong(expected, kReader)) {
    return {.refused = true};
  }
  const bool byte_by_byte = owed();
  Read r;
  r.got = ::read(fd, into.data(), byte_by_byte ? 1 : into.size());
  r.err = r.got < 0 ? errno : 0;
  if (byte_by_byte && r.got == 1) {
    scan(into[0]);
  }
  holder_.store(kNobody);
  return r;
}

bool OwedReply::takenByWayOut() const {
  return holder_.load() == kWayOut;
}

// Async-signal-safe.
void OwedReply::takeFromReader() {
  for (int waited = 0;; ++waited) {
    int expected = kNobody;
    if (holder_.compare_exchange_strong(expected, kWayOut) || expected == kWayOut) {
      return;
    }
    if (waited == kReaderStepWaitMillis) {
      holder_.store(kWayOut);
      return;
    }
    ::poll(nullptr, 0, 1);
  }
}

// Async-signal-safe.
void OwedReply::drop(int fd) {
  // Once answered, the reader goes on as ever: it has nothing to hand over.
  if (!owed()) {
    return;
  }
  const int saved_errno = errno;
  takeFromReader();
  while (owed()) {
    const std::int64_t left_ns = deadline_ns_.load() - nowNs();
    const auto left_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, std::max(left_ms, 0));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (readable.revents & POLLIN) == 0) {
      break;  // the time ran out, or the terminal is gone
    }
    unsigned char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    scan(byte);
  }
  errno = saved_errno;
}

// Async-signal-safe.
void OwedReply::giveBackToReader() {
  int expected = kWayOut;
  holder_.compare_exchange_strong(expected, kNobody);
}

// Async-signal-safe: the decoder without terminal keys allocates nothing.
void OwedReply::scan(unsigned char byte) {
  if (pending_size_ == pending_.size()) {
    pending_size_ = 0;  // no sequence is this long: none of it is the answer
  }
  pending_[pending_size_++] = byte;
  const InputDecoder decoder;
  for (;;) {
    const DecodeResult r = decoder.decode(std::span(pending_.data(), pending_size_), false);
    if (r.consumed == 0) {
      return;
    }
    std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(r.consumed),
              pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_), pending_.begin());
    pending_size_ -= r.consumed;
    if (r.notice == Notice::kDeviceAttributes) {
      owed_.store(false);
      return;
    }
  }
}

namespace {
// Constant-initialised, so no guard runs when a handler first reaches it.
constinit OwedReply g_owed_reply;
}  // namespace

// Async-signal-safe.
OwedReply& owedReply() {
  return g_owed_reply;
}

// Async-signal-safe.
void noteQueriesSent() {
  owedReply().queriesSent();
}

// Async-signal-safe.
void dropOwedReply() {
  owedReply().drop(signalState().tty_fd.load());
}

}  // namespace term
