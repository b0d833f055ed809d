#pragma once

#include <cstdint>

#include "style.h"
#include "term/cell_buffer.h"
#include "term/event.h"
#include "terminal_io.h"

namespace vornsim {

// Positions in the main loop's screen list, plus one past its end that asks
// the loop to end.
inline constexpr std::int64_t MainScreenIndex = 0;
inline constexpr std::int64_t AboutScreenIndex = 1;
inline constexpr std::int64_t ExitScreenIndex = 2;

// One full-screen view.
class Screen {
 public:
  virtual ~Screen() = default;

  // Draws the whole picture into cells, which the redraw has just blanked to
  // the terminal's current size. Does not flush.
  virtual void drawScreen(term::CellBuffer& cells, Style style) = 0;
  // Gets key events only, never Ctrl+C or Ctrl+Z. Returns the index of the
  // screen to show next; does not draw.
  virtual std::int64_t handleKeyEvent(term::Event event) = 0;
  // Runs before the clear, so a size change may not be known yet.
  virtual void performLayout() = 0;
};

// The redraw: layout, clear to the style's background, draw, flush.
void layoutAndDrawScreen(Screen& screen, Style style, TerminalIo& io);

// Blanks the whole buffer in the terminal's default foreground on bg.
void drawBackground(TerminalIo& io, term::Attr bg);

}  // namespace vornsim
