#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"

struct VTerm;
struct VTermScreen;

namespace testsupport {

// One cell of a terminal's screen, in the encoder's colour terms: palette
// entry + 1, 0 the default; bold is kAttrBold on fg.
struct ScreenCell {
  char32_t ch = U' ';
  char32_t mark = 0;  // a zero-width code point drawn over ch, 0 for none
  term::Attr fg = term::kColorDefault;
  term::Attr bg = term::kColorDefault;
  bool continuation = false;  // right half of the wide glyph to the left

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// How a terminal that agrees with term::displayWidth shows `cells` when every
// cell is sent as the encoder does: unprintable code points, and in the last
// column any of unsure width, as U+FFFD; a wide one covering the next cell; a
// zero-width one over a space; colours mapped as `mode` maps them. Row-major.
std::vector<ScreenCell> expectedScreen(const term::CellBuffer& cells, term::OutputMode mode);

// libvterm, an emulator written elsewhere, replaying the bytes an encoder
// sends: an oracle that shares none of the encoder's assumptions. Its erase
// always paints the current background; an encoder that assumes no bce
// erases in the default colours, where both behaviours agree.
class VtermTerminal {
 public:
  VtermTerminal(int width, int height);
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
// libvterm joined it to, giving it no column. Every other
// cell must be right, which is what the encoder promises for a terminal that
// disagrees with its table. For glyphs our table calls surely narrow, any
// difference of width is a fault.
std::string screenDifferences(VtermTerminal& terminal, const std::vector<ScreenCell>& expected);

}  // namespace testsupport
