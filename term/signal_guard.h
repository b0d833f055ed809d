#pragma once

#include <signal.h>

#include <memory>
#include <string>

namespace term {

// The catchable signals whose handlers touch the terminal; the drawer blocks
// them around a frame's write so that none lands inside an escape sequence.
sigset_t terminalSignals();

// Installs the layer's signal handlers and, on the calling thread, an
// alternate stack for the crash handlers; the destructor puts back the
// previous handlers and stack. SignalState must be filled in first.
//
// Termination signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) give the terminal
// back and then end the process by their default action; one that was
// ignored stays ignored. Crash signals do the same once, then go to the
// handler that was there before. SIGTSTP gives the terminal back and stops;
// SIGCONT takes it over again and asks for a full repaint and a resize
// event; SIGWINCH asks clear() to read the new size and wakes the poll.
class SignalGuard {
 public:
  static std::unique_ptr<SignalGuard> install(std::string& error);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  SignalGuard() = default;

  std::unique_ptr<char[]> alt_stack_;
  stack_t previous_stack_{};
  bool stack_installed_ = false;
  std::size_t installed_ = 0;  // handlers installed, in SignalState::previous order
};

// Writes the leave sequence and restores the saved termios. Async-signal-safe.
void giveTerminalBack();

// Restores raw mode and writes the enter sequence, then asks for a repaint
// and a resize event; only while taken over. Async-signal-safe.
void takeTerminalOver();

}  // namespace term
