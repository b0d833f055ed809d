#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

#include "term/event.h"
#include "term/input_decoder.h"

namespace term {

// The reader side of the terminal: waits on the tty, the signal pipe and
// the wake pipe, and turns what arrives into one event per call. Input waits
// in a fixed buffer, so a flood of bytes takes bounded memory.
class InputReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  // Between retries after an unexpected error, so a lasting one never spins.
  static constexpr std::chrono::milliseconds kErrorBackoff{200};

  struct Fds {
    int tty = -1;
    int signal = -1;  // a SelfPipe read end, readable after a resize or a resume
    int wake = -1;    // readable after wake(); never drained
    int wake_write = -1;
  };

  InputReader(Fds fds, InputDecoder decoder);

  // Reader thread. Blocks until an event: a key, a resize (the signal pipe
  // was readable; carries the size the tty reports now), an error (once per
  // failure), a hangup (once; then only wake() ends a call), or a none event
  // once woken.
  Event next();

  // Any thread. Async-signal-safe.
  void wake();

 private:
  // Waits on the fds (timeout negative: without end) and reads what the tty
  // has into the buffer. Returns true with an event in out when there is
  // one to report.
  bool fill(std::chrono::milliseconds timeout, Event& out);
  bool failed(int err, Event& out);
  // Blocks until wake(); for after a hangup.
  void waitForWake();
  Event resizeEvent() const;
  void compact();

  Fds fds_;
  InputDecoder decoder_;
  std::atomic<bool> woken_{false};

  std::array<unsigned char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool resolve_prefix_ = false;  // the wait for the rest of a sequence is over
  bool input_ended_ = false;     // EOF, EIO or POLLHUP
  bool hangup_reported_ = false;
  int last_error_ = 0;  // reported already; not reported again until it clears
};

}  // namespace term
