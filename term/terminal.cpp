#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "term/capabilities.h"
#include "term/control_sequences.h"
#include "term/fd_io.h"
#include "term/frame_encoder.h"
#include "term/input_reader.h"
#include "term/self_pipe.h"
#include "term/signal_guard.h"
#include "term/signal_state.h"
#include "term/takeover.h"

namespace term {
namespace {

constexpr const char* kTtyPath = "/dev/tty";

std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string enterSequence(const Capabilities& caps) {
  return caps.enter_alternate + caps.hide_cursor + caps.keypad_on;
}

// CAN first: a signal may cut a frame's write short, and the rest must not
// be read as part of a half-sent sequence. The alternate screen is blanked
// before leaving it: a terminal resized while in it may scroll its lines into
// the primary screen's history on the way out (tmux does), and they would
// show again above the user's screen.
std::string leaveSequence(const Capabilities& caps) {
  return std::string(kCancel) + std::string(kEndSynchronizedOutput) + caps.reset_attributes +
         std::string(kCursorHome) + std::string(kEraseScreen) + caps.show_cursor + caps.keypad_off +
         caps.leave_alternate;
}

// Sends one frame and returns 0 or an errno value. Stops (ECANCELED) as
// soon as a handler has given the terminal back, or taken it over again,
// since the frame began at takeovers: the rest would land on a screen that
// does not expect it.
int writeFrame(int fd, std::string_view frame, int writer, unsigned takeovers) {
  SignalState& state = signalState();
  // Published before the first check, so a handler on another thread either
  // finds the writer here and waits, or is seen by the check.
  state.frame_writer.store(writer);
  int result = 0;
  while (!frame.empty()) {
    if (!state.drawing_allowed.load() || state.takeovers.load() != takeovers) {
      result = ECANCELED;
      break;
    }
    const ssize_t n = ::write(fd, frame.data(), frame.size());
    if (n > 0) {
      frame.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // A handler has the descriptor non-blocking for a moment.
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, -1);
    } else if (n < 0 && errno != EINTR) {
      result = errno;
      break;
    }
  }
  state.frame_writer.store(0);
  return result;
}

}  // namespace

// Members are in the order of taking over, so destruction undoes it in
// reverse, after a failed open as after a normal close.
struct Terminal::State {
  UniqueFd tty;
  SelfPipe signal_pipe;
  SelfPipe wake_pipe;
  std::unique_ptr<SignalStateClaim> claim;
  std::unique_ptr<SignalGuard> signals;
  std::unique_ptr<Takeover> takeover;
  std::unique_ptr<InputReader> reader;

  // Drawer thread only.
  std::optional<FrameEncoder> encoder;
  CellBuffer back;
  std::string out;
  int thread_id = 0;  // of the drawer, once it has written a frame
};

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
  auto state = std::make_unique<State>();
  state->tty = UniqueFd(::open(kTtyPath, O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!state->tty.valid()) {
    error = failure(std::string("cannot open ") + kTtyPath);
    return nullptr;
  }
  const int fd = state->tty.get();
  const std::optional<Capabilities> caps = loadCapabilities(std::getenv("TERM"), fd, error);
  if (!caps) {
    return nullptr;
  }
  TakeoverPlan plan;
  if (tcgetattr(fd, &plan.saved) != 0) {
    error = failure("cannot read the terminal's mode");
    return nullptr;
  }
  if (!state->signal_pipe.valid() || !state->wake_pipe.valid()) {
    error = failure("cannot create a pipe");
    return nullptr;
  }
  plan.tty_fd = fd;
  plan.notify_fd = state->signal_pipe.writeFd();
  plan.enter = enterSequence(*caps);
  plan.leave = leaveSequence(*caps);
  state->claim = SignalStateClaim::claim(plan, error);
  if (!state->claim) {
    return nullptr;
  }
  state->signals = SignalGuard::install(error);
  if (!state->signals) {
    return nullptr;
  }
  state->takeover = Takeover::begin(error);
  if (!state->takeover) {
    return nullptr;
  }
  state->reader = std::make_unique<InputReader>(
      InputReader::Fds{fd, state->signal_pipe.readFd(), state->wake_pipe.readFd(),
                       state->wake_pipe.writeFd()},
      InputDecoder(caps->keys));
  state->encoder.emplace(OutputCaps{caps->erase_uses_background, true, caps->auto_margins},
                         OutputMode::kNormal);
  const WindowSize size = queryWindowSize(fd);
  state->back.reset(size.width, size.height);
  return std::unique_ptr<Terminal>(new Terminal(std::move(state)));
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
Terminal::~Terminal() = default;

void Terminal::setOutputMode(OutputMode mode) {
  state_->encoder->setOutputMode(mode);
}

Event Terminal::poll() {
  return state_->reader->next();
}

// Async-signal-safe.
void Terminal::wake() {
  state_->reader->wake();
}

void Terminal::clear(Attr fg, Attr bg) {
  State& s = *state_;
  if (signalState().resize_pending.exchange(false)) {
    const WindowSize size = queryWindowSize(s.tty.get());
    if (size.width != s.back.width() || size.height != s.back.height()) {
      s.back.reset(size.width, size.height);
    }
    // Sizes may have come and gone since the last read of the size, and the
    // terminal may have dropped what they cut off: repaint even at the same
    // size.
    s.encoder->invalidate();
  }
  s.back.fill(Cell{kSpace, fg, bg});
}

void Terminal::invalidate() {
  state_->encoder->invalidate();
}

CellBuffer& Terminal::back() {
  return state_->back;
}
int Terminal::width() const {
  return state_->back.width();
}
int Terminal::height() const {
  return state_->back.height();
}

void Terminal::flush() {
  State& s = *state_;
  SignalState& signals = signalState();
  const unsigned takeovers = signals.takeovers.load();
  if (signals.repaint_pending.exchange(false)) {
    s.encoder->invalidate();
  }
  s.out.clear();
  s.encoder->encode(s.back, s.out);
  if (s.out.empty()) {
    return;
  }
  if (s.thread_id == 0) {
    s.thread_id = ::gettid();
  }
  // Termination and job-control signals stay deliverable here: their
  // handlers run on this thread only, so none interleaves with a write, and
  // a write the terminal does not take cannot hold them up.
  if (writeFrame(s.tty.get(), s.out, s.thread_id, takeovers) != 0) {
    s.encoder->invalidate();
  }
}

}  // namespace term
