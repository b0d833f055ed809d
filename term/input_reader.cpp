/*
 * Turns tty bytes, resize notifications and wake-ups into one event per call of next(). Its loop
 * decodes what is already buffered and calls fill() only when that is not enough; fill() polls,
 * reads at most once, and answers through its out event or through flags the loop tests on its
 * next pass. Apart from woken_, the changing state belongs to the reader thread alone.
 */
#include "term/input_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "term/fd_io.h"
#include "term/self_pipe.h"

namespace term {
namespace {

constexpr std::chrono::milliseconds kNoTimeout{-1};

}  // namespace

InputReader::InputReader(Fds fds, InputDecoder decoder) : fds_(fds), decoder_(std::move(decoder)) {}

// Async-signal-safe.
void InputReader::wake() {
  // The flag catches a reader that is busy decoding; the pipe write ends a poll already under way.
  woken_.store(true);
  SelfPipe::notify(fds_.wake_write);
}

Event InputReader::next() {
  for (;;) {
    // The flag is never cleared, so after a wake every later call returns a none event at once,
    // even with bytes still buffered.
    if (woken_.load()) {
      return noneEvent();
    }
    Event out;
    if (begin_ < end_) {
      const std::span<const unsigned char> pending(buffer_.data() + begin_, end_ - begin_);
      // With begin_ at 0, compact() can free no room, so waiting could never complete the
      // sequence.
      const bool buffer_full = begin_ == 0 && end_ == buffer_.size();
      const bool at_end = resolve_prefix_ || input_ended_ || buffer_full;
      const DecodeResult r = decoder_.decode(pending, at_end);
      // at_end must make progress; never trust that to the point of a hang.
      const std::size_t consumed =
          std::min(at_end ? std::max<std::size_t>(r.consumed, 1) : r.consumed, pending.size());
      if (consumed > 0) {
        begin_ += consumed;
        // A timeout settles one decode step only; bytes left behind it get a wait of their own.
        resolve_prefix_ = false;
        if (r.has_event) {
          return r.event;
        }
        continue;
      }
      // An incomplete prefix, most often a lone Esc: wait briefly for the rest.
      if (fill(kEscapeWait, out)) {
        return out;
      }
      continue;
    }
    if (input_ended_) {
      if (!hangup_reported_) {
        hangup_reported_ = true;
        out.kind = kEventHangup;
        return out;
      }
      waitForWake();
      continue;
    }
    if (fill(kNoTimeout, out)) {
      return out;
    }
  }
}

bool InputReader::fill(std::chrono::milliseconds timeout, Event& out) {
  compact();
  constexpr std::size_t kWake = 0;
  constexpr std::size_t kSignal = 1;
  constexpr std::size_t kTty = 2;
  std::array<pollfd, 3> fds{pollfd{fds_.wake, POLLIN, 0}, pollfd{fds_.signal, POLLIN, 0},
                            pollfd{fds_.tty, POLLIN, 0}};
  const bool watch_tty = !input_ended_ && end_ < buffer_.size();
  // The tty sits last so that a count of 2 leaves it out: after a hangup it would end every poll
  // at once, and with a full buffer read() would be asked for 0 bytes and its 0 taken for EOF.
  const nfds_t count = watch_tty ? fds.size() : kTty;
  const int ready = ::poll(fds.data(), count, static_cast<int>(timeout.count()));
  if (ready < 0) {
    return errno == EINTR ? false : failed(errno, out);
  }
  if (ready == 0) {
    resolve_prefix_ = true;
    return false;
  }
  if (fds[kWake].revents != 0) {
    woken_.store(true);
    out = noneEvent();
    return true;
  }
  if ((fds[kSignal].revents & POLLIN) != 0) {
    // Drained before the size is queried, so a resize arriving in between makes the pipe readable
    // again instead of being lost.
    SelfPipe::drain(fds_.signal);
    out = resizeEvent();
    return true;
  }
  if (!watch_tty || fds[kTty].revents == 0) {
    return false;
  }
  if ((fds[kTty].revents & POLLNVAL) != 0) {
    return failed(EBADF, out);
  }
  if ((fds[kTty].revents & POLLIN) == 0) {
    // POLLHUP or POLLERR with nothing left to read: the terminal is gone.
    input_ended_ = true;
    return false;
  }
  const ssize_t got = ::read(fds_.tty, buffer_.data() + end_, buffer_.size() - end_);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
    last_error_ = 0;
    return false;
  }
  if (got == 0 || errno == EIO) {
    input_ended_ = true;
    return false;
  }
  if (errno == EINTR || errno == EAGAIN) {
    return false;
  }
  return failed(errno, out);
}

bool InputReader::failed(int err, Event& out) {
  if (err != last_error_) {
    last_error_ = err;
    out = Event{};
    out.kind = kEventError;
    out.err = err;
    return true;
  }
  // Reported already: retry later instead of spinning on it.
  pollfd wake{fds_.wake, POLLIN, 0};
  ::poll(&wake, 1, static_cast<int>(kErrorBackoff.count()));
  return false;
}

void InputReader::waitForWake() {
  pollfd wake{fds_.wake, POLLIN, 0};
  while (::poll(&wake, 1, -1) < 0) {
    if (errno != EINTR) {
      ::poll(nullptr, 0, static_cast<int>(kErrorBackoff.count()));
    }
  }
  woken_.store(true);
}

Event InputReader::resizeEvent() const {
  const WindowSize size = queryWindowSize(fds_.tty);
  Event e;
  e.kind = kEventResize;
  e.width = size.width;
  e.height = size.height;
  return e;
}

void InputReader::compact() {
  if (begin_ == 0) {
    return;
  }
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
  // With begin_ 100 and end_ 130, the 30 pending bytes now sit at 0 to 29 and end_ becomes 30.
  end_ -= begin_;
  begin_ = 0;
}

}  // namespace term
