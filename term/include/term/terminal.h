#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/event.h"

namespace term {

// Errors: a call that cannot do its job throws, so the caller's one handler
// can print what() as the line for the user: std::system_error where the
// system gave the reason ("cannot open /dev/tty: No such device or
// address"), std::runtime_error otherwise. The write loop (writeBytes,
// writeAll, fd_io.h) and Terminal::giveBack() return an errno value
// instead: the one runs in signal handlers, the other after memory ran out,
// where nothing may throw or allocate, and every way out must finish them.

// The controlling terminal, taken over for full-screen use: raw input,
// alternate screen, hidden cursor, keypad transmit mode, bracketed paste, and
// the keyboard protocol's unambiguous Esc where the terminal reports it.
// Destroying it gives everything back, once no thread is in poll();
// endProcess() needs no such wait. At most one exists at a time.
//
// Threads: poll() runs on one thread (the reader) while another thread (the
// drawer) calls clear(), back(), flush() and setOutputMode(). Every thread
// of the program but the drawer is started with startThread()
// (term/thread.h).
//
// Signals: a termination signal gives the terminal back and ends the
// process at once, even while a frame's write waits for a terminal that
// has stopped reading: the settings are restored without waiting, and the
// leave sequence goes out only if the terminal takes it within a moment.
class Terminal {
 public:
  // Takes over /dev/tty. Throws when it cannot (no controlling terminal, a
  // terminal that cannot address the cursor, ...), having given back
  // whatever it had taken.
  static std::unique_ptr<Terminal> open();

  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void setOutputMode(OutputMode mode);

  // Reader thread. Blocks until the next event: a key, a resize (with the
  // new size; also sent after a resume from a stop, so the program redraws),
  // an error, or a hangup (once). Once giveBack() has begun, reads
  // nothing more and returns a none event, if it returns at all.
  Event poll();

  // Drawer thread. Picks up a change of the terminal's size, then sets every
  // back-buffer cell to a space in fg on bg.
  void clear(Attr fg, Attr bg);

  // Drawer thread. The next flush repaints the whole picture from blank,
  // for when something else may have written over the screen.
  void invalidate();

  CellBuffer& back();

  // Drawer thread. Sends only what changed since the last flush, in one
  // write while the terminal reads; an unchanged frame makes no system call.
  // A frame the terminal does not take whole (a write error) is dropped and
  // the next flush repaints everything; a terminal gone for good shows as
  // the hangup event of poll(), which is the caller's cue to end. A frame
  // cut short by a stop is dropped too, and repainted after the resume.
  // The keyboard push, once the terminal has asked for it, goes out first
  // (even before an unchanged frame). Throws std::system_error ("cannot
  // take the terminal over again: " and the reason) when a continue after a
  // stop could not make the terminal raw again: nothing is drawn on a
  // terminal that is not taken over, and the program must end.
  void flush();

  // Drawer thread; the other threads may be anywhere, a poll() included:
  // from here on the reader reads nothing more. Gives the terminal back as
  // the destructor does, every step tried whatever failed before it.
  // Returns 0, or the errno of the first step that failed (the settings, or
  // a mode's bytes), which the caller should report; a terminal that has
  // hung up counts as given back. Later calls give back nothing more and
  // return the same.
  int giveBack();

  // Drawer thread: gives the terminal back (unless giveBack() did), writes
  // last_words (a fatal error's line, say) to standard error, then ends the
  // process with status. The other threads may be anywhere, a poll()
  // included: they end with the process. The signal handlers, stacks,
  // memory and descriptors are left for the kernel to drop, which spares a
  // program that ends anyway undoing them one by one.
  [[noreturn]] void endProcess(int status, std::string_view last_words = {});

 private:
  struct State;
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace term
