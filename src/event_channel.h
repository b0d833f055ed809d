#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "term/event.h"
#include "wakeup.h"

namespace vornsim {

// An unbuffered hand-over of terminal events from any number of senders to
// one receiving thread: send() returns only once the receiver has the event,
// so each sender has at most one in flight. close() ends it for everybody: a
// blocked or later send() returns false, a blocked or later receive()
// returns nothing, both at once.
//
// Cost: a send to a receiver that is already waiting puts the event straight
// into its hands and wakes it, the one wake-up of the hand-over; a receive
// that finds a sender waiting takes its event and wakes that sender alone.
// Nothing is allocated, so a sender thread never touches the heap here.
class EventChannel {
 public:
  EventChannel() = default;
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // True once the receiver has the event; false if the channel was closed
  // first (the event is then dropped).
  bool send(const term::Event& event) {
    std::unique_lock lock(mutex_);
    if (closed_) {
      return false;
    }
    if (receiver_waiting_) {
      receiver_waiting_ = false;
      handed_ = event;
      lock.unlock();
      // After the unlock, so the woken receiver finds the mutex free.
      receiver_wakeup_.post();
      return true;
    }
    // Queued until a receive or the close unlinks it, both before the post
    // that lets this call return.
    WaitingSender self(event);
    if (last_sender_ != nullptr) {
      last_sender_->next = &self;
    } else {
      first_sender_ = &self;
    }
    // cppcheck-suppress danglingLifetime
    last_sender_ = &self;
    lock.unlock();
    self.wakeup.wait();
    // The post came under the lock: taking it here means the poster is done
    // with self before self goes away.
    lock.lock();
    return self.taken;
  }

  std::optional<term::Event> receive() {
    std::unique_lock lock(mutex_);
    if (closed_) {
      return std::nullopt;
    }
    if (WaitingSender* sender = first_sender_) {
      first_sender_ = sender->next;
      if (first_sender_ == nullptr) {
        last_sender_ = nullptr;
      }
      sender->taken = true;
      const term::Event event = sender->event;
      sender->wakeup.post();
      return event;
    }
    receiver_waiting_ = true;
    lock.unlock();
    receiver_wakeup_.wait();
    lock.lock();
    return std::exchange(handed_, std::nullopt);  // nothing: closed
  }

  void close() {
    const std::lock_guard lock(mutex_);
    if (closed_) {
      return;
    }
    closed_ = true;
    for (WaitingSender* sender = first_sender_; sender != nullptr; sender = sender->next) {
      sender->wakeup.post();
    }
    first_sender_ = nullptr;
    last_sender_ = nullptr;
    if (receiver_waiting_) {
      receiver_waiting_ = false;
      receiver_wakeup_.post();
    }
  }

  // Whether threads are blocked in send() or receive() right now; lets a
  // test reach a blocked call without guessing at timing.
  std::size_t sendersWaiting() {
    const std::lock_guard lock(mutex_);
    std::size_t waiting = 0;
    for (const WaitingSender* s = first_sender_; s != nullptr; s = s->next) {
      ++waiting;
    }
    return waiting;
  }
  bool receiverWaiting() {
    const std::lock_guard lock(mutex_);
    return receiver_waiting_;
  }

 private:
  // A blocked send, on the sender's stack, queued in arrival order.
  struct WaitingSender {
    explicit WaitingSender(const term::Event& e) : event(e) {}
    term::Event event;
    bool taken = false;
    WaitingSender* next = nullptr;
    Wakeup wakeup;  // posted under mutex_ once taken, or on close
  };

  std::mutex mutex_;
  Wakeup receiver_wakeup_;  // posted once per wait: handed_ filled, or closed
  // All guarded by mutex_.
  bool receiver_waiting_ = false;  // blocked in receive(), nothing handed over yet
  std::optional<term::Event> handed_;
  WaitingSender* first_sender_ = nullptr;
  WaitingSender* last_sender_ = nullptr;
  bool closed_ = false;
};

}  // namespace vornsim
