#pragma once

namespace term {

// Columns a code point takes on a terminal: 0 (combining and format marks),
// 1, or 2 (East Asian wide and fullwidth, emoji presentation).
int displayWidth(char32_t cp);

// Code points whose width every terminal agrees on (printable ASCII, Latin,
// Greek, Cyrillic, general punctuation, arrows, box drawing, U+FFFD).
bool isSurelyNarrow(char32_t cp);

// C0, DEL and C1 control code points, surrogates, values past U+10FFFF and
// noncharacters (U+FDD0-U+FDEF and the last two of every plane, which
// terminals may take for malformed input): never sent to a terminal as they
// are.
constexpr bool isUnprintable(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF) ||
         cp > 0x10FFFF || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

}  // namespace term
