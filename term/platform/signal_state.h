#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/platform/terminal_modes.h"

namespace term {

// Bytes prepared ahead, so a signal handler can send them without
// allocating.
class PreparedBytes {
 public:
  static constexpr std::size_t kCapacity = 512;

  // False when data does not fit.
  bool assign(std::string_view data);
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// Where the takeover stands. The transitions are in takeover.cpp.
enum class TakeoverPhase : std::uint8_t {
  kIdle,          // nothing taken
  kTakingOver,    // the settings are being made raw; nothing is sent yet
  kTakenOver,     // frames may go out
  kStopped,       // a stop gave everything back; a continue takes it again
  kRetakeFailed,  // a continue could not take it again: the program must end
  kClosing,       // a normal close has begun: no continue takes it again
  kGivenBack,     // a way out gave it back
};

// What the handlers, the drawer and the takeover share of the takeover.
struct TakeoverState {
  // The phase in the low byte; above it, how many times a continue took the
  // terminal over again, so a frame begun before one is never finished on
  // the new screen.
  std::atomic<std::uint32_t> phase{0};
  std::atomic<ModeSet> on{0};        // the modes on at this instant
  std::atomic<ModeSet> wanted{0};    // what a continue after a stop turns on again
  std::atomic<int> retake_error{0};  // why kRetakeFailed
};

// One more than the highest signal number, real-time signals included.
inline constexpr int kSignalLimit = NSIG;

// The one place of global mutable state: what the signal handlers need.
// The plain fields are written before the handlers are installed and not
// changed while they are; the rest are lock-free atomics.
struct SignalState {
  std::atomic<bool> in_use{false};  // at most one terminal at a time
  std::atomic<int> tty_fd{-1};
  std::atomic<int> notify_fd{-1};  // write end of the signal pipe
  // The terminal answered the keyboard-protocol query: the next flush pushes.
  std::atomic<bool> keyboard_push_requested{false};
  std::atomic<unsigned> continue_count{0};   // SIGCONTs handled
  std::atomic<bool> resize_pending{false};   // consumed by clear()
  std::atomic<bool> repaint_pending{false};  // consumed by flush()

  // Where the takeover stands and which modes are on: takeover.cpp alone
  // changes them, as its table of transitions says.
  TakeoverState takeover;
  // The id of the thread inside a frame's write, 0 when none is: a handler
  // on another thread waits for it before it sends the leave sequence.
  std::atomic<int> frame_writer{0};
  termios saved{};
  termios raw{};
  PreparedBytes queries;  // sent once, after the first takeover's modes
  std::array<PreparedBytes, kTerminalModeCount> mode_on;  // by TerminalMode
  std::array<PreparedBytes, kTerminalModeCount> mode_off;
  // The actions found at install, by signal number.
  std::array<struct sigaction, kSignalLimit> previous{};
  struct sigaction stop_action {};  // the layer's SIGTSTP handler, put back after a stop
};

SignalState& signalState();

}  // namespace term
