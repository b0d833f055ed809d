#include "term/signal_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "term/fd_io.h"
#include "term/self_pipe.h"
#include "term/signal_state.h"

namespace term {
namespace {

constexpr std::size_t kMinAltStackSize = std::size_t{64} * 1024;

enum class Role { kTermination, kCrash, kJob };

struct CaughtSignal {
  int number;
  Role role;
};

// In SignalState::previous order.
constexpr std::array<CaughtSignal, kCaughtSignalCount> caughtSignals() {
  std::array<CaughtSignal, kCaughtSignalCount> out{};
  std::size_t i = 0;
  for (const int s : kTerminationSignals) {
    out[i++] = {s, Role::kTermination};
  }
  for (const int s : kCrashSignals) {
    out[i++] = {s, Role::kCrash};
  }
  for (const int s : kJobSignals) {
    out[i++] = {s, Role::kJob};
  }
  return out;
}
constexpr std::array<CaughtSignal, kCaughtSignalCount> kCaught = caughtSignals();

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
  giveTerminalBack();
  setDefaultAction(sig);
  unblockAndRaise(sig);
}

// Async-signal-safe. One-shot (SA_RESETHAND), on the alternate stack.
void onCrash(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  giveTerminalBack();
  const SignalState& state = signalState();
  struct sigaction previous {};
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    if (kCaught[i].number == sig) {
      previous = state.previous[i];
    }
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
    previous.sa_handler = SIG_DFL;
  }
  sigaction(sig, &previous, nullptr);
  // A fault comes back on return and reaches the previous handler with its
  // own details; a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) {
    unblockAndRaise(sig);
  }
  errno = saved_errno;
}

// Async-signal-safe.
void onStop(int /*sig*/) {
  const int saved_errno = errno;
  SignalState& state = signalState();
  const unsigned continues = state.continue_count.load();
  giveTerminalBack();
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

struct sigaction actionFor(int sig, Role role) {
  struct sigaction action {};
  action.sa_mask = terminalSignals();
  if (role == Role::kCrash) {
    action.sa_sigaction = onCrash;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  } else if (role == Role::kTermination) {
    action.sa_handler = onTermination;
  } else {
    action.sa_flags = SA_RESTART;
    action.sa_handler = sig == SIGTSTP ? onStop : sig == SIGCONT ? onContinue : onResize;
  }
  return action;
}

// A termination or stop signal the user set to be ignored (nohup) stays so.
bool keepIgnored(const struct sigaction& current, Role role, int sig) {
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  return ignored && (role == Role::kTermination || sig == SIGTSTP);
}

std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

sigset_t terminalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kTerminationSignals) {
    sigaddset(&set, s);
  }
  for (const int s : kJobSignals) {
    sigaddset(&set, s);
  }
  return set;
}

// Async-signal-safe.
void giveTerminalBack() {
  const SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (fd < 0 || !state.taken_over.load()) {
    return;
  }
  const int saved_errno = errno;
  writeAll(fd, state.leave.view());
  tcsetattr(fd, TCSANOW, &state.saved);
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
  writeAll(fd, state.enter.view());
  state.repaint_pending.store(true);
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
  errno = saved_errno;
}

std::unique_ptr<SignalGuard> SignalGuard::install(std::string& error) {
  std::unique_ptr<SignalGuard> guard(new SignalGuard);
  const auto size = std::max(static_cast<std::size_t>(SIGSTKSZ), kMinAltStackSize);
  guard->alt_stack_ = std::make_unique<char[]>(size);
  stack_t stack{};
  stack.ss_sp = guard->alt_stack_.get();
  stack.ss_size = size;
  if (sigaltstack(&stack, &guard->previous_stack_) != 0) {
    error = failure("cannot set the signal stack");
    return nullptr;
  }
  guard->stack_installed_ = true;

  SignalState& state = signalState();
  state.stop_action = actionFor(SIGTSTP, Role::kJob);
  for (const auto& [sig, role] : kCaught) {
    struct sigaction& previous = state.previous[guard->installed_];
    if (sigaction(sig, nullptr, &previous) != 0) {
      error = failure("cannot read a signal handler");
      return nullptr;
    }
    if (!keepIgnored(previous, role, sig)) {
      const struct sigaction action = actionFor(sig, role);
      if (sigaction(sig, &action, nullptr) != 0) {
        error = failure("cannot install a signal handler");
        return nullptr;
      }
    }
    ++guard->installed_;
  }
  return guard;
}

SignalGuard::~SignalGuard() {
  const SignalState& state = signalState();
  for (std::size_t i = 0; i < installed_; ++i) {
    sigaction(kCaught[i].number, &state.previous[i], nullptr);
  }
  if (stack_installed_) {
    stack_t previous = previous_stack_;
    previous.ss_flags &= SS_DISABLE;
    sigaltstack(&previous, nullptr);
  }
}

}  // namespace term
