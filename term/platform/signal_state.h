#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// One more than the highest signal number, real-time signals included.
inline constexpr int kSignalLimit = NSIG;

// The one place of global mutable state: what the signal handlers need.
// The plain fields are written before the handlers are installed and not
// changed while they are; the rest are lock-free atomics.
struct SignalState {
  std::atomic<bool> in_use{false};  // at most one terminal at a time
  std::atomic<int> tty_fd{-1};
  std::atomic<int> notify_fd{-1};  // write end of the signal pipe
  // Set while the terminal is taken over (a stop leaves it set): the
  // handlers give it back only then.
  std::atomic<bool> taken_over{false};
  // Set once the enter sequence starts out: from then on a give-back sends
  // the leave sequence, before it only the settings.
  std::atomic<bool> screen_entered{false};
  // Set while a stop has the terminal given back; only then does a SIGCONT
  // take it over again (a stray one, or one after SIGSTOP, only repaints).
  std::atomic<bool> given_back{false};
  // Cleared first on close, so a late SIGCONT cannot take it over again.
  std::atomic<bool> retake_allowed{false};
  // The terminal answered the keyboard-protocol query: the next flush pushes.
  std::atomic<bool> keyboard_push_requested{false};
  // The push has gone out (or is on its way): every give-back pops it and a
  // resume pushes it again.
  std::atomic<bool> keyboard_pushed{false};
  // The takeover's queries went out and DA1's reply has not been seen: a
  // normal close reads it first, so it cannot land in the shell.
  std::atomic<bool> replies_owed{false};
  std::atomic<std::int64_t> queries_sent_ns{0};  // steady_clock, when they went out
  std::atomic<unsigned> continue_count{0};       // SIGCONTs handled
  std::atomic<bool> resize_pending{false};       // consumed by clear()
  std::atomic<bool> repaint_pending{false};      // consumed by flush()

  // The frame writer stops at once when a frame may no longer go out:
  // drawing is cleared whenever the terminal is given back, and takeovers
  // counts the takings over after a stop, so a frame begun before one is
  // never finished on the new screen.
  std::atomic<bool> drawing_allowed{false};
  std::atomic<unsigned> takeovers{0};
  // The id of the thread inside a frame's write, 0 when none is: a handler
  // on another thread waits for it before it sends the leave sequence.
  std::atomic<int> frame_writer{0};
  // Tests only: runs inside the give-back, between the mode and the bytes.
  std::atomic<void (*)()> give_back_seam{nullptr};

  termios saved{};
  termios raw{};
  PreparedBytes enter;           // the first takeover, queries included
  PreparedBytes resume;          // taking over again after a stop
  PreparedBytes resume_pushing;  // the same, keyboard mode pushed again
  PreparedBytes leave;
  PreparedBytes leave_popping;  // the same, keyboard mode popped first
  // The actions found at install, by signal number.
  std::array<struct sigaction, kSignalLimit> previous{};
  struct sigaction stop_action {};  // the layer's SIGTSTP handler, put back after a stop
};

SignalState& signalState();

}  // namespace term
