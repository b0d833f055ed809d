#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "term/platform/capabilities.h"

namespace term {

// Every mode a takeover changes is a row of terminal_modes.h; which of them
// are on at each instant, and every way out that gives them back, live in
// takeover.cpp.

// What taking over and giving back a terminal needs, handed to the signal
// handlers through SignalState.
struct TakeoverPlan {
  int tty_fd = -1;
  int notify_fd = -1;  // the signal pipe's write end
  termios saved{};     // the settings to give back
};

// Claims SignalState for the one terminal there may be and fills it in; the
// destructor clears it again. Throws std::runtime_error when a terminal is
// taken over already or its control sequences do not fit.
class SignalStateClaim {
 public:
  static std::unique_ptr<SignalStateClaim> claim(const TakeoverPlan& plan,
                                                 const Capabilities& caps);
  ~SignalStateClaim();
  SignalStateClaim(const SignalStateClaim&) = delete;
  SignalStateClaim& operator=(const SignalStateClaim&) = delete;

 private:
  SignalStateClaim() = default;
};

// Raw settings and the enter sequence. close(), or the destructor, gives
// back whatever is on, in a way no signal can undo halfway.
class Takeover {
 public:
  // Throws std::system_error when the settings cannot be made raw or the
  // enter sequence cannot be written, having given back what it did.
  static std::unique_ptr<Takeover> begin();
  ~Takeover();
  Takeover(const Takeover&) = delete;
  Takeover& operator=(const Takeover&) = delete;

  // Waits until the terminal has taken every byte. Returns 0, or the errno
  // of the first step that could not be given back (the settings, or a
  // mode's bytes); every step is tried whatever failed before it. Later
  // calls return the same.
  int close();

 private:
  Takeover() = default;
  bool closed_ = false;
  int close_error_ = 0;
};

// tcgetattr, going on after EINTR. Returns 0 or the errno value.
int readTerminalMode(int fd, termios& mode);

// A termination signal or a crash: gives back what is on, waiting only a
// moment for a terminal that does not read; the frame writer stops before
// it. Async-signal-safe.
void giveTerminalBackOnSignal();

// The same for a stop: a SIGCONT afterwards takes the terminal over again.
// Async-signal-safe.
void giveTerminalBackForStop();

// After a SIGCONT, or a stop the kernel dropped: takes the terminal over
// again if a stop gave it back (the same modes as before the stop), then
// asks for a repaint and a resize event. Found still taken over (SIGSTOP, a
// stray SIGCONT), it only asks for the repaint. When the settings cannot be
// made raw again it notes why (retakeFailure) and wakes the reader.
// Async-signal-safe.
void takeTerminalOverAgain();

// The errno of a continue that could not take the terminal over again, or
// 0. From then on no frame goes out; the program must end.
int retakeFailure();

// Drawer thread, as a frame begins: what frameMayGoOn checks it against.
std::uint32_t frameTicket();

// Whether a frame begun at ticket may go on: the terminal is taken over and
// has been neither given back nor taken over again since. Async-signal-safe.
bool frameMayGoOn(std::uint32_t ticket);

// Reader thread, on the keyboard-protocol reply that came before DA1's: the
// next flush pushes the flags. Writes nothing itself, so no byte lands
// inside a frame. Async-signal-safe.
void requestKeyboardPush();

// Drawer thread, before each frame: the push to send first, or nothing.
// Marked on before it goes out, so a give-back that cuts in pops it.
std::string_view keyboardPushForNextFrame();

}  // namespace term
