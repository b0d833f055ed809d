#include "term/thread.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "term/platform/thread_signals.h"

namespace term {

void startThread(std::function<void()> body) {
  try {
    // Mapped here, so the new thread allocates nothing of its own.
    auto stack = std::make_unique<SignalStack>();
    const SignalsHeldForNewThreads held;
    std::thread([stack = std::move(stack), body = std::move(body)] {
      const SignalStack::Use on_stack(*stack);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    // The stack's mapping as much as the thread itself: the system's reason
    // tells which.
    throw std::system_error(e.code(), "cannot start a thread");
  }
}

}  // namespace term
