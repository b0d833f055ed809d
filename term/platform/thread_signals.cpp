#include "term/thread_signals.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "term/platform/terminal_signals.h"

namespace term {
namespace {

// Room for the handler and for whatever handler it passes a crash on to (a
// sanitizer's report needs far more than SIGSTKSZ).
constexpr std::size_t kMinSignalStackSize = std::size_t{64} * 1024;
// Pages are only backed once touched, so a roomy stack costs nothing; a
// sanitizer's build needs the room.
constexpr std::size_t kThreadStackSize = std::size_t{8} * 1024 * 1024;
constexpr std::size_t kGuardSize = std::size_t{64} * 1024;
// What the user reads for any failure to set a thread up, its stacks
// included: the system's reason tells the rest.
constexpr const char* kCannotStart = "cannot start a thread";

// In whole multiples of the minimum, so the guard after it starts on a page.
std::size_t signalStackSize() {
  const std::size_t wanted = std::max(static_cast<std::size_t>(SIGSTKSZ), kMinSignalStackSize);
  return (wanted + kMinSignalStackSize - 1) / kMinSignalStackSize * kMinSignalStackSize;
}

// Each slot: its signal stack, a guard that makes an overflow a SIGSEGV the
// crash handler sees, then the thread's stack, which grows down to it.
std::size_t slotSize() {
  return signalStackSize() + kGuardSize + kThreadStackSize;
}

void* mapStacks(std::size_t size, const char* what) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK;
  // An anonymous mapping takes no file, which -1 says.
  // cppcheck-suppress invalidFunctionArg
  void* base = ::mmap(nullptr, size, kProtection, kFlags, -1, 0);
  if (base == MAP_FAILED) {
    throw std::system_error(errno, std::generic_category(), what);
  }
  return base;
}

}  // namespace

SignalsHeldForNewThreads::SignalsHeldForNewThreads() {
  const sigset_t held = terminalSignals();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeldForNewThreads::~SignalsHeldForNewThreads() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

SignalStack::SignalStack()
    : base_(mapStacks(signalStackSize(), "cannot map a signal stack")), size_(signalStackSize()) {}

SignalStack::~SignalStack() {
  ::munmap(base_, size_);
}

SignalStack::Use::Use(const SignalStack& stack) {
  stack_t mine{};
  mine.ss_sp = stack.base_;
  mine.ss_size = stack.size_;
  active_ = sigaltstack(&mine, &previous_) == 0;
}

SignalStack::Use::~Use() {
  if (active_) {
    stack_t previous = previous_;
    previous.ss_flags &= SS_DISABLE;
    sigaltstack(&previous, nullptr);
  }
}

SignalReadyThreads::SignalReadyThreads(std::size_t count)
    : base_(mapStacks(count * slotSize(), kCannotStart)), size_(count * slotSize()), slots_(count) {
  char* slot = static_cast<char*>(base_);
  for (Slot& s : slots_) {
    s.signal_stack = slot;
    if (::mprotect(slot + signalStackSize(), kGuardSize, PROT_NONE) != 0) {
      const int err = errno;
      ::munmap(base_, size_);
      throw std::system_error(err, std::generic_category(), kCannotStart);
    }
    slot += slotSize();
  }
}

SignalReadyThreads::~SignalReadyThreads() {
  joinAll();
  ::munmap(base_, size_);
}

void SignalReadyThreads::start(std::function<void()> body) {
  if (started_ == slots_.size()) {
    throw std::system_error(EAGAIN, std::generic_category(), "no stack left for a thread");
  }
  Slot& slot = slots_[started_];
  slot.body = std::move(body);
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(), kCannotStart);
  }
  char* stack = static_cast<char*>(slot.signal_stack) + signalStackSize() + kGuardSize;
  err = pthread_attr_setstack(&attr, stack, kThreadStackSize);
  if (err == 0) {
    const SignalsHeldForNewThreads held;
    err = pthread_create(&slot.thread, &attr, run, &slot);
  }
  pthread_attr_destroy(&attr);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(), kCannotStart);
  }
  slot.joinable = true;
  ++started_;
}

void SignalReadyThreads::joinAll() {
  for (Slot& slot : slots_) {
    if (slot.joinable) {
      pthread_join(slot.thread, nullptr);
      slot.joinable = false;
    }
  }
}

void* SignalReadyThreads::run(void* arg) {
  const Slot& slot = *static_cast<Slot*>(arg);
  // Never put back: the thread ends before the mapping does.
  stack_t mine{};
  mine.ss_sp = slot.signal_stack;
  mine.ss_size = signalStackSize();
  sigaltstack(&mine, nullptr);
  slot.body();
  return nullptr;
}

}  // namespace term
