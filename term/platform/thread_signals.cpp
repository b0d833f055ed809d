#include "term/platform/thread_signals.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "term/platform/terminal_signals.h"

namespace term {
namespace {

// Room for the handler and for whatever handler it passes a crash on to (a
// sanitizer's report needs far more than SIGSTKSZ).
constexpr std::size_t kMinSignalStackSize = std::size_t{64} * 1024;

std::size_t signalStackSize() {
  return std::max(static_cast<std::size_t>(SIGSTKSZ), kMinSignalStackSize);
}

void* mapSignalStack(std::size_t size) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK;
  // An anonymous mapping takes no file, which -1 says.
  // cppcheck-suppress invalidFunctionArg
  void* base = ::mmap(nullptr, size, kProtection, kFlags, -1, 0);
  if (base == MAP_FAILED) {
    throw std::system_error(errno, std::generic_category(), "cannot map a signal stack");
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

SignalStack::SignalStack() : base_(mapSignalStack(signalStackSize())), size_(signalStackSize()) {}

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

}  // namespace term
