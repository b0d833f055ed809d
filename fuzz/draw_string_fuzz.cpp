// Draws arbitrary bytes as a text and checks that the cells written match the
// column returned, and that the well-formed UTF-8 of the input comes back
// byte for byte with one U+FFFD for every other byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "cellutil/cellutil.h"
#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/utf8.h"

namespace {

// Colours no blank cell has, so a written cell is told apart from the blank.
constexpr term::Attr kFg = term::kColorRed;
constexpr term::Attr kBg = term::kColorBlue;
constexpr int kRows = 2;  // a row below row 0 that must stay blank

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The input as DrawStringAtPoint should see it: well-formed sequences kept,
// every byte where none starts replaced by U+FFFD.
std::string expectedText(std::string_view str) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  std::size_t i = 0;
  while (i < str.size()) {
    const term::Utf8Decoded d = term::decodeUtf8(p + i, str.size() - i);
    if (d.status == term::Utf8Status::kOk) {
      out.append(str.substr(i, d.length));
      i += d.length;
    } else {
      term::encodeUtf8(term::kReplacementChar, std::back_inserter(out));
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view str(reinterpret_cast<const char*>(data), size);
  // At most one cell per byte, plus one that must stay blank.
  const int width = static_cast<int>(size) + 1;
  term::CellBuffer cells(width, kRows);
  const term::CellBuffer blank = cells;

  const cellutil::Point end = cellutil::DrawStringAtPoint(cells, str, 0, 0, kFg, kBg);
  require(end.y == 0);
  require(end.x >= 0 && end.x < width);

  std::string drawn;
  for (int x = 0; x < width; ++x) {
    const term::Cell& cell = cells.at(x, 0);
    if (x < end.x) {
      require(cell.fg == kFg && cell.bg == kBg);
      require(cell.ch <= term::kMaxCodePoint);
      term::encodeUtf8(cell.ch, std::back_inserter(drawn));
    } else {
      require(cell == blank.at(x, 0));
    }
  }
  for (int x = 0; x < width; ++x) {
    require(cells.at(x, 1) == blank.at(x, 1));
  }
  require(drawn == expectedText(str));
  return 0;
}
