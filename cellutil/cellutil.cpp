#include "cellutil/cellutil.h"

#include <algorithm>
#include <limits>

#include "cellutil/box_glyphs.h"
#include "term/utf8.h"

namespace cellutil {
namespace {

constexpr std::int64_t kMaxCoord = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinCoord = std::numeric_limits<std::int64_t>::min();

// Coordinates come from callers unchecked; saturating keeps the extremes free
// of overflow. Every cell there is off the grid, and a range pushed past an
// extreme stays empty.
constexpr std::int64_t stepRight(std::int64_t v) {
  return v == kMaxCoord ? v : v + 1;
}
constexpr std::int64_t stepLeft(std::int64_t v) {
  return v == kMinCoord ? v : v - 1;
}

// Calls visit(code point) for each code point of str, decoding in place. An
// incomplete sequence at the end is as malformed as any other: one U+FFFD
// for its first byte, then decoding resumes one byte on.
template <typename Visit>
void forEachCodePoint(std::string_view str, Visit visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  std::size_t remaining = str.size();
  while (remaining > 0) {
    const term::Utf8Decoded decoded = term::decodeUtf8(p, remaining);
    const std::size_t step = decoded.status == term::Utf8Status::kOk ? decoded.length : 1;
    visit(decoded.status == term::Utf8Status::kOk ? decoded.cp : term::kReplacementChar);
    p += step;
    remaining -= step;
  }
}

}  // namespace

Point DrawStringAtPoint(term::CellBuffer& cells, std::string_view str, std::int64_t x,
                        std::int64_t y, term::Attr fg, term::Attr bg) {
  std::int64_t x_pos = x;
  forEachCodePoint(str, [&](char32_t cp) {
    cells.setCell(x_pos, y, cp, fg, bg);
    x_pos = stepRight(x_pos);
  });
  return Point{x_pos, y};
}

std::int64_t CodePointCount(std::string_view str) {
  std::int64_t count = 0;
  forEachCodePoint(str, [&](char32_t) { ++count; });
  return count;
}

void FillWithChar(term::CellBuffer& cells, char32_t r, std::int64_t x1, std::int64_t y1,
                  std::int64_t x2, std::int64_t y2, term::Attr fg, term::Attr bg) {
  // Only cells of the grid can change, so the loops cover those alone: a
  // range of any size costs at most the grid. The bounds stay inclusive and
  // below the maximum, so the steps cannot overflow.
  const std::int64_t first_x = std::max<std::int64_t>(x1, 0);
  const std::int64_t last_x = std::min<std::int64_t>(x2, std::int64_t{cells.width()} - 1);
  const std::int64_t first_y = std::max<std::int64_t>(y1, 0);
  const std::int64_t last_y = std::min<std::int64_t>(y2, std::int64_t{cells.height()} - 1);
  for (std::int64_t xx = first_x; xx <= last_x; ++xx) {
    for (std::int64_t yx = first_y; yx <= last_y; ++yx) {
      cells.setCell(xx, yx, r, fg, bg);
    }
  }
}

void DrawBorder(term::CellBuffer& cells, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                std::int64_t y2, term::Attr fg, term::Attr bg) {
  cells.setCell(x1, y1, kBoxTopLeft, fg, bg);
  FillWithChar(cells, kBoxHorizontal, stepRight(x1), y1, stepLeft(x2), y1, fg, bg);
  cells.setCell(x2, y1, kBoxTopRight, fg, bg);
  FillWithChar(cells, kBoxSide, x1, stepRight(y1), x1, stepLeft(y2), fg, bg);
  FillWithChar(cells, kBoxSide, x2, stepRight(y1), x2, stepLeft(y2), fg, bg);
  cells.setCell(x1, y2, kBoxBottomLeft, fg, bg);
  FillWithChar(cells, kBoxHorizontal, stepRight(x1), y2, stepLeft(x2), y2, fg, bg);
  cells.setCell(x2, y2, kBoxBottomRight, fg, bg);
}

}  // namespace cellutil
