#include "term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VORNSIM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNSIM_LEAK_CHECKED 1
#endif
#endif
#ifdef VORNSIM_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "term/fd_io.h"
#include "term/platform/capabilities.h"
#include "term/platform/grid_memory.h"
#include "term/platform/input_reader.h"
#include "term/platform/locale_charset.h"
#include "term/platform/owed_reply.h"
#include "term/platform/self_pipe.h"
#include "term/platform/signal_guard.h"
#include "term/platform/signal_state.h"
#include "term/platform/takeover.h"
#include "term/pure/control_sequences.h"
#include "term/pure/frame_encoder.h"

namespace term {
namespace {

constexpr const char* kTtyPath = "/dev/tty";

// open(2), going on after EINTR.
int openTty() {
  for (;;) {
    const int fd = ::open(kTtyPath, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) {
      return fd;
    }
  }
}

bool hungUp(int fd) {
  pollfd gone{fd, 0, 0};
  return ::poll(&gone, 1, 0) > 0 && (gone.revents & POLLHUP) != 0;
}

bool frameGoesOn(const void* ticket) {
  return frameMayGoOn(*static_cast<const std::uint32_t*>(ticket));
}

// Sends one frame and returns 0 or an errno value (ECANCELED when stopped).
// It stops as soon as a handler has given the terminal back, or taken it
// over again, since the frame began: the rest would land on a screen that
// does not expect it.
int writeFrame(int fd, std::string_view frame, int writer, std::uint32_t ticket) {
  SignalState& state = signalState();
  // Published before the first check, so a handler on another thread either
  // finds the writer here and waits, or is seen by the check.
  state.frame_writer.store(writer);
  const int result = writeBytes(fd, frame, {.keep_going = frameGoesOn, .context = &ticket}).error;
  state.frame_writer.store(0);
  return result;
}

}  // namespace

// Members are in the order of taking over, so destruction undoes it in
// reverse, after a failed open as after a normal close.
struct Terminal::State {
  UniqueFd tty;
  SelfPipe signal_pipe;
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

std::unique_ptr<Terminal> Terminal::open() {
  // Whatever throws below, state's destructor undoes what was done so far.
  auto state = std::make_unique<State>();
  state->tty = UniqueFd(openTty());
  if (!state->tty.valid()) {
    throw std::system_error(errno, std::system_category(), std::string("cannot open ") + kTtyPath);
  }
  const int fd = state->tty.get();
  const Charset charset = environmentCharset();
  const Capabilities caps = forCharset(loadCapabilities(std::getenv("TERM"), fd), charset);
  TakeoverPlan plan;
  if (const int err = readTerminalMode(fd, plan.saved); err != 0) {
    throw std::system_error(err, std::system_category(), "cannot read the terminal's mode");
  }
  plan.tty_fd = fd;
  plan.notify_fd = state->signal_pipe.writeFd();
  state->claim = SignalStateClaim::claim(plan, caps);
  state->signals = SignalGuard::install();
  state->takeover = Takeover::begin();
  state->reader = std::make_unique<InputReader>(
      InputReader::Fds{fd, state->signal_pipe.readFd()}, InputDecoder(caps.keys), owedReply(),
      InputReader::ReplyHooks{.keyboard_protocol = requestKeyboardPush});
  state->encoder.emplace(OutputCaps{caps.erase_uses_background, true, caps.auto_margins},
                         OutputMode::kNormal,
                         GlyphOutput{charset, LineDrawingSet(caps.line_drawing_map),
                                     caps.line_drawing_on, caps.line_drawing_off});
  const WindowSize size = queryWindowSize(fd);
  resizeGrid(state->back, size.width, size.height);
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

void Terminal::clear(Attr fg, Attr bg) {
  State& s = *state_;
  if (signalState().resize_pending.exchange(false)) {
    const WindowSize size = queryWindowSize(s.tty.get());
    if (size.width != s.back.width() || size.height != s.back.height()) {
      resizeGrid(s.back, size.width, size.height);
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

void Terminal::flush() {
  State& s = *state_;
  if (const int err = retakeFailure(); err != 0) {
    throw std::system_error(err, std::system_category(), "cannot take the terminal over again");
  }
  SignalState& signals = signalState();
  const std::uint32_t ticket = frameTicket();
  if (signals.repaint_pending.exchange(false)) {
    s.encoder->invalidate();
  }
  s.out.assign(keyboardPushForNextFrame());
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
  if (writeFrame(s.tty.get(), s.out, s.thread_id, ticket) != 0) {
    s.encoder->invalidate();
  }
}

int Terminal::giveBack() {
  // What the terminal sends from here on is the give-back's (a late answer
  // it drops) or the shell's: the reader, wherever it is, reads no more.
  // Nothing wakes it, which would only cost the way out a thread's turn.
  state_->reader->stopReading();
  const int err = state_->takeover ? state_->takeover->close() : 0;
  // A terminal that hung up has nothing left to give back to; losing it is
  // the hangup's to report.
  return err != 0 && hungUp(state_->tty.get()) ? 0 : err;
}

void Terminal::endProcess(int status, std::string_view last_words) {
  giveBack();
  // After the give-back, or leaving the alternate screen would take the
  // line with it. Nothing is left to report a failed write to.
  static_cast<void>(writeAll(STDERR_FILENO, last_words));
#ifdef VORNSIM_LEAK_CHECKED
  // _exit skips the leak check a sanitizer runs at exit; everything still
  // held here is reachable.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace term
