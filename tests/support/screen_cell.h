#pragma once

#include <string>

#include "term/attr.h"
#include "term/cell_buffer.h"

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

// A captured or drawn cell as a screen shows it.
inline ScreenCell screenCellOf(const term::Cell& cell) {
  return ScreenCell{cell.ch, 0, cell.fg, cell.bg, false};
}

// "U+00E9".
std::string hexCodePoint(char32_t cp);

// "U+0061+U+0301 fg 2 bg 0 (right half)", for failure messages.
std::string describe(const ScreenCell& cell);

// A space shows only its background: the terminal may hold any foreground
// there, and the layer sends whichever costs least.
bool looksTheSame(const ScreenCell& a, const ScreenCell& b);

}  // namespace testsupport
