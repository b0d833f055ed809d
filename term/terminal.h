#pragma once

#include <memory>
#include <string>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/event.h"

namespace term {

// The controlling terminal, taken over for full-screen use: raw input,
// alternate screen, hidden cursor, keypad transmit mode. Destroying it gives
// everything back. At most one exists at a time.
//
// Threads: poll() runs on one thread (the reader) while another thread (the
// drawer) calls clear(), back(), width(), height(), flush() and
// setOutputMode(). wake() may be called from any thread.
class Terminal {
 public:
  // Call first on every thread of the program but the drawing one. The
  // layer's handlers for termination and job-control signals then run on the
  // drawing thread, which holds them back while a frame is written, so the
  // terminal is never given back in the middle of a frame.
  static void keepSignalsOffThisThread();

  // Takes over /dev/tty. Returns null and sets error to a clear text when it
  // cannot (no controlling terminal, a terminal that cannot address the
  // cursor, ...).
  static std::unique_ptr<Terminal> open(std::string& error);

  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void setOutputMode(OutputMode mode);

  // Reader thread. Blocks until the next event: a key, a resize (with the
  // new size; also sent after a resume from a stop, so the program redraws),
  // an error, or a hangup (once). After wake(), returns a none event at once,
  // now and on every later call.
  Event poll();

  // Any thread. Async-signal-safe.
  void wake();

  // Drawer thread. Picks up a change of the terminal's size, then sets every
  // back-buffer cell to a space in fg on bg. Returns 0 or an errno value.
  int clear(Attr fg, Attr bg);

  CellBuffer& back();
  int width() const;
  int height() const;

  // Drawer thread. Sends only what changed since the last flush, in one
  // write; an unchanged frame makes no system call. Returns 0 or an errno
  // value.
  int flush();

  struct State;  // the layer's own; public only for the signal plumbing

 private:
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace term
