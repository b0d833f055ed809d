#pragma once

#include <array>
#include <chrono>

#include "event_channel.h"
#include "screen.h"
#include "style.h"
#include "terminal_io.h"

namespace vornsim {

// How often the current screen is redrawn when nothing happens.
inline constexpr std::chrono::milliseconds kTickPeriod{60};

// The fixed screen list; a key handler's result indexes it.
using ScreenList = std::array<Screen*, 2>;

// Runs the program on io: builds the main and About screens and runs the
// event loop over them until the user leaves.
void mainLoop(TerminalIo& io, Style style);

// Draws screens[0] once, then starts the reader and tick tasks and handles
// their events until Ctrl+C, Ctrl+Z or a handler's exit result. Ctrl+L goes
// to the handler as any key, after asking the terminal to repaint from blank.
// A hangup of the terminal throws FatalError. The tasks are neither stopped
// nor joined: they end with the process, so io must outlive the loop until
// then.
void runEventLoop(const ScreenList& screens, TerminalIo& io, Style style,
                  std::chrono::nanoseconds tick_period);

// Reader task: forwards every event of io, for as long as the process runs.
[[noreturn]] void readUserInput(TerminalIo& io, EventChannel& channel);

// Tick task: every tick_period, offers a none event and waits until it is
// taken, for as long as the process runs.
[[noreturn]] void sendNoneEvent(EventChannel& channel, std::chrono::nanoseconds tick_period);

}  // namespace vornsim
