#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace term {

// What the terminal takes as text, from the locale's LC_CTYPE.
enum class Charset : std::uint8_t {
  kUtf8,
  // ASCII only: to an 8-bit terminal bytes 0x80-0x9F are C1 controls, and
  // the rest another script's letters.
  kEightBit,
};

// The glyphs a terminal draws from its line-drawing set (terminfo's acsc),
// each as the ASCII byte that selects it while the set is on.
class LineDrawingSet {
 public:
  LineDrawingSet() = default;  // draws nothing
  // acsc: pairs of a VT100 line-drawing name and the byte the terminal takes
  // for it. Pairs whose byte is not printable ASCII are left out.
  explicit LineDrawingSet(std::string_view acsc);

  // 0 when the set cannot draw cp.
  char byteFor(char32_t cp) const;
  bool empty() const { return empty_; }

 private:
  static constexpr std::size_t kNames = 0x80;
  std::array<char, kNames> byte_for_name_{};
  bool empty_ = true;
};

// How a cell's code point reaches the terminal.
struct ShownGlyph {
  char32_t ch;            // what the terminal shows in the cell
  char line_drawing = 0;  // not 0: sent as this byte with the line-drawing set on

  friend bool operator==(const ShownGlyph&, const ShownGlyph&) = default;
};

// The one rule for what the terminal shows of cp in a cell with
// columns_left columns from it to the row's end, itself included.
// UTF-8: cp itself, but U+FFFD for an unprintable one, for one of unsure
// width in the last column, and for a zero-width mark (sent after a space)
// in the last two. 8-bit: printable ASCII itself; the box glyphs and arrows
// through the line-drawing set where it has them, otherwise as ASCII
// (`+ - |`, `< v ^ >`); anything else `?`. Every 8-bit glyph is one column.
ShownGlyph shownGlyph(char32_t cp, int columns_left, Charset charset,
                      const LineDrawingSet& line_drawing);

}  // namespace term
