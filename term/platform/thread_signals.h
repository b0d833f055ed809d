#pragma once

#include <signal.h>

#include <cstddef>

namespace term {

// What every thread but the drawing one needs, so that the layer's signal
// handling holds on it from its first instant; startThread() applies both.

// Holds the terminal's signals (termination and job control) on the
// creating thread while it lives, so threads started meanwhile inherit them
// held and those handlers only ever run on the drawing thread, which never
// interleaves them with a frame. Puts back the creator's mask when it ends.
class SignalsHeldForNewThreads {
 public:
  SignalsHeldForNewThreads();
  ~SignalsHeldForNewThreads();
  SignalsHeldForNewThreads(const SignalsHeldForNewThreads&) = delete;
  SignalsHeldForNewThreads& operator=(const SignalsHeldForNewThreads&) = delete;

 private:
  sigset_t previous_{};
};

// An alternate stack for the crash handlers, which must run even when a
// thread has overflowed its own stack. It is mapped by the thread that makes
// it (never by the thread that uses it, which then allocates nothing) and
// must outlive that thread's Use.
class SignalStack {
 public:
  // Throws std::system_error when the memory cannot be mapped.
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

  // Switches the calling thread to the stack until destroyed, then puts the
  // thread's previous one back. On the using thread, first thing.
  class Use {
   public:
    explicit Use(const SignalStack& stack);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool active() const { return active_; }

   private:
    stack_t previous_{};
    bool active_ = false;
  };

 private:
  void* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace term
