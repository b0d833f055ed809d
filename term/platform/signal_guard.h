#pragma once

#include <signal.h>

#include <bitset>
#include <memory>
#include <optional>

#include "term/platform/signal_state.h"
#include "term/platform/thread_signals.h"

namespace term {

// Installs the layer's signal handlers and, on the calling thread, an
// alternate stack for the crash handlers (std::system_error when there is
// none to be had); the destructor puts back the previous handlers and
// stack. SignalState must be filled in first. What a handler does to the
// terminal, it asks of the takeover (takeover.h).
//
// Termination signals (every one whose default action ends the process:
// SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, the real-time ones,
// ...) give the terminal back and then end the process by their default
// action; one that was ignored stays ignored. Crash signals do the same
// once, then go to the handler that was there before. SIGPIPE and SIGXFSZ
// are ignored, so a write to a closed pipe or past the file size limit
// fails instead of ending the process. SIGTSTP gives the terminal back and
// stops; SIGCONT takes it over again if a stop gave it back, and asks for a
// full repaint and a resize event either way; SIGWINCH asks clear() to read
// the new size and wakes the poll. Each handler holds the others while it
// runs, so no give-back is cut into by another.
class SignalGuard {
 public:
  static std::unique_ptr<SignalGuard> install();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  SignalGuard() = default;

  std::optional<SignalStack> stack_;
  std::optional<SignalStack::Use> on_stack_;
  std::bitset<kSignalLimit> installed_;  // by signal number
};

}  // namespace term
