/*
 * Forwards polling, drawing and repaint calls unchanged to a term::Terminal, adding no buffering,
 * locking or error handling of its own.
 */
#pragma once

#include "term/terminal.h"
#include "terminal_io.h"

namespace vornsim {

// TerminalIo over the real terminal; does not own it.
class LiveTerminal final : public TerminalIo {
 public:
  explicit LiveTerminal(term::Terminal& terminal) : terminal_(terminal) {}

  term::Event poll() override { return terminal_.poll(); }
  void clear(term::Attr fg, term::Attr bg) override { terminal_.clear(fg, bg); }
  term::CellBuffer& back() override { return terminal_.back(); }
  void flush() override { terminal_.flush(); }
  void invalidate() override { terminal_.invalidate(); }

 private:
  // A reference cannot be reseated, so the terminal must outlive this adapter.
  term::Terminal& terminal_;
};

}  // namespace vornsim
