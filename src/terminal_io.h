#pragma once

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/event.h"

namespace vornsim {

// What the main loop and the redraw need of a terminal, so that tests can
// stand in for a real one. The names are term::Terminal's own.
class TerminalIo {
 public:
  virtual ~TerminalIo() = default;

  // Reader task only. Blocks until the next event.
  virtual term::Event poll() = 0;

  // Main task only. clear() picks up a size change, then blanks every cell;
  // flush() shows the cells. A failed write is the terminal's to handle: the
  // frame is dropped and the next one repaints; a lost terminal shows as a
  // hangup event.
  virtual void clear(term::Attr fg, term::Attr bg) = 0;
  virtual term::CellBuffer& back() = 0;
  virtual void flush() = 0;
  // Main task only. The next flush repaints everything from blank.
  virtual void invalidate() = 0;
};

}  // namespace vornsim
