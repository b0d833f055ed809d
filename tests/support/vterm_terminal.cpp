/*
 * Builds the same kind of picture twice and compares the two: expectedScreen derives it from a
 * cell buffer, while VtermTerminal replays fed bytes in libvterm and reads its cells back. Both
 * sides must encode blanks, marks, right halves and colours alike, or screenDifferences reports
 * cells that look the same. The scroll count grows from construction on, so one scroll shows up in
 * each later comparison. A second, one-row emulator measures glyph widths without touching the
 * replayed screen.
 */
#include "tests/support/vterm_terminal.h"

#include <vterm.h>

#include "term/pure/char_width.h"
#include "term/terminal_color.h"
#include "term/utf8.h"

namespace testsupport {
namespace {

using term::appendUtf8;

constexpr int kMaxDifferencesShown = 5;
// Room for the probe's leading space and a glyph after it, so the cursor is not held at the right
// edge.
constexpr int kProbeWidth = 8;
// What libvterm keeps in the right half of a wide glyph.
constexpr std::uint32_t kVtermContinuation = 0xFFFFFFFF;

term::Attr attrOf(const VTermColor& color, bool is_default) {
  if (is_default || !VTERM_COLOR_IS_INDEXED(&color)) {
    return term::kColorDefault;  // the encoder sends no direct colours
  }
  // Palette colours are shifted up by one, so index 0 gives 1 and index 7 gives 8.
  return static_cast<term::Attr>(color.indexed.idx + 1);
}

// A row as UTF-8: marks after their cell, continuation halves skipped.
std::string screenRowText(const std::vector<ScreenCell>& row) {
  std::string text;
  for (const ScreenCell& c : row) {
    if (c.continuation) {
      continue;
    }
    appendUtf8(text, c.ch);
    if (c.mark != 0) {
      appendUtf8(text, c.mark);
    }
  }
  return text;
}

}  // namespace

std::vector<ScreenCell> expectedScreen(const term::CellBuffer& cells, term::OutputMode mode,
                                       term::Charset charset,
                                       const term::LineDrawingSet& line_drawing) {
  std::vector<ScreenCell> screen;
  screen.reserve(cells.cells().size());
  for (int y = 0; y < cells.height(); ++y) {
    for (int x = 0; x < cells.width(); ++x) {
      const term::Cell& c = cells.at(x, y);
      // The second argument is the number of columns left in the row, this one included: 1 in the
      // last column.
      const term::ShownGlyph glyph =
          term::shownGlyph(c.ch, cells.width() - x, charset, line_drawing);
      // Bold travels in the foreground value, so its bit is added back beside the converted
      // colour; the background carries none.
      ScreenCell shown{
          glyph.ch, 0,
          static_cast<term::Attr>(term::terminalColor(c.fg, mode) | (c.fg & term::kAttrBold)),
          term::terminalColor(c.bg, mode), false};
      if (term::displayWidth(glyph.ch) == 0) {
        shown.ch = U' ';
        shown.mark = glyph.ch;
      } else if (term::displayWidth(glyph.ch) == 2) {
        // A wide glyph yields two entries and skips the buffer cell under its right half: at x = 3
        // it fills entries 3 and 4, and the loop goes on at 5. One in the last column would make
        // the row an entry too long and shift all that follow.
        screen.push_back(shown);
        shown.continuation = true;
        ++x;
      }
      screen.push_back(shown);
    }
  }
  return screen;
}

VtermTerminal::VtermTerminal(int width, int height, term::Charset charset)
    : width_(width),
      height_(height),
      vt_(vterm_new(height, width)),
      screen_(vterm_obtain_screen(vt_)),
      probe_(vterm_new(1, kProbeWidth)) {
  // Static because libvterm keeps the pointer, not a copy; the user pointer tells the callback
  // which instance scrolled.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<VtermTerminal*>(user)->scrolls_;
      return 1;
    };
    return c;
  }();
  // Set before the reset, which is when libvterm chooses its character encodings.
  vterm_set_utf8(vt_, charset == term::Charset::kUtf8 ? 1 : 0);
  // Bold stays an attribute; it must not change the colour read back.
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 0);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  vterm_set_utf8(probe_, 1);
  vterm_screen_reset(vterm_obtain_screen(probe_), 1);
}

VtermTerminal::~VtermTerminal() {
  // Freeing a VTerm frees its screen as well, so screen_ needs no call of its own.
  vterm_free(probe_);
  vterm_free(vt_);
}

void VtermTerminal::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermTerminal::resize(int width, int height) {
  width_ = width;
  height_ = height;
  // A smaller screen pushes the rows above the cursor away: not a scroll.
  const int scrolls = scrolls_;
  vterm_set_size(vt_, height, width);
  // Keeps scrolls counted before the resize and drops those it caused.
  scrolls_ = scrolls;
}

ScreenCell VtermTerminal::at(int x, int y) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
  ScreenCell shown;
  if (cell.chars[0] == kVtermContinuation) {
    // The right half: what the left one holds, as expectedScreen has it.
    shown = at(x - 1, y);
    shown.continuation = true;
    return shown;
  }
  // libvterm reports a blank cell as 0, which the expected picture holds as a space. Only the
  // first joined character is kept as the mark.
  shown.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  shown.mark = static_cast<char32_t>(cell.chars[1]);
  shown.fg = attrOf(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  if (cell.attrs.bold != 0) {
    shown.fg |= term::kAttrBold;
  }
  shown.bg = attrOf(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  return shown;
}

std::string VtermTerminal::rowText(int y) const {
  std::vector<ScreenCell> row;
  row.reserve(static_cast<std::size_t>(width_));
  for (int x = 0; x < width_; ++x) {
    row.push_back(at(x, y));
  }
  return screenRowText(row);
}

bool VtermTerminal::holdsJoinedGlyph(int x, int y) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
  for (std::size_t i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    const auto cp = static_cast<char32_t>(cell.chars[i]);
    if (term::displayWidth(cp) != 0) {
      return true;
    }
  }
  return false;
}

int VtermTerminal::widthOf(char32_t cp) {
  const auto known = widths_.find(cp);
  if (known != widths_.end()) {
    return known->second;
  }
  // Homes the cursor, writes a space in column 0 and the glyph after it, so that a zero-width one
  // has a cell to join. The cursor then stands at 1 plus the width: column 3 means 2.
  std::string bytes = "\x1b[H ";
  appendUtf8(bytes, cp);
  vterm_input_write(probe_, bytes.data(), bytes.size());
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(probe_), &cursor);
  const int width = cursor.col - 1;
  widths_.emplace(cp, width);
  return width;
}

std::string screenDifferences(VtermTerminal& terminal, const std::vector<ScreenCell>& expected) {
  const int width = terminal.width();
  const int height = terminal.height();
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The lookups below index without a bounds check and rely on this.
  if (expected.size() != size) {
    return "the terminal has " + std::to_string(size) + " cells, the picture " +
           std::to_string(expected.size());
  }
  std::string text;
  if (terminal.scrolls() != 0) {
    text += "scrolled " + std::to_string(terminal.scrolls()) + " times\n";
  }
  const auto want_at = [&](int x, int y) -> const ScreenCell& {
    return expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
  };
  const auto glyph_cp = [](const ScreenCell& glyph) {
    return glyph.mark != 0 ? glyph.mark : glyph.ch;
  };
  // Whether libvterm gives the code point another width than ours.
  const auto width_differs = [&](char32_t cp) {
    // Surely narrow code points fail the first test, so their cells are never excused here.
    return !term::isSurelyNarrow(cp) && terminal.widthOf(cp) != term::displayWidth(cp);
  };
  int shown = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const ScreenCell got = terminal.at(x, y);
      const ScreenCell& want = want_at(x, y);
      // A right half is judged by the glyph to its left, so both halves are skipped or compared
      // together.
      const ScreenCell& glyph = want.continuation ? want_at(x - 1, y) : want;
      if (width_differs(glyph_cp(glyph))) {
        continue;
      }
      // A glyph that libvterm gives no column but ours one joins the cell
      // before it, which takes it as a mark and its colours, and keeps them
      // until it is written again: that is the glyph looking odd.
      if (terminal.holdsJoinedGlyph(want.continuation ? x - 1 : x, y)) {
        continue;
      }
      if (looksTheSame(got, want)) {
        continue;
      }
      // The count is tested before it grows: five differences are written out, and a sixth ends
      // the report with dots.
      if (shown++ == kMaxDifferencesShown) {
        return text + "...\n";
      }
      text += "(" + std::to_string(x) + "," + std::to_string(y) + "): shows " + describe(got) +
              ", expected " + describe(want) + "\n";
    }
  }
  return text;
}

}  // namespace testsupport
