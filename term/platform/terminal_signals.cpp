/*
 * Sorts signal numbers into roles with one switch, and builds signal sets by running each number
 * from 1 up to kSignalLimit through it. The sets hold no list of their own, so moving a signal to
 * another role in the switch also changes the masks built from it. No state is kept between calls.
 */
#include "term/platform/terminal_signals.h"

#include "term/platform/signal_state.h"

namespace term {
namespace {

// Async-signal-safe.
sigset_t signalsWhere(bool (*wanted)(SignalRole)) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    if (wanted(roleOf(sig))) {
      sigaddset(&set, sig);
    }
  }
  return set;
}

}  // namespace

// Async-signal-safe.
SignalRole roleOf(int sig) {
  switch (sig) {
    case SIGTERM:
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGIO:
#ifdef SIGPWR
    case SIGPWR:
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return SignalRole::kTermination;
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return SignalRole::kCrash;
    case SIGTSTP:
    case SIGCONT:
    case SIGWINCH:
      return SignalRole::kJob;
    case SIGPIPE:
    case SIGXFSZ:
      return SignalRole::kQuiet;
    default:
      // SIGRTMIN and SIGRTMAX need not be compile-time constants, so a range test stands in for
      // case labels. Real-time signals end the process by default; SIGCHLD, for one, gets kNone.
      return sig >= SIGRTMIN && sig <= SIGRTMAX ? SignalRole::kTermination : SignalRole::kNone;
  }
}

// Async-signal-safe.
sigset_t terminalSignals() {
  return signalsWhere(
      [](SignalRole r) { return r == SignalRole::kTermination || r == SignalRole::kJob; });
}

// Async-signal-safe.
sigset_t terminationSignals() {
  return signalsWhere([](SignalRole r) { return r == SignalRole::kTermination; });
}

// Async-signal-safe.
sigset_t onlySignal(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  return set;
}

}  // namespace term
