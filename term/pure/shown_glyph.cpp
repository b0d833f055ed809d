#include "term/shown_glyph.h"

#include <algorithm>

#include "term/pure/char_width.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr char32_t kFirstPrintableAscii = 0x20;
constexpr char32_t kLastPrintableAscii = 0x7E;
constexpr char kUnknownGlyph = '?';

// A glyph the program draws that 8-bit output can still show: its VT100
// line-drawing name (the key in acsc) and its ASCII stand-in.
struct DrawnGlyph {
  char32_t cp;
  char name;
  char ascii;
};

constexpr std::array kDrawnGlyphs = {
    DrawnGlyph{U'\u2190', ',', '<'},  // arrows
    DrawnGlyph{U'\u2191', '-', '^'},  //
    DrawnGlyph{U'\u2192', '+', '>'},  //
    DrawnGlyph{U'\u2193', '.', 'v'},  //
    DrawnGlyph{U'\u2500', 'q', '-'},  // light box drawing
    DrawnGlyph{U'\u2502', 'x', '|'},  //
    DrawnGlyph{U'\u250C', 'l', '+'},  //
    DrawnGlyph{U'\u2510', 'k', '+'},  //
    DrawnGlyph{U'\u2514', 'm', '+'},  //
    DrawnGlyph{U'\u2518', 'j', '+'},  //
    DrawnGlyph{U'\u251C', 't', '+'},  //
    DrawnGlyph{U'\u2524', 'u', '+'},  //
    DrawnGlyph{U'\u252C', 'w', '+'},  //
    DrawnGlyph{U'\u2534', 'v', '+'},  //
    DrawnGlyph{U'\u253C', 'n', '+'},  //
};

const DrawnGlyph* drawnGlyph(char32_t cp) {
  const auto* found = std::find_if(kDrawnGlyphs.begin(), kDrawnGlyphs.end(),
                                   [cp](const DrawnGlyph& g) { return g.cp == cp; });
  return found != kDrawnGlyphs.end() ? found : nullptr;
}

bool isPrintableAscii(char32_t cp) {
  return cp >= kFirstPrintableAscii && cp <= kLastPrintableAscii;
}

}  // namespace

LineDrawingSet::LineDrawingSet(std::string_view acsc) {
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto name = static_cast<unsigned char>(acsc[i]);
    const char byte = acsc[i + 1];
    // A byte outside printable ASCII (the PC console's entries map into
    // its 8-bit font) is just what 8-bit output must never send.
    if (name < kNames && isPrintableAscii(static_cast<unsigned char>(byte)) && byte != ' ') {
      byte_for_name_[name] = byte;
    }
  }
  empty_ = std::none_of(kDrawnGlyphs.begin(), kDrawnGlyphs.end(), [this](const DrawnGlyph& g) {
    return byte_for_name_[static_cast<unsigned char>(g.name)] != 0;
  });
}

char LineDrawingSet::byteFor(char32_t cp) const {
  const DrawnGlyph* glyph = drawnGlyph(cp);
  return glyph != nullptr ? byte_for_name_[static_cast<unsigned char>(glyph->name)] : '\0';
}

ShownGlyph shownGlyph(char32_t cp, int columns_left, Charset charset,
                      const LineDrawingSet& line_drawing) {
  if (isPrintableAscii(cp)) {
    return {cp};
  }
  if (charset == Charset::kEightBit) {
    if (const char byte = line_drawing.byteFor(cp); byte != '\0') {
      return {cp, byte};
    }
    const DrawnGlyph* glyph = drawnGlyph(cp);
    return {static_cast<char32_t>(glyph != nullptr ? glyph->ascii : kUnknownGlyph)};
  }
  // In the last column only a glyph of sure width may stand: one that the
  // terminal thinks wider would wrap, and on the bottom row scroll. A mark
  // goes after a blank and may be drawn wide: it needs three columns.
  if (isUnprintable(cp) || (columns_left <= 1 && !isSurelyNarrow(cp)) ||
      (columns_left == 2 && displayWidth(cp) == 0)) {
    return {kReplacementChar};
  }
  return {cp};
}

}  // namespace term
