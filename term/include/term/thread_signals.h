#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace term {

// What a thread the program starts besides its drawing thread needs, so
// that the layer's signal handling holds on it from its first instant.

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

// Threads started as above, each on a stack of one mapping the creator
// makes, its signal stack beside it, so that a thread's end has nothing to
// undo: glibc neither advises away nor caches a stack it did not map, and
// the kernel drops a dead thread's signal stack. The mapping goes once,
// after every thread is joined.
class SignalReadyThreads {
 public:
  // Room for count threads. Throws std::system_error ("cannot start a
  // thread: ...") when it cannot be mapped.
  explicit SignalReadyThreads(std::size_t count);
  // Joins every thread still running, then unmaps.
  ~SignalReadyThreads();
  SignalReadyThreads(const SignalReadyThreads&) = delete;
  SignalReadyThreads& operator=(const SignalReadyThreads&) = delete;

  // Runs body on the next free stack, with the terminal's signals held from
  // its first instant. Throws std::system_error ("cannot start a thread:
  // ...") when it cannot.
  void start(std::function<void()> body);
  void joinAll();

 private:
  struct Slot {
    std::function<void()> body;
    void* signal_stack = nullptr;
    pthread_t thread{};
    bool joinable = false;
  };
  static void* run(void* arg);

  void* base_ = nullptr;
  std::size_t size_ = 0;
  std::vector<Slot> slots_;  // never reallocated: the threads hold pointers
  std::size_t started_ = 0;
};

}  // namespace term
