// Which of the terminal's modes are on, at every instant, and every way out
// that gives them back. The modes and their bytes are the rows of
// terminal_modes.h; each is marked on before its bytes go out (or, for the
// settings, before tcsetattr is called), so a way out that cuts in undoes
// it too, and undoes nothing that is not on.
//
// The phase (signal_state.h), and the events that move it:
//
// | from                      | event                                | to            |
// |---------------------------|--------------------------------------|---------------|
// | kIdle                     | begin: the settings about to be raw  | kTakingOver   |
// | kTakingOver               | raw; the enter's modes marked on     | kTakenOver    |
// | kTakingOver               | tcsetattr failed                     | kGivenBack    |
// | kTakingOver, kTakenOver   | a stop: everything given back        | kStopped      |
// | kStopped                  | a continue took everything again     | kTakenOver +1 |
// | kStopped                  | a continue could not set raw again   | kRetakeFailed |
// | any but kIdle, kGivenBack | close begins: no continue takes over | kClosing      |
// | kClosing                  | close gave everything back           | kGivenBack    |
// | any but kIdle             | a termination signal or a crash      | kGivenBack    |
//
// "+1" counts the takings over, so a frame begun before one is dropped.
//
// Ways out: a normal close (Takeover::close, waiting until sent; the quick
// exit of Terminal::endProcess goes through it on Esc, Ctrl+C, Ctrl+Z and on
// a fatal error alike), a termination signal or a crash
// (giveTerminalBackOnSignal, briefly), and a SIGTSTP from outside
// (giveTerminalBackForStop, then takeTerminalOverAgain on SIGCONT). Each
// drops a DA1 answer still owed while the settings are raw, so it never
// reaches the shell. A SIGKILL leaves the terminal to `reset`.

#include "term/platform/takeover.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

#include "term/fd_io.h"
#include "term/platform/owed_reply.h"
#include "term/platform/self_pipe.h"
#include "term/platform/signal_state.h"
#include "term/platform/terminal_signals.h"
#include "term/platform/tty_mode.h"
#include "term/pure/control_sequences.h"

namespace term {
namespace {

using Clock = std::chrono::steady_clock;

// A handler waits no longer than this for the terminal to take its bytes,
// and for another thread to finish the frame write it is in.
constexpr std::chrono::milliseconds kBriefWriteLimit{50};
constexpr int kFrameWriterWaitMillis = 20;
// A tcsetattr that keeps failing with EINTR or EAGAIN is tried this often,
// a millisecond apart, then given up.
constexpr int kModeAttempts = 50;

constexpr std::uint32_t kPhaseMask = 0xff;
constexpr std::uint32_t kTakingOverStep = 0x100;
constexpr ModeSet kRaw = modeBit(TerminalMode::kRawSettings);
constexpr ModeSet kKeyboardFlags = modeBit(TerminalMode::kKeyboardFlags);
// Enough for every mode's bytes at once.
constexpr std::size_t kAllModesCapacity = PreparedBytes::kCapacity * kTerminalModeCount;

TakeoverPhase phaseOf(std::uint32_t word) {
  return static_cast<TakeoverPhase>(word & kPhaseMask);
}

// Async-signal-safe.
TakeoverPhase currentPhase() {
  return phaseOf(signalState().takeover.phase.load());
}

// Async-signal-safe. Moves to `to` when the phase is one of from (all when
// empty); a new taking over counts one more. Returns whether it moved.
bool moveTo(TakeoverPhase to, std::initializer_list<TakeoverPhase> from = {},
            bool new_taking_over = false) {
  std::atomic<std::uint32_t>& phase = signalState().takeover.phase;
  std::uint32_t word = phase.load();
  for (;;) {
    if (from.size() != 0 && std::find(from.begin(), from.end(), phaseOf(word)) == from.end()) {
      return false;
    }
    std::uint32_t next = (word & ~kPhaseMask) + (new_taking_over ? kTakingOverStep : 0);
    next |= static_cast<std::uint32_t>(to);
    if (phase.compare_exchange_weak(word, next)) {
      return true;
    }
  }
}

// The given signals held, or let through, on the calling thread while it
// lives. Async-signal-safe.
class SignalMaskForCall {
 public:
  SignalMaskForCall(int how, const sigset_t& set) { pthread_sigmask(how, &set, &previous_); }
  ~SignalMaskForCall() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalMaskForCall(const SignalMaskForCall&) = delete;
  SignalMaskForCall& operator=(const SignalMaskForCall&) = delete;

 private:
  sigset_t previous_{};
};

// Async-signal-safe. Returns 0 or the errno value.
int setTerminalMode(int fd, const termios& mode) {
  int err = 0;
  for (int i = 0; i < kModeAttempts; ++i) {
    if (::tcsetattr(fd, TCSANOW, &mode) == 0) {
      return 0;
    }
    err = errno;
    if (err == EAGAIN) {
      ::poll(nullptr, 0, 1);
    } else if (err != EINTR) {
      return err;
    }
  }
  return err;
}

// Async-signal-safe. A crash on another thread than the frame's writer lets
// the write it is in end first (the writer then sees the phase changed and
// writes no more), so no undo lands inside a frame.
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

// Bytes gathered in a fixed buffer, so a handler allocates nothing.
class Gathered {
 public:
  void append(std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), bytes_.size() - size_);
    std::copy_n(bytes.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += n;
  }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kAllModesCapacity + PreparedBytes::kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// Async-signal-safe. The on bytes of modes, in the table's order.
void appendOnBytes(const SignalState& state, ModeSet modes, Gathered& out) {
  for (std::size_t i = 0; i < kTerminalModeCount; ++i) {
    if (hasMode(modes, i)) {
      out.append(state.mode_on[i].view());
    }
  }
}

// How long the steps of one give-back may still wait for the terminal.
class GiveBackLimit {
 public:
  explicit GiveBackLimit(bool brief) : brief_(brief), deadline_(Clock::now() + kBriefWriteLimit) {}
  // Async-signal-safe.
  WritePolicy policy() const {
    if (!brief_) {
      return {};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return {.limit = std::max(left, std::chrono::milliseconds(0))};
  }

 private:
  bool brief_;
  Clock::time_point deadline_;
};

// Async-signal-safe. Sends the undo of each mode in modes, in reverse
// order: all in one write, as a rule. When that write fails, the step it
// was in is given up and each later one goes alone, after a CAN in case
// the one before was cut off. Returns 0 or the first errno.
int sendUndoSteps(int fd, const SignalState& state, ModeSet modes, const GiveBackLimit& limit) {
  Gathered all;
  std::array<std::size_t, kTerminalModeCount> ends{};   // of each mode's step in all
  std::array<std::size_t, kTerminalModeCount> steps{};  // their modes, in sending order
  std::size_t count = 0;
  for (std::size_t i = kTerminalModeCount; i-- > 0;) {
    if (hasMode(modes, i) && !state.mode_off[i].view().empty()) {
      all.append(state.mode_off[i].view());
      ends[count] = all.size();
      steps[count++] = i;
    }
  }
  if (all.size() == 0) {
    return 0;
  }
  const WriteOutcome whole = writeBytes(fd, all.view(), limit.policy());
  if (whole.error == 0) {
    return 0;
  }
  std::size_t next = 0;
  while (next < count && ends[next] <= whole.written) {
    ++next;
  }
  for (++next; next < count; ++next) {
    Gathered alone;
    alone.append(kCancel);
    alone.append(state.mode_off[steps[next]].view());
    writeBytes(fd, alone.view(), limit.policy());
  }
  return whole.error;
}

// Async-signal-safe. Gives back every mode on: the settings first, then
// each mode's undo, every step tried whatever failed before it. Returns 0
// or the errno of the first step that failed.
int giveBack(bool brief) {
  SignalState& state = signalState();
  TakeoverState& takeover = state.takeover;
  const int fd = state.tty_fd.load();
  if (fd < 0 || takeover.on.load() == 0) {
    return 0;
  }
  if (brief) {
    waitForFrameWriter(state);
  }
  if ((takeover.on.load() & kRaw) != 0) {
    dropOwedReply();
  }
  // Taken whole: a give-back that cuts into this one finds nothing left.
  const ModeSet on = takeover.on.exchange(0);
  // A process in the background is stopped by SIGTTOU for a tcsetattr, and
  // for a write under `stty tostop`; its own give-back must not be.
  const SignalMaskForCall no_stop(SIG_BLOCK, onlySignal(SIGTTOU));
  const GiveBackLimit limit(brief);
  const int settings = (on & kRaw) != 0 ? setTerminalMode(fd, state.saved) : 0;
  const int bytes = sendUndoSteps(fd, state, on & ~kRaw, limit);
  return settings != 0 ? settings : bytes;
}

// Async-signal-safe.
void askForRepaint(SignalState& state) {
  state.repaint_pending.store(true);
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
}

}  // namespace

int readTerminalMode(int fd, termios& mode) {
  while (::tcgetattr(fd, &mode) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

std::unique_ptr<SignalStateClaim> SignalStateClaim::claim(const TakeoverPlan& plan,
                                                          const Capabilities& caps) {
  SignalState& state = signalState();
  if (state.in_use.exchange(true)) {
    throw std::runtime_error("the terminal is taken over already");
  }
  std::unique_ptr<SignalStateClaim> claim(new SignalStateClaim);
  const ModeTable table = modeTable(caps);
  bool fits = state.queries.assign(takeoverQueries());
  for (std::size_t i = 0; i < table.size(); ++i) {
    fits = fits && state.mode_on[i].assign(table[i].on) && state.mode_off[i].assign(table[i].off);
  }
  if (!fits) {
    throw std::runtime_error("the terminal's control sequences are too long");
  }
  state.saved = plan.saved;
  state.raw = rawMode(plan.saved);
  state.takeover.phase.store(static_cast<std::uint32_t>(TakeoverPhase::kIdle));
  state.takeover.on.store(0);
  state.takeover.wanted.store(0);
  state.takeover.retake_error.store(0);
  state.keyboard_push_requested.store(false);
  state.resize_pending.store(false);
  state.repaint_pending.store(false);
  state.frame_writer.store(0);
  state.notify_fd.store(plan.notify_fd);
  state.tty_fd.store(plan.tty_fd);
  return claim;
}

SignalStateClaim::~SignalStateClaim() {
  SignalState& state = signalState();
  state.tty_fd.store(-1);
  state.notify_fd.store(-1);
  state.in_use.store(false);
}

std::unique_ptr<Takeover> Takeover::begin() {
  // Allocated first: from the mode change on, only its close stands between
  // the user and a raw terminal.
  std::unique_ptr<Takeover> takeover(new Takeover);
  SignalState& state = signalState();
  TakeoverState& modes = state.takeover;
  const int fd = state.tty_fd.load();
  // Started in the background, a change of the settings stops the process
  // on SIGTTOU until `fg`. This one changes nothing and comes before
  // anything is marked on, so a termination signal meanwhile ends the
  // process with the terminal untouched: the settings it would put back
  // were read in the background, perhaps while the shell's line editor had
  // the terminal.
  if (const pid_t foreground = ::tcgetpgrp(fd); foreground >= 0 && foreground != ::getpgrp()) {
    setTerminalMode(fd, state.saved);
  }
  // Marked before the call, and no signal held across it: a termination
  // signal that cuts in puts the settings back and ends the process.
  modes.wanted.store(kRaw);
  modes.on.store(kRaw);
  moveTo(TakeoverPhase::kTakingOver);
  if (const int err = setTerminalMode(fd, state.raw); err != 0) {
    modes.on.store(0);
    moveTo(TakeoverPhase::kGivenBack);
    throw std::system_error(err, std::system_category(), "cannot set the terminal's mode");
  }
  modes.wanted.fetch_or(kEnterModes);
  modes.on.fetch_or(kEnterModes);
  Gathered enter;
  appendOnBytes(state, kEnterModes, enter);
  enter.append(state.queries.view());
  noteQueriesSent();
  if (const int err = writeBytes(fd, enter.view()).error; err != 0) {
    throw std::system_error(err, std::system_category(), "cannot write to the terminal");
  }
  // A stop and continue meanwhile took it over again already.
  moveTo(TakeoverPhase::kTakenOver, {TakeoverPhase::kTakingOver});
  return takeover;
}

Takeover::~Takeover() {
  close();
}

int Takeover::close() {
  if (!closed_) {
    closed_ = true;
    moveTo(TakeoverPhase::kClosing, {TakeoverPhase::kTakingOver, TakeoverPhase::kTakenOver,
                                     TakeoverPhase::kStopped, TakeoverPhase::kRetakeFailed});
    close_error_ = giveBack(false);
    moveTo(TakeoverPhase::kGivenBack);
  }
  return close_error_;
}

// Async-signal-safe.
void giveTerminalBackOnSignal() {
  if (signalState().tty_fd.load() < 0 || currentPhase() == TakeoverPhase::kIdle) {
    return;
  }
  const int saved_errno = errno;
  moveTo(TakeoverPhase::kGivenBack);
  giveBack(true);
  errno = saved_errno;
}

// Async-signal-safe.
void giveTerminalBackForStop() {
  if (signalState().tty_fd.load() < 0) {
    return;
  }
  const int saved_errno = errno;
  moveTo(TakeoverPhase::kStopped, {TakeoverPhase::kTakingOver, TakeoverPhase::kTakenOver});
  giveBack(true);
  errno = saved_errno;
}

// Async-signal-safe.
void takeTerminalOverAgain() {
  SignalState& state = signalState();
  TakeoverState& modes = state.takeover;
  const int fd = state.tty_fd.load();
  const TakeoverPhase phase = currentPhase();
  if (fd < 0 || (phase != TakeoverPhase::kStopped && phase != TakeoverPhase::kTakenOver)) {
    return;
  }
  const int saved_errno = errno;
  if (phase == TakeoverPhase::kStopped) {
    modes.on.fetch_or(kRaw);
    int err = 0;
    {
      // Continued in the background, the call stops on SIGTTOU until `fg`;
      // a termination signal meanwhile must still end the process.
      const SignalMaskForCall let_through(SIG_UNBLOCK, terminationSignals());
      err = setTerminalMode(fd, state.raw);
    }
    if (err != 0) {
      modes.on.fetch_and(~kRaw);
      modes.retake_error.store(err);
      moveTo(TakeoverPhase::kRetakeFailed, {TakeoverPhase::kStopped});
      SelfPipe::notify(state.notify_fd.load());
      errno = saved_errno;
      return;
    }
    const ModeSet again = modes.wanted.load() & ~kRaw;
    modes.on.fetch_or(again);
    Gathered resume;
    appendOnBytes(state, again, resume);
    writeBytes(fd, resume.view(), {.limit = kBriefWriteLimit});
    moveTo(TakeoverPhase::kTakenOver, {TakeoverPhase::kStopped}, true);
    owedReply().giveBackToReader();
  }
  askForRepaint(state);
  errno = saved_errno;
}

// Async-signal-safe.
int retakeFailure() {
  const TakeoverState& modes = signalState().takeover;
  return phaseOf(modes.phase.load()) == TakeoverPhase::kRetakeFailed ? modes.retake_error.load()
                                                                     : 0;
}

std::uint32_t frameTicket() {
  return signalState().takeover.phase.load();
}

// Async-signal-safe.
bool frameMayGoOn(std::uint32_t ticket) {
  return phaseOf(ticket) == TakeoverPhase::kTakenOver &&
         signalState().takeover.phase.load() == ticket;
}

// Async-signal-safe.
void requestKeyboardPush() {
  signalState().keyboard_push_requested.store(true);
}

std::string_view keyboardPushForNextFrame() {
  SignalState& state = signalState();
  TakeoverState& modes = state.takeover;
  if (!state.keyboard_push_requested.exchange(false) ||
      (modes.wanted.fetch_or(kKeyboardFlags) & kKeyboardFlags) != 0) {
    return {};
  }
  // Given back meanwhile: the continue that takes it over again pushes.
  if (currentPhase() != TakeoverPhase::kTakenOver) {
    return {};
  }
  modes.on.fetch_or(kKeyboardFlags);
  return state.mode_on[static_cast<std::size_t>(TerminalMode::kKeyboardFlags)].view();
}

}  // namespace term
