#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "term/platform/capabilities.h"

namespace term {

// Every mode a takeover changes, and its undo on every way out, live in
// takeover.cpp: raw termios, the alternate screen, the hidden cursor, keypad
// transmit, bracketed paste, the line-drawing set and the keyboard protocol.

// What the first takeover sends: the modes, then the keyboard-protocol query
// and DA1, whose replies tell whether to push the keyboard mode.
std::string enterSequence(const Capabilities& caps);
// What every give-back sends (the keyboard pop aside, added when pushed).
std::string leaveSequence(const Capabilities& caps);

// What taking over and giving back a terminal needs, handed to the signal
// handlers through SignalState.
struct TakeoverPlan {
  int tty_fd = -1;
  int notify_fd = -1;  // the signal pipe's write end
  termios saved{};     // the settings to give back
};

// Claims SignalState for the one terminal there may be and fills it in; the
// destructor clears it again.
class SignalStateClaim {
 public:
  static std::unique_ptr<SignalStateClaim> claim(const TakeoverPlan& plan, const Capabilities& caps,
                                                 std::string& error);
  ~SignalStateClaim();
  SignalStateClaim(const SignalStateClaim&) = delete;
  SignalStateClaim& operator=(const SignalStateClaim&) = delete;

 private:
  SignalStateClaim() = default;
};

// Raw mode and the enter sequence; the destructor puts back the saved
// settings and sends the leave sequence, in a way no signal can undo
// halfway.
class Takeover {
 public:
  static std::unique_ptr<Takeover> begin(std::string& error);
  ~Takeover();
  Takeover(const Takeover&) = delete;
  Takeover& operator=(const Takeover&) = delete;

 private:
  Takeover() = default;
};

// tcgetattr, going on after EINTR. Returns 0 or the errno value.
int readTerminalMode(int fd, termios& mode);

// How long giving the terminal back may wait for it to take the leave
// sequence.
enum class LeaveWait {
  kUntilSent,  // a normal close
  kBriefly,    // a signal handler: a terminal that does not read must not hold it
};

// Restores the saved termios at once (no drain), then, once the enter
// sequence has started out, writes the leave sequence; the frame writer
// stops before it. Does nothing while a stop has the terminal given back
// already. Never stopped by SIGTTOU, even from the background.
// Async-signal-safe.
void giveTerminalBack(LeaveWait wait);

// The same for a stop: a SIGCONT afterwards takes the terminal over again.
// Async-signal-safe.
void giveTerminalBackForStop();

// After a SIGCONT, or a stop the kernel dropped: takes the terminal over
// again if a stop gave it back (raw mode, the modes, the keyboard push when
// it was pushed; found in the background, it first stops until `fg`, where
// a termination signal ends it), then asks for a repaint and a resize
// event. Found still taken over (SIGSTOP, a stray SIGCONT), it only asks
// for the repaint.
// Async-signal-safe.
void takeTerminalOverAgain();

// Reader thread, on the keyboard-protocol reply that came before DA1's: the
// next flush pushes the mode. Writes nothing itself, so no byte lands inside
// a frame. Async-signal-safe.
void requestKeyboardPush();

// Drawing thread, before each frame: the push to send first, or nothing.
// Marked pushed before it goes out, so a give-back that cuts in pops it.
std::string_view keyboardPushForNextFrame();

}  // namespace term
