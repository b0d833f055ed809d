#pragma once

#include <mutex>

#include "term/event.h"
#include "wakeup.h"

namespace vornsim {

// An unbuffered hand-over of terminal events from any number of senders to
// one receiving thread: send() returns only once the receiver has the event,
// so each sender has at most one in flight. It is never closed: a sender
// whose event is never taken stays blocked until the process ends.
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

  void send(const term::Event& event) {
    std::unique_lock lock(mutex_);
    if (receiver_waiting_) {
      receiver_waiting_ = false;
      handed_ = event;
      lock.unlock();
      // After the unlock, so the woken receiver finds the mutex free.
      receiver_wakeup_.post();
      return;
    }
    // Queued until a receive unlinks it, before the post that lets this
    // call return.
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
  }

  term::Event receive() {
    std::unique_lock lock(mutex_);
    if (WaitingSender* sender = first_sender_) {
      first_sender_ = sender->next;
      if (first_sender_ == nullptr) {
        last_sender_ = nullptr;
      }
      const term::Event event = sender->event;
      sender->wakeup.post();
      return event;
    }
    receiver_waiting_ = true;
    lock.unlock();
    receiver_wakeup_.wait();
    lock.lock();
    return handed_;
  }

 private:
  // Tests see who is blocked through it, instead of guessing at timing.
  friend class EventChannelProbe;

  // A blocked send, on the sender's stack, queued in arrival order.
  struct WaitingSender {
    explicit WaitingSender(const term::Event& e) : event(e) {}
    term::Event event;
    WaitingSender* next = nullptr;
    Wakeup wakeup;  // posted under mutex_ once taken
  };

  std::mutex mutex_;
  Wakeup receiver_wakeup_;  // posted once per wait, once handed_ is filled
  // All guarded by mutex_.
  bool receiver_waiting_ = false;  // blocked in receive(), nothing handed over yet
  term::Event handed_{};
  WaitingSender* first_sender_ = nullptr;
  WaitingSender* last_sender_ = nullptr;
};

}  // namespace vornsim
