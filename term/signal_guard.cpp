#include "term/signal_guard.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "term/fd_io.h"
#include "term/self_pipe.h"

namespace term {
namespace {

// A handler waits no longer than this for the terminal to take a sequence,
// and for another thread to finish the frame write it is in.
constexpr std::chrono::milliseconds kBriefWriteLimit{50};
constexpr int kFrameWriterWaitMillis = 20;

enum class Role { kNone, kTermination, kCrash, kJob, kQuiet };

Role roleOf(int sig) {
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
      return Role::kTermination;
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return Role::kCrash;
    case SIGTSTP:
    case SIGCONT:
    case SIGWINCH:
      return Role::kJob;
    case SIGPIPE:
    case SIGXFSZ:
      return Role::kQuiet;
    default:
      return sig >= SIGRTMIN && sig <= SIGRTMAX ? Role::kTermination : Role::kNone;
  }
}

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
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// Async-signal-safe.
void onTermination(int sig) {
  giveTerminalBack(LeaveWait::kBriefly);
  setDefaultAction(sig);
  unblockAndRaise(sig);
}

// Async-signal-safe. One-shot (SA_RESETHAND), on the alternate stack.
void onCrash(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  giveTerminalBack(LeaveWait::kBriefly);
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
  giveTerminalBack(LeaveWait::kBriefly);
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
    takeTerminalOver();
  }
  errno = saved_errno;
}

// Async-signal-safe.
void onContinue(int /*sig*/) {
  const int saved_errno = errno;
  signalState().continue_count.fetch_add(1);
  takeTerminalOver();
  errno = saved_errno;
}

// Async-signal-safe.
void onResize(int /*sig*/) {
  SignalState& state = signalState();
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
}

// held: terminalSignals(), worked out once by the caller.
struct sigaction actionFor(int sig, Role role, const sigset_t& held) {
  struct sigaction action {};
  action.sa_mask = held;
  if (role == Role::kCrash) {
    action.sa_sigaction = onCrash;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  } else if (role == Role::kTermination) {
    action.sa_handler = onTermination;
  } else if (role == Role::kQuiet) {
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
bool keepIgnored(const struct sigaction& current, Role role, int sig) {
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  return ignored && (role == Role::kTermination || sig == SIGTSTP);
}

// Async-signal-safe. A crash on another thread than the frame's writer lets
// the write it is in end first (the writer then sees drawing cleared and
// writes no more), so the leave sequence never lands inside a frame.
void waitForFrameWriter(const SignalState& state) {
  const int writer = state.frame_writer.load();
  if (writer == 0 || writer == ::gettid()) {
    return;
  }
  for (int waited = 0; waited < kFrameWriterWaitMillis && state.frame_writer.load() == writer;
       ++waited) {
    ::poll(nullptr, 0, 1);
  }
}

std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

sigset_t terminalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    const Role role = roleOf(sig);
    if (role == Role::kTermination || role == Role::kJob) {
      sigaddset(&set, sig);
    }
  }
  return set;
}

// Async-signal-safe.
void giveTerminalBack(LeaveWait wait) {
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (fd < 0 || !state.taken_over.load()) {
    return;
  }
  const int saved_errno = errno;
  state.drawing_allowed.store(false);
  if (wait == LeaveWait::kBriefly) {
    waitForFrameWriter(state);
  }
  tcsetattr(fd, TCSANOW, &state.saved);
  // CAN first: the sequence may follow a frame's write cut short.
  if (wait == LeaveWait::kBriefly) {
    writeAllWithin(fd, state.leave.view(), kBriefWriteLimit);
  } else {
    writeAll(fd, state.leave.view());
  }
  errno = saved_errno;
}

// Async-signal-safe.
void takeTerminalOver() {
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (fd < 0 || !state.retake_allowed.load() || !state.taken_over.load()) {
    return;
  }
  const int saved_errno = errno;
  tcsetattr(fd, TCSANOW, &state.raw);
  writeAllWithin(fd, state.enter.view(), kBriefWriteLimit);
  state.takeovers.fetch_add(1);
  state.drawing_allowed.store(true);
  state.repaint_pending.store(true);
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
  errno = saved_errno;
}

std::unique_ptr<SignalGuard> SignalGuard::install(std::string& error) {
  std::unique_ptr<SignalGuard> guard(new SignalGuard);
  try {
    guard->stack_.emplace();
  } catch (const std::system_error& e) {
    error = e.what();
    return nullptr;
  }
  guard->on_stack_.emplace(*guard->stack_);
  if (!guard->on_stack_->active()) {
    error = failure("cannot set the signal stack");
    return nullptr;
  }

  const sigset_t held = terminalSignals();
  SignalState& state = signalState();
  state.stop_action = actionFor(SIGTSTP, Role::kJob, held);
  // One call per signal sets the action and returns the previous one. A
  // signal found ignored is put back at once; held on this thread meanwhile
  // (the program starts no other before this), it cannot reach the layer's
  // handler in between, and one pending is dropped when it is put back.
  sigset_t mask_before;
  pthread_sigmask(SIG_BLOCK, &held, &mask_before);
  for (int sig = 1; sig < kSignalLimit; ++sig) {
    const Role role = roleOf(sig);
    if (role == Role::kNone) {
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
