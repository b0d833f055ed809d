#include "term/takeover.h"

#include <cstring>

#include "term/fd_io.h"
#include "term/signal_guard.h"
#include "term/signal_state.h"
#include "term/tty_mode.h"

namespace term {

std::unique_ptr<SignalStateClaim> SignalStateClaim::claim(const TakeoverPlan& plan,
                                                          std::string& error) {
  SignalState& state = signalState();
  if (state.in_use.exchange(true)) {
    error = "the terminal is taken over already";
    return nullptr;
  }
  std::unique_ptr<SignalStateClaim> claim(new SignalStateClaim);
  if (!state.enter.assign(plan.enter) || !state.leave.assign(plan.leave)) {
    error = "the terminal's control sequences are too long";
    return nullptr;
  }
  state.saved = plan.saved;
  state.raw = rawMode(plan.saved);
  state.taken_over.store(false);
  state.retake_allowed.store(false);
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
  SignalState& state = signalState();
  const int fd = state.tty_fd.load();
  if (tcsetattr(fd, TCSANOW, &state.raw) != 0) {
    error = std::string("cannot set the terminal's mode: ") + std::strerror(errno);
    return nullptr;
  }
  // From here the destructor (or a signal) gives the terminal back.
  std::unique_ptr<Takeover> takeover(new Takeover);
  state.taken_over.store(true);
  state.retake_allowed.store(true);
  state.drawing_allowed.store(true);
  if (const int err = writeAll(fd, state.enter.view()); err != 0) {
    error = std::string("cannot write to the terminal: ") + std::strerror(err);
    return nullptr;
  }
  return takeover;
}

Takeover::~Takeover() {
  SignalState& state = signalState();
  // A SIGCONT from now on must not take the terminal over again, but a
  // termination signal still gives it back; in the short window after the
  // call below it may do so a second time.
  state.retake_allowed.store(false);
  giveTerminalBack(LeaveWait::kUntilSent);
  state.taken_over.store(false);
}

}  // namespace term
