#include "term/platform/signal_guard.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

#include "term/platform/self_pipe.h"
#include "term/platform/takeover.h"
#include "term/platform/terminal_signals.h"

namespace term {
namespace {

// A fault of these comes back when the handler returns, and then reaches the
// previous handler with its own details. SIGTRAP and SIGSYS do not: the
// instruction or call is over by then.
bool faultsAgainOnReturn(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// Async-signal-safe.
void setDefaultAction(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

// Async-signal-safe.
void unblockAndRaise(int sig) {
  const sigset_t set = onlySignal(sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// Async-signal-safe.
void onTermination(int sig) {
  giveTerminalBackOnSignal();
  setDefaultAction(sig);
  unblockAndRaise(sig);
}

// Async-signal-safe. One-shot (SA_RESETHAND), on the alternate stack.
void onCrash(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  giveTerminalBackOnSignal();
  struct sigaction previous = signalState().previous[static_cast<std::size_t>(sig)];
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
    previous.sa_handler = SIG_DFL;
  }
  sigaction(sig, &previous, nullptr);
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent || !faultsAgainOnReturn(sig)) {
    unblockAndRaise(sig);
  }
  errno = saved_errno;
}

// Async-signal-safe.
void onStop(int /*sig*/) {
  const int saved_errno = errno;
  SignalState& state = signalState();
  const unsigned continues = state.continue_count.load();
  giveTerminalBackForStop();
  setDefaultAction(SIGTSTP);
  unblockAndRaise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &state.stop_action, nullptr);
  // In an orphaned process group (no job control) the kernel drops the
  // stop and no SIGCONT comes, so take the terminal back here; otherwise
  // the SIGCONT handler does.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  if (state.continue_count.load() == continues && sigismember(&pending, SIGCONT) == 0) {
    takeTerminalOverAgain();
  }
  errno = saved_errno;
}

// Async-signal-safe.
void onContinue(int /*sig*/) {
  const int saved_errno = errno;
  signalState().continue_count.fetch_add(1);
  takeTerminalOverAgain();
  errno = saved_errno;
}

// Async-signal-safe.
void onResize(int /*sig*/) {
  SignalState& state = signalState();
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
}

// held: terminalSignals(), worked out once by the caller.
struct sigaction actionFor(int sig, SignalRole role, const sigset_t& held) {
  struct sigaction action {};
  action.sa_mask = held;
  if (role == SignalRole::kCrash) {
    action.sa_sigaction = onCrash;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  } else if (role == SignalRole::kTermination) {
    action.sa_handler = onTermination;
  } else if (role == SignalRole::kQuiet) {
    action.sa_handler = SIG_IGN;
  } else if (sig == SIGWINCH) {
    action.sa_flags = SA_RESTART;
    action.sa_handler = onResize;
  } else {
    // No SA_RESTART: a frame's write that a stop cut short must come back
    // to the writer, which then drops the rest (the screen is a new one).
    action.sa_handler = sig == SIGTSTP ? onStop : onContinue;
  }
  return action;
}

// A termination or stop signal the user set to be ignored (nohup) stays so.
bool keepIgnored(const struct sigaction& current, SignalRole role, int sig) {
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  return ignored && (role == SignalRole::kTermination || sig == SIGTSTP);
}

}  // namespace

std::unique_ptr<SignalGuard> SignalGuard::install() {
  std::unique_ptr<SignalGuard> guard(new SignalGuard);
  guard->stack_.emplace();
  guard->on_stack_.emplace(*guard->stack_);
  if (!guard->on_stack_->active()) {
    throw std::system_error(errno, std::system_category(), "cannot set the signal stack");
  }

  const sigset_t held = terminalSignals();
  SignalState& state = signalState();
  state.stop_action = actionFor(SIGTSTP, SignalRole::kJob, held);
  // One call per signal sets the action and returns the previous one. A
  // signal found ignored is put back at once; held on this thread meanwhile
  // (the program starts no other before this), it cannot reach the layer's
  // handler in between, and one pending is dropped when it is put back.
  sigset_t mask_before;
  pthread_sigmask(SIG_BLOCK, &held, &mask_before);
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    const SignalRole role = roleOf(sig);
    if (role == SignalRole::kNone) {
      continue;
    }
    struct sigaction& previous = state.previous[static_cast<std::size_t>(sig)];
    const struct sigaction action = actionFor(sig, role, held);
    // Fails only for a signal that a checker running the program (valgrind)
    // keeps for itself; that one stays its own.
    if (sigaction(sig, &action, &previous) != 0) {
      continue;
    }
    if (keepIgnored(previous, role, sig)) {
      sigaction(sig, &previous, nullptr);
    } else {
      guard->installed_.set(static_cast<std::size_t>(sig));
    }
  }
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  return guard;
}

SignalGuard::~SignalGuard() {
  const SignalState& state = signalState();
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    if (installed_.test(static_cast<std::size_t>(sig))) {
      sigaction(sig, &state.previous[static_cast<std::size_t>(sig)], nullptr);
    }
  }
}

}  // namespace term
