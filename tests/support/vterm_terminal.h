#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/shown_glyph.h"
#include "tests/support/screen_cell.h"

struct VTerm;
struct VTermScreen;

namespace testsupport {

// How a terminal that agrees with term::displayWidth shows `cells` when every
// cell is sent by the layer's public rules (term::shownGlyph,
// term::terminalColor): in UTF-8 a wide glyph covering the next cell and a
// zero-width one over a space; in 8-bit every glyph in one column, the
// line-drawing ones as the code point they stand for (libvterm's set has no
// arrows: replay a set without them, as xterm's). Row-major.
std::vector<ScreenCell> expectedScreen(const term::CellBuffer& cells, term::OutputMode mode,
                                       term::Charset charset = term::Charset::kUtf8,
                                       const term::LineDrawingSet& line_drawing = {});

// libvterm, an emulator written elsewhere, replaying the bytes an encoder
// sends: an oracle that shares none of the encoder's assumptions. Its erase
// always paints the current background; an encoder that assumes no bce
// erases in the default colours, where both behaviours agree.
class VtermTerminal {
 public:
  // An 8-bit terminal takes every byte as one character, where bytes
  // 0x80-0x9F are C1 controls.
  VtermTerminal(int width, int height, term::Charset charset = term::Charset::kUtf8);
  ~VtermTerminal();
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  // Bytes may arrive split anywhere.
  void feed(std::string_view bytes);
  // Keeps what fits; the encoder repaints after a resize anyway.
  void resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  ScreenCell at(int x, int y) const;
  int scrolls() const { return scrolls_; }

  // Row y as UTF-8 (marks after their cell, continuation halves skipped).
  std::string rowText(int y) const;

  // Columns libvterm's own table gives cp: 0 when it joins the cell before.
  int widthOf(char32_t cp);
  // Whether the cell holds, joined to its glyph, one that our table gives a
  // column.
  bool holdsJoinedGlyph(int x, int y);

 private:
  int width_;
  int height_;
  VTerm* vt_;
  VTermScreen* screen_;
  int scrolls_ = 0;
  VTerm* probe_;  // a second terminal, to measure widths on
  std::unordered_map<char32_t, int> widths_;
};

// Empty when the terminal shows `expected` and never scrolled; otherwise the
// first differences. A glyph whose width libvterm's table gives otherwise
// than ours may look odd: its own cells are not compared, nor a cell that
// libvterm joined it to, giving it no column. Every other cell must be
// right, which is what the encoder promises for a terminal that disagrees
// with its table. For glyphs our table calls surely narrow, any difference
// of width is a fault.
std::string screenDifferences(VtermTerminal& terminal, const std::vector<ScreenCell>& expected);

}  // namespace testsupport
