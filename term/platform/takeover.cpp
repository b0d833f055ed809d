// The restore room: each mode the takeover takes, beside its undo.
//
// | mode               | taken                  | given back                 |
// |--------------------|------------------------|----------------------------|
// | raw termios        | begin, resume          | every give-back, first     |
// | alternate screen   | enter, resume          | leave (blanked first)      |
// | hidden cursor      | enter, resume          | leave                      |
// | keypad transmit    | enter, resume          | leave                      |
// | bracketed paste    | enter, resume          | leave                      |
// | line-drawing set   | enter, resume (enacs)  | leave (rmacs)              |
// | keyboard flag 1    | flush after the reply, | leave_popping, before the  |
// |                    | resume_pushing         | alternate screen goes      |
//
// The queries' replies, if the program ends before its reader has seen
// them, are read and dropped by a normal close while still raw, so they
// never reach the shell.
//
// Ways out: a normal close (Takeover's destructor, waiting until sent; the
// quick exit of Terminal::endProcess goes through it on Esc, Ctrl+C, Ctrl+Z,
// a key in raw mode, and on a fatal error alike), a termination signal or a
// crash (giveTerminalBack, briefly), and a SIGTSTP from outside
// (giveTerminalBackForStop, then takeTerminalOverAgain on SIGCONT). A
// SIGKILL leaves the terminal to `reset`.

#include "term/platform/takeover.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "term/fd_io.h"
#include "term/platform/owed_reply.h"
#include "term/platform/self_pipe.h"
#include "term/platform/signal_guard.h"
#include "term/platform/signal_state.h"
#include "term/platform/tty_mode.h"
#include "term/pure/control_sequences.h"

namespace term {
namespace {

// A handler waits no longer than this for the terminal to take a sequence,
// and for another thread to finish the frame write it is in.
constexpr std::chrono::milliseconds kBriefWriteLimit{50};
constexpr int kFrameWriterWaitMillis = 20;
// A give-back's tcsetattr that keeps failing with EINTR or EAGAIN is tried
// this often, a millisecond apart, then given up.
constexpr int kModeAttempts = 50;

std::string resumeSequence(const Capabilities& caps) {
  return caps.enter_alternate + caps.hide_cursor + caps.keypad_on + caps.line_drawing_enable +
         std::string(kBracketedPasteOn);
}

// CAN first: a signal may cut a frame's write short, and the rest must not
// be read as part of a half-sent sequence. The alternate screen is blanked
// before leaving it: a terminal resized while in it may scroll its lines into
// the primary screen's history on the way out (tmux does), and they would
// show again above the user's screen.
std::string leaveSequence(const Capabilities& caps, bool pop_keyboard) {
  std::string s = std::string(kCancel) + std::string(kEndSynchronizedOutput) +
                  caps.reset_attributes + caps.line_drawing_off + std::string(kCursorHome) +
                  std::string(kEraseScreen);
  if (pop_keyboard) {
    s += kKeyboardPop;
  }
  return s + std::string(kBracketedPasteOff) + caps.show_cursor + caps.keypad_off +
         caps.leave_alternate;
}

// Async-signal-safe.
int setTerminalMode(int fd, const termios& mode, int attempts) {
  int err = 0;
  for (int i = 0; i < attempts; ++i) {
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

// Async-signal-safe. Returns 0 or the errno value.
int writeUntilSent(int fd, std::string_view bytes) {
  return writeBytes(fd, bytes).error;
}

// Async-signal-safe.
void sendBytes(int fd, std::string_view bytes, LeaveWait wait) {
  if (wait == LeaveWait::kBriefly) {
    writeBytes(fd, bytes, {.limit = kBriefWriteLimit});
  } else {
    writeUntilSent(fd, bytes);
  }
}

// SIGTTOU held while it lives, so that a process in the background changes
// the settings and writes (under `stty tostop`) without being stopped.
// Async-signal-safe.
class StopOnOutputHeld {
 public:
  StopOnOutputHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopOnOutputHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopOnOutputHeld(const StopOnOutputHeld&) = delete;
  StopOnOutputHeld& operator=(const StopOnOutputHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Async-signal-safe. In the background (started with `&`, or sent there by
// `bg` after a stop), a change of the settings stops the process on SIGTTOU
// until `fg`, as with any full-screen program. This one changes nothing and
// lets the termination signals through, which a handler holds, so a SIGTERM
// or SIGHUP ends the process while it is stopped here. The job-control ones
// stay as they were: no handler of theirs runs inside another.
void stopUntilForeground(int fd, const termios& saved) {
  const pid_t foreground = ::tcgetpgrp(fd);
  if (foreground < 0 || foreground == ::getpgrp()) {
    return;
  }
  sigset_t ends = terminalSignals();
  for (const int sig : {SIGTSTP, SIGCONT, SIGWINCH}) {
    sigdelset(&ends, sig);
  }
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &ends, &previous);
  setTerminalMode(fd, saved, kModeAttempts);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Async-signal-safe.
void askForRepaint(SignalState& state) {
  state.repaint_pending.store(true);
  state.resize_pending.store(true);
  SelfPipe::notify(state.notify_fd.load());
}

// The terminal's signals held on the calling thread while it lives, and
// SIGTTOU with them: a call made under the hold must not stop the process,
// or a SIGTERM would wait for it forever.
class SignalsHeldHere {
 public:
  SignalsHeldHere() {
    sigset_t held = terminalSignals();
    sigaddset(&held, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeldHere() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeldHere(const SignalsHeldHere&) = delete;
  SignalsHeldHere& operator=(const SignalsHeldHere&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

std::string enterSequence(const Capabilities& caps) {
  return resumeSequence(caps) + std::string(kKeyboardFlagsQuery) +
         std::string(kPrimaryDeviceAttributesQuery);
}

std::string leaveSequence(const Capabilities& caps) {
  return leaveSequence(caps, false);
}

int readTerminalMode(int fd, termios& mode) {
  while (::tcgetattr(fd, &mode) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

std::unique_ptr<SignalStateClaim> SignalStateClaim::claim(const TakeoverPlan& plan,
                                                          const Capabilities& caps,
                                                          std::string& error) {
  SignalState& state = signalState();
  if (state.in_use.exchange(true)) {
    error = "the terminal is taken over already";
    return nullptr;
  }
  std::unique_ptr<SignalStateClaim> claim(new SignalStateClaim);
  const std::string resume = resumeSequence(caps);
  if (!state.enter.assign(enterSequence(caps)) || !state.resume.assign(resume) ||
      !state.resume_pushing.assign(resume + std::string(kKeyboardPushDisambiguate)) ||
      !state.leave.assign(leaveSequence(caps, false)) ||
      !state.leave_popping.assign(leaveSequence(caps, true))) {
    error = "the terminal's control sequences are too long";
    return nullptr;
  }
  state.saved = plan.saved;
  state.raw = rawMode(plan.saved);
  state.taken_over.store(false);
  state.screen_entered.store(false);
  state.given_back.store(false);
  state.retake_allowed.store(false);
  state.keyboard_push_requested.store(false);
  state.keyboard_pushed.store(false);
  state.replies_owed.store(false);
  state.resize_pending.store(false);
  state.repaint_pending.store(false);
  state.drawing_allowed.store(false);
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

std::unique_ptr<Takeover> Takeover::begin(std::string& error) {
  // Allocated first: from the mode change on, only its destructor stands
  // between the user and a raw terminal.
  std::unique_ptr<Takeover> takeover(new Takeover);
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  // Nothing is taken yet, so whatever ends the process while it is stopped
  // here leaves the terminal as it was. A failure shows in the call below.
  stopUntilForeground(fd, state.saved);
  {
    // No handler may find the mode changed but not yet marked.
    const SignalsHeldHere held;
    if (const int err = setTerminalMode(fd, state.raw, kModeAttempts); err != 0) {
      error = std::string("cannot set the terminal's mode: ") + std::strerror(err);
      return nullptr;
    }
    state.taken_over.store(true);
    state.retake_allowed.store(true);
    state.drawing_allowed.store(true);
  }
  // Marked before the write: a signal may cut it short with some modes on.
  state.screen_entered.store(true);
  noteQueriesSent();
  if (const int err = writeUntilSent(fd, state.enter.view()); err != 0) {
    error = std::string("cannot write to the terminal: ") + std::strerror(err);
    return nullptr;
  }
  return takeover;
}

Takeover::~Takeover() {
  SignalState& state = signalState();
  dropOwedReply();
  // A SIGCONT from now on must not take the terminal over again, but a
  // termination signal still gives it back; in the short window after the
  // call below it may do so a second time.
  state.retake_allowed.store(false);
  giveTerminalBack(LeaveWait::kUntilSent);
  state.taken_over.store(false);
}

// Async-signal-safe.
void giveTerminalBack(LeaveWait wait) {
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (fd < 0 || !state.taken_over.load() || state.given_back.load()) {
    return;
  }
  const int saved_errno = errno;
  const StopOnOutputHeld background_safe;
  state.drawing_allowed.store(false);
  if (wait == LeaveWait::kBriefly) {
    waitForFrameWriter(state);
  }
  // Nothing is left to report a failure to; the bytes go out regardless.
  setTerminalMode(fd, state.saved, kModeAttempts);
  if (void (*seam)() = state.give_back_seam.load(); seam != nullptr) {
    seam();
  }
  // Before the enter sequence nothing but the settings is on, and the
  // leave sequence's erase would wipe the user's screen.
  if (state.screen_entered.load()) {
    sendBytes(fd, state.keyboard_pushed.load() ? state.leave_popping.view() : state.leave.view(),
              wait);
  }
  errno = saved_errno;
}

// Async-signal-safe.
void giveTerminalBackForStop() {
  SignalState& state = signalState();
  giveTerminalBack(LeaveWait::kBriefly);
  if (state.taken_over.load()) {
    state.given_back.store(true);
  }
}

// Async-signal-safe.
void takeTerminalOverAgain() {
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (fd < 0 || !state.retake_allowed.load() || !state.taken_over.load()) {
    return;
  }
  const int saved_errno = errno;
  if (state.given_back.load()) {
    stopUntilForeground(fd, state.saved);
    setTerminalMode(fd, state.raw, kModeAttempts);
    // A stop before the enter sequence: it is still to come.
    if (state.screen_entered.load()) {
      writeBytes(fd,
                 state.keyboard_pushed.load() ? state.resume_pushing.view() : state.resume.view(),
                 {.limit = kBriefWriteLimit});
    }
    state.given_back.store(false);
    state.takeovers.fetch_add(1);
    state.drawing_allowed.store(true);
  }
  askForRepaint(state);
  errno = saved_errno;
}

// Async-signal-safe.
void requestKeyboardPush() {
  signalState().keyboard_push_requested.store(true);
}

std::string_view keyboardPushForNextFrame() {
  SignalState& state = signalState();
  if (!state.keyboard_push_requested.exchange(false) || state.keyboard_pushed.exchange(true)) {
    return {};
  }
  return kKeyboardPushDisambiguate;
}

}  // namespace term
