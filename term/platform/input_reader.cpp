#include "term/platform/input_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "term/fd_io.h"
#include "term/platform/self_pipe.h"

namespace term {
namespace {

constexpr std::chrono::milliseconds kNoTimeout{-1};
constexpr unsigned char kEsc = 0x1B;

}  // namespace

int InputReader::systemWait(std::span<pollfd> fds, int timeout_ms) {
  return ::poll(fds.data(), fds.size(), timeout_ms);
}

InputReader::InputReader(Fds fds, InputDecoder decoder, OwedReply& owed_reply, ReplyHooks hooks,
                         Wait wait)
    : fds_(fds),
      decoder_(std::move(decoder)),
      owed_reply_(owed_reply),
      hooks_(std::move(hooks)),
      wait_(std::move(wait)) {}

// Async-signal-safe.
void InputReader::stopReading() {
  stopped_.store(true);
}

Event InputReader::next() {
  for (;;) {
    if (stopped_.load()) {
      return Event::none();
    }
    std::chrono::milliseconds timeout = kNoTimeout;
    if (begin_ < end_) {
      const Taken taken = in_paste_ ? skipPaste() : decodeBuffered();
      if (taken.event) {
        return *taken.event;
      }
      if (taken.progressed) {
        continue;
      }
      // An incomplete prefix: wait a while for the rest. A paste's text is
      // no key, so a split end marker is waited for.
      if (!in_paste_) {
        const bool lone_esc = end_ - begin_ == 1 && buffer_[begin_] == kEsc;
        timeout = lone_esc ? kLoneEscWait : kSequenceWait;
      }
    } else if (inputOver()) {
      // A paste the terminal never ended ends here too.
      if (!end_reported_) {
        end_reported_ = true;
        return input_failed_ != 0 ? Event::readFailed(input_failed_) : Event::hangup();
      }
      // Then the wait leaves the tty out, so it blocks instead of spinning.
    }
    if (const std::optional<Event> event = fill(timeout)) {
      return *event;
    }
  }
}

InputReader::Taken InputReader::decodeBuffered() {
  const std::span<const unsigned char> pending(buffer_.data() + begin_, end_ - begin_);
  const bool buffer_full = begin_ == 0 && end_ == buffer_.size();
  const bool at_end = resolve_prefix_ || inputOver() || buffer_full;
  const DecodeResult r = decoder_.decode(pending, at_end);
  // at_end must make progress; never trust that to the point of a hang.
  const std::size_t consumed =
      std::min(at_end ? std::max<std::size_t>(r.consumed, 1) : r.consumed, pending.size());
  if (consumed == 0) {
    return {};
  }
  begin_ += consumed;
  resolve_prefix_ = false;
  notice(r.notice);
  return {r.event, true};
}

void InputReader::notice(Notice n) {
  switch (n) {
    case Notice::kNone:
      return;
    case Notice::kPasteBegins:
      in_paste_ = true;
      return;
    case Notice::kKeyboardFlags:
      // Only an answer to the takeover's query counts, and it comes before
      // the DA1 reply that every terminal sends.
      if (!device_attributes_seen_ && !keyboard_protocol_reported_) {
        keyboard_protocol_reported_ = true;
        if (hooks_.keyboard_protocol) {
          hooks_.keyboard_protocol();
        }
      }
      return;
    case Notice::kDeviceAttributes:
      device_attributes_seen_ = true;
      return;
  }
}

InputReader::Taken InputReader::skipPaste() {
  const std::span<const unsigned char> pending(buffer_.data() + begin_, end_ - begin_);
  const PasteScan scan = scanPaste(pending);
  if (scan.ended) {
    begin_ += scan.consumed;
    in_paste_ = false;
    return {Event::keyPress(kKeyPaste), true};
  }
  // What is kept can only be the end marker's start, unless nothing more
  // comes.
  const std::size_t before = begin_;
  begin_ = inputOver() ? end_ : begin_ + scan.consumed;
  return {std::nullopt, begin_ != before};
}

std::optional<Event> InputReader::fill(std::chrono::milliseconds timeout) {
  compact();
  const Waited waited = waitForReady(timeout);
  if (stopped_.load()) {
    return Event::none();
  }
  switch (waited.ready) {
    case Ready::kTimedOut:
      resolve_prefix_ = true;
      return std::nullopt;
    case Ready::kInterrupted:
      if (waited.err != 0 && end_reported_) {
        // Nothing is left to report it to; backing off keeps it from spinning.
        wait_({}, static_cast<int>(kErrorBackoff.count()));
        return std::nullopt;
      }
      return waited.err == 0 ? std::nullopt : failed(waited.err);
    case Ready::kSignal:
      SelfPipe::drain(fds_.signal);
      return resizeEvent();
    case Ready::kTty:
      return readTerminal();
    case Ready::kTtyGone:
      input_ended_ = true;
      return std::nullopt;
  }
  return std::nullopt;
}

InputReader::Waited InputReader::waitForReady(std::chrono::milliseconds timeout) {
  constexpr std::size_t kSignal = 0;
  constexpr std::size_t kTty = 1;
  std::array<pollfd, 2> fds{pollfd{fds_.signal, POLLIN, 0}, pollfd{fds_.tty, POLLIN, 0}};
  // A way out that has the tty reads it itself; waking on it would spin.
  const bool watch_tty = !inputOver() && end_ < buffer_.size() && !owed_reply_.takenByWayOut();
  const std::size_t count = watch_tty ? fds.size() : kTty;
  const int ready = wait_(std::span(fds).first(count), static_cast<int>(timeout.count()));
  if (ready < 0) {
    const int err = errno;
    return {Ready::kInterrupted, err == EINTR ? 0 : err};
  }
  if (ready == 0) {
    return {Ready::kTimedOut};
  }
  if ((fds[kSignal].revents & POLLIN) != 0) {
    return {Ready::kSignal};
  }
  if (!watch_tty || fds[kTty].revents == 0) {
    return {Ready::kInterrupted};
  }
  if ((fds[kTty].revents & POLLNVAL) != 0) {
    return {Ready::kInterrupted, EBADF};
  }
  if ((fds[kTty].revents & POLLIN) == 0) {
    // POLLHUP or POLLERR with nothing left to read: the terminal is gone.
    return {Ready::kTtyGone};
  }
  return {Ready::kTty};
}

std::optional<Event> InputReader::readTerminal() {
  const OwedReply::Read r =
      owed_reply_.readForReader(fds_.tty, std::span(buffer_.data() + end_, buffer_.size() - end_));
  if (r.refused) {
    return std::nullopt;
  }
  const ssize_t got = r.got;
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
    failing_ = false;
    return std::nullopt;
  }
  const int err = got == 0 ? 0 : r.err;
  if (got == 0 || err == EIO) {
    input_ended_ = true;
    return std::nullopt;
  }
  if (err == EINTR || err == EAGAIN) {
    return std::nullopt;
  }
  return failed(err);
}

std::optional<Event> InputReader::failed(int err) {
  if (failing_) {
    // The retry failed too: the exit keys can no longer come through, and
    // the program must hear it.
    input_failed_ = err;
    return std::nullopt;
  }
  failing_ = true;
  wait_({}, static_cast<int>(kErrorBackoff.count()));
  return Event::error(err);
}

Event InputReader::resizeEvent() const {
  const WindowSize size = queryWindowSize(fds_.tty);
  return Event::resize(size.width, size.height);
}

void InputReader::compact() {
  if (begin_ == 0) {
    return;
  }
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
  end_ -= begin_;
  begin_ = 0;
}

}  // namespace term
