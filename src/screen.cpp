#include "screen.h"

namespace vornsim {

void layoutAndDrawScreen(Screen& screen, Style style, TerminalIo& io) {
  screen.performLayout();
  // Clearing can change the buffer's size and blanks it, so it must come before the drawing.
  drawBackground(io, style.default_bg);
  screen.drawScreen(io.back(), style);
  io.flush();
}

void drawBackground(TerminalIo& io, term::Attr bg) {
  io.clear(term::kColorDefault, bg);
}

}  // namespace vornsim
