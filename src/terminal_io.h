#pragma once

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/event.h"

namespace vornsim {

// What the main loop and the redraw need of a terminal, so that tests can
// stand in for a real one.
class TerminalIo {
 public:
  virtual ~TerminalIo() = default;

  // Reader task only. Blocks until the next event; after wakePoll() it
  // returns a none event at once, then and on every later call.
  virtual term::Event pollEvent() = 0;
  // Any task.
  virtual void wakePoll() = 0;

  // Main task only. clear() picks up a size change, then blanks every cell;
  // flush() shows the cells. A failed write is the terminal's to handle: the
  // frame is dropped and the next one repaints; a lost terminal shows as a
  // hangup event.
  virtual void clear(term::Attr fg, term::Attr bg) = 0;
  virtual term::CellBuffer& cells() = 0;
  virtual void flush() = 0;
};

}  // namespace vornsim
