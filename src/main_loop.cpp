#include "main_loop.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "fatal_error.h"
#include "screen_about.h"
#include "screen_main.h"
#include "term/thread.h"

namespace vornsim {
namespace {

bool endsProgram(const term::Event& event) {
  return event.kind == term::kEventKey &&
         (event.key == term::kKeyCtrlZ || event.key == term::kKeyCtrlC);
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

  // Shared with the tasks, which outlive this loop: they are never stopped.
  const auto eventchan = std::make_shared<EventChannel>();
  term::startThread([&io, eventchan] { readUserInput(io, *eventchan); });
  term::startThread([eventchan, tick_period] { sendNoneEvent(*eventchan, tick_period); });

  for (;;) {
    const term::Event event = eventchan->receive();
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
    channel.send(io.poll());
  }
}

void sendNoneEvent(EventChannel& channel, std::chrono::nanoseconds tick_period) {
  for (;;) {
    std::this_thread::sleep_for(tick_period);
    channel.send(term::Event::none());
  }
}

}  // namespace vornsim
