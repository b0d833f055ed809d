#pragma once

#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "term/event.h"
#include "term/platform/owed_reply.h"
#include "term/pure/input_decoder.h"

namespace term {

// The reader side of the terminal: waits on the tty and the signal pipe, and
// turns what arrives into one event per call. Input waits in a fixed
// buffer, so a flood of bytes takes bounded memory; so does a paste of any
// size, whose text is skipped as it arrives.
class InputReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  // After a lone Esc, how long its sequence may take to follow: short, since
  // Esc is how the program is left.
  static constexpr std::chrono::milliseconds kLoneEscWait{25};
  // Inside a begun sequence (ESC [, a part of a character, ...), how long
  // the rest may take: a key split across packets over a slow link is still
  // one key, never Esc and junk.
  static constexpr std::chrono::milliseconds kSequenceWait{250};
  // Before the one retry of a read that failed, so a lasting error never
  // spins; failing again, it is reported as kEventReadFailed.
  static constexpr std::chrono::milliseconds kErrorBackoff{200};

  struct Fds {
    int tty = -1;
    int signal = -1;  // a SelfPipe read end, readable after a resize or a resume
  };

  // poll(2) or a stand-in with its contract; the timeout is in milliseconds,
  // negative for none.
  using Wait = std::function<int(std::span<pollfd> fds, int timeout_ms)>;
  static int systemWait(std::span<pollfd> fds, int timeout_ms);

  // What the terminal's answers to the takeover's queries start; each runs
  // on the reader thread, at most once.
  struct ReplyHooks {
    // The terminal reported the extended keyboard protocol before it
    // answered DA1.
    std::function<void()> keyboard_protocol;
  };

  // Every read of the tty goes through owed_reply, which a way out takes the
  // tty from.
  InputReader(Fds fds, InputDecoder decoder, OwedReply& owed_reply, ReplyHooks hooks = {},
              Wait wait = systemWait);

  // Reader thread. Blocks until an event: a key (a whole paste is one key,
  // kKeyPaste), a resize (the signal pipe was readable; carries the size the
  // tty reports now), an error (once per failure), a hangup or an input
  // failure (once; then it waits on the signal pipe alone), or a none event
  // once stopReading() has been called.
  Event next();

  // Any thread. Async-signal-safe. Takes the reader off the terminal for
  // good without waking it: from then on next() reads nothing more and
  // returns a none event, at once or, if it is waiting, as soon as anything
  // arrives, which stays in the terminal's queue for whoever reads next.
  void stopReading();

 private:
  enum class Ready : std::uint8_t { kTimedOut, kInterrupted, kSignal, kTty, kTtyGone };
  struct Waited {
    Ready ready = Ready::kInterrupted;
    int err = 0;  // poll's errno, when it failed
  };

  // The buffered bytes: an event, or nothing (more to read, or to decode
  // again when progressed).
  struct Taken {
    std::optional<Event> event;
    bool progressed = false;
  };
  Taken decodeBuffered();
  Taken skipPaste();
  void notice(Notice n);

  // Waits up to timeout (negative: without end), then reads what the tty
  // has. Returns the event the wait itself brought, if any.
  std::optional<Event> fill(std::chrono::milliseconds timeout);
  Waited waitForReady(std::chrono::milliseconds timeout);
  std::optional<Event> readTerminal();
  std::optional<Event> failed(int err);
  Event resizeEvent() const;
  void compact();
  bool inputOver() const { return input_ended_ || input_failed_ != 0; }

  Fds fds_;
  InputDecoder decoder_;
  OwedReply& owed_reply_;
  ReplyHooks hooks_;
  Wait wait_;
  std::atomic<bool> stopped_{false};

  std::array<unsigned char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool resolve_prefix_ = false;  // the wait for the rest of a sequence is over
  bool input_ended_ = false;     // EOF, EIO or POLLHUP
  bool end_reported_ = false;
  int input_failed_ = 0;  // the errno that ended reading for good
  bool in_paste_ = false;
  bool device_attributes_seen_ = false;
  bool keyboard_protocol_reported_ = false;
  bool failing_ = false;  // the last read failed and was reported; the next is the retry
};

}  // namespace term
