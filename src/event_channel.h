#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "term/event.h"

namespace vornsim {

// An unbuffered hand-over of terminal events: send() returns only once the
// receiver has taken the event, so each sender has at most one in flight.
// close() ends it for everybody: a blocked or later send() returns false, a
// blocked or later receive() returns nothing, both at once.
class EventChannel {
 public:
  EventChannel() = default;
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // True once the receiver has taken the event; false if the channel was
  // closed first (the event is then dropped).
  bool send(const term::Event& event) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !slot_.has_value(); });
    if (closed_) {
      return false;
    }
    slot_ = event;
    const std::uint64_t ticket = ++offered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_ || taken_ >= ticket; });
    if (taken_ >= ticket) {
      return true;
    }
    slot_.reset();
    return false;
  }

  std::optional<term::Event> receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || slot_.has_value(); });
    if (closed_) {
      return std::nullopt;
    }
    const term::Event event = *slot_;
    slot_.reset();
    ++taken_;
    changed_.notify_all();
    return event;
  }

  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;  // any change of the three below
  // All guarded by mutex_.
  std::optional<term::Event> slot_;
  std::uint64_t offered_ = 0;  // events put into the slot so far
  std::uint64_t taken_ = 0;    // events the receiver has taken so far
  bool closed_ = false;
};

}  // namespace vornsim
