#include "main_loop.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <utility>

#include "fatal_error.h"
#include "screen_about.h"
#include "screen_main.h"
#include "term/thread_signals.h"
#include "wakeup.h"

namespace vornsim {
namespace {

// The two producer tasks. Destroying this ends them without delay: closing
// the channel releases a blocked send, waking the poll releases the reader,
// and the tick's sleep ends on the stop request; then both are joined.
class EventProducers {
 public:
  EventProducers(TerminalIo& io, EventChannel& channel, std::chrono::nanoseconds tick_period)
      : io_(io), channel_(channel) {
    threads_.start([&io, &channel] { readUserInput(io, channel); });
    try {
      threads_.start([&channel, tick_period, stop = stop_.get_token()] {
        sendNoneEvent(channel, tick_period, stop);
      });
    } catch (...) {
      stop();
      throw;
    }
  }

  ~EventProducers() { stop(); }

  EventProducers(const EventProducers&) = delete;
  EventProducers& operator=(const EventProducers&) = delete;

 private:
  void stop() {
    channel_.close();
    io_.wake();
    stop_.request_stop();
    threads_.joinAll();
  }

  TerminalIo& io_;
  EventChannel& channel_;
  std::stop_source stop_;
  // Stacks the program maps itself, so neither thread's end costs a call.
  term::SignalReadyThreads threads_{2};
};

bool endsProgram(const term::Event& event) {
  return event.kind == term::kEventKey &&
         (event.key == term::kKeyCtrlZ || event.key == term::kKeyCtrlC);
}

// Nothing can be read after any of them.
bool endsInput(const term::Event& event) {
  return endsProgram(event) || event.kind == term::kEventHangup ||
         event.kind == term::kEventReadFailed;
}

// With SIGHUP ignored (nohup), losing the terminal shows only as this event.
constexpr const char* kHangupMessage = "the terminal hung up";
constexpr const char* kReadFailedMessage = "cannot read the terminal: ";

constexpr auto kScreenCount = static_cast<std::int64_t>(std::tuple_size_v<ScreenList>);

}  // namespace

void mainLoop(TerminalIo& io, Style style) {
  MainScreen main_screen;
  AboutScreen about_screen;
  const ScreenList screens{&main_screen, &about_screen};
  runEventLoop(screens, io, style, kTickPeriod);
}

void runEventLoop(const ScreenList& screens, TerminalIo& io, Style style,
                  std::chrono::nanoseconds tick_period) {
  Screen* display_screen = screens[MainScreenIndex];
  // The first picture comes before the tasks exist.
  layoutAndDrawScreen(*display_screen, style, io);

  EventChannel eventchan;
  const EventProducers producers(io, eventchan, tick_period);

  while (const std::optional<term::Event> received = eventchan.receive()) {
    const term::Event& event = *received;
    if (event.kind == term::kEventHangup) {
      throw FatalError(kHangupMessage);
    }
    // No key could end the program any more.
    if (event.kind == term::kEventReadFailed) {
      throw FatalError(kReadFailedMessage + std::string(std::strerror(event.err)));
    }
    if (endsProgram(event)) {
      return;
    }
    if (event.kind == term::kEventKey) {
      // Something else may have written over the screen; the key still goes
      // to the screen, whose redraw then repaints it all.
      if (event.key == term::kKeyCtrlL) {
        io.invalidate();
      }
      const std::int64_t r = display_screen->handleKeyEvent(event);
      if (r == ExitScreenIndex) {
        return;
      }
      // Any other result outside the list, negative ones included, is ignored.
      if (r >= 0 && r < kScreenCount) {
        display_screen = screens[static_cast<std::size_t>(r)];
        layoutAndDrawScreen(*display_screen, style, io);
      }
    } else if (event.kind == term::kEventResize || event.kind == term::kEventNone) {
      layoutAndDrawScreen(*display_screen, style, io);
    }
  }
}

void readUserInput(TerminalIo& io, EventChannel& channel) {
  for (;;) {
    const term::Event event = io.poll();
    // After an event that ends the loop there is nothing more to read: the
    // reader is done before the loop comes to stop it, which spares the way
    // out a wake-up and a wait.
    if (!channel.send(event) || endsInput(event)) {
      return;
    }
  }
}

void sendNoneEvent(EventChannel& channel, std::chrono::nanoseconds tick_period,
                   std::stop_token stop) {
  // The sleep is a wait that only a stop request ends early.
  Wakeup stopped;
  const std::stop_callback on_stop(stop, [&stopped] { stopped.post(); });
  while (!stopped.waitFor(tick_period)) {
    if (!channel.send(term::Event::none())) {
      return;
    }
  }
}

}  // namespace vornsim
