#pragma once

#include <signal.h>

namespace term {

// What the layer does with each signal it handles.
enum class SignalRole {
  kNone,         // left alone
  kTermination,  // default action ends the process: give back, then end by it
  kCrash,        // a fault: give back once, then the previous handler
  kJob,          // SIGTSTP, SIGCONT, SIGWINCH
  kQuiet,        // ignored, so the call that raised it fails instead
};

SignalRole roleOf(int sig);

// The catchable signals whose handlers touch the terminal: every
// termination one and the job-control ones. They are held on every thread
// but the drawing one. Async-signal-safe.
sigset_t terminalSignals();

// The termination signals alone. Async-signal-safe.
sigset_t terminationSignals();

// A set of sig alone. Async-signal-safe.
sigset_t onlySignal(int sig);

}  // namespace term
