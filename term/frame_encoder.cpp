#include "term/frame_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "term/char_width.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCursorPosition = 'H';
constexpr char kCursorColumn = 'G';
constexpr char kCursorRow = 'd';
constexpr char kCursorUp = 'A';
constexpr char kCursorDown = 'B';
constexpr char kCursorForward = 'C';
constexpr char kCursorBack = 'D';
constexpr char kSgrFinal = 'm';

constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrNormalIntensity = 22;
constexpr int kSgrFg = 30;
constexpr int kSgrFgBright = 90;
constexpr int kSgrFgExtended = 38;
constexpr int kSgrFgDefault = 39;
constexpr int kSgrBg = 40;
constexpr int kSgrBgBright = 100;
constexpr int kSgrBgExtended = 48;
constexpr int kSgrBgDefault = 49;
constexpr int kSgrPaletteSelector = 5;
constexpr int kBasicColors = 8;

constexpr char32_t kFirstPrintableAscii = 0x20;
constexpr char32_t kLastPrintableAscii = 0x7E;

// Enough for "0;1;38;5;255;48;5;255".
constexpr std::size_t kSgrParamsCapacity = 32;

static_assert(std::has_unique_object_representations_v<Cell>, "cells are compared with memcmp");

bool sameCells(std::span<const Cell> a, std::span<const Cell> b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

int digitCount(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) {
    ++count;
  }
  return count;
}

// A CSI sequence with one parameter that may be left out when it is 1.
int csiCost(int n) {
  return n == 1 ? 3 : 3 + digitCount(n);
}

int cupCost(int row, int col) {
  if (col == 1) {
    return row == 1 ? 3 : 3 + digitCount(row);
  }
  return 4 + digitCount(row) + digitCount(col);
}

// Collects SGR parameters without allocating.
class SgrParams {
 public:
  void push_back(char c) { chars_[size_++] = c; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  std::array<char, kSgrParamsCapacity> chars_{};
  std::size_t size_ = 0;
};

template <typename Sink>
void appendNumber(Sink& out, int n) {
  std::array<char, 12> digits{};
  std::size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) {
    out.push_back(digits[--length]);
  }
}

void appendCsi(std::string& out, int n, char final_byte) {
  out.append(kCsi);
  if (n != 1) {
    appendNumber(out, n);
  }
  out.push_back(final_byte);
}

void appendCup(std::string& out, int row, int col) {
  out.append(kCsi);
  if (row != 1 || col != 1) {
    appendNumber(out, row);
  }
  if (col != 1) {
    out.push_back(';');
    appendNumber(out, col);
  }
  out.push_back(kCursorPosition);
}

int utf8Length(char32_t cp) {
  if (cp < 0x80) {
    return 1;
  }
  if (cp < 0x800) {
    return 2;
  }
  return cp < 0x10000 ? 3 : 4;
}

void appendUtf8(std::string& out, char32_t cp) {
  encodeUtf8(cp, std::back_inserter(out));
}

// SGR parameters that select a colour; `color` is 0 or palette entry + 1.
void appendColorParams(SgrParams& out, Attr color, int base, int bright_base, int extended,
                       int default_code) {
  if (color == kColorDefault) {
    appendNumber(out, default_code);
    return;
  }
  const int entry = color - 1;
  if (entry < kBasicColors) {
    appendNumber(out, base + entry);
  } else if (entry < 2 * kBasicColors) {
    appendNumber(out, bright_base + entry - kBasicColors);
  } else {
    appendNumber(out, extended);
    out.push_back(';');
    appendNumber(out, kSgrPaletteSelector);
    out.push_back(';');
    appendNumber(out, entry);
  }
}

void appendFgParams(SgrParams& out, Attr color) {
  appendColorParams(out, color, kSgrFg, kSgrFgBright, kSgrFgExtended, kSgrFgDefault);
}

void appendBgParams(SgrParams& out, Attr color) {
  appendColorParams(out, color, kSgrBg, kSgrBgBright, kSgrBgExtended, kSgrBgDefault);
}

}  // namespace

FrameEncoder::FrameEncoder(OutputCaps caps, OutputMode mode) : caps_(caps), mode_(mode) {}

void FrameEncoder::setOutputMode(OutputMode mode) {
  mode_ = mode;
  valid_ = false;
}

void FrameEncoder::invalidate() {
  valid_ = false;
}

FrameEncoder::Pen FrameEncoder::penOf(const Cell& cell) const {
  const auto resolve = [this](Attr attr) -> Attr {
    const Attr color = attr & kColorMask;
    const Attr limit = mode_ == OutputMode::k256 ? kPaletteSize : kBasicColors;
    return color <= limit ? color : kColorDefault;
  };
  return Pen{resolve(cell.fg), resolve(cell.bg), (cell.fg & kAttrBold) != 0};
}

void FrameEncoder::layoutRow(std::span<const Cell> row, std::vector<Glyph>& glyphs) const {
  glyphs.resize(row.size());
  const std::size_t last = row.size() - 1;
  for (std::size_t x = 0; x < row.size(); ++x) {
    const Cell& cell = row[x];
    Glyph& glyph = glyphs[x];
    glyph.pen = penOf(cell);
    const char32_t cp = cell.ch;
    if (cp >= kFirstPrintableAscii && cp <= kLastPrintableAscii) {
      glyph.ch = cp;
      glyph.kind = GlyphKind::kNarrow;
      continue;
    }
    // In the last column only a glyph of sure width may stand: one that the
    // terminal thinks wider would wrap, and on the bottom row scroll.
    if (isUnprintable(cp) || (x == last && !isSurelyNarrow(cp))) {
      glyph.ch = kReplacementChar;
      glyph.kind = GlyphKind::kNarrow;
      continue;
    }
    glyph.ch = cp;
    switch (displayWidth(cp)) {
      case 0:
        glyph.kind = GlyphKind::kZeroWidth;
        break;
      case 2:
        glyph.kind = GlyphKind::kWide;
        ++x;
        glyphs[x] = Glyph{cp, glyph.pen, GlyphKind::kContinuation};
        break;
      default:
        glyph.kind = isSurelyNarrow(cp) ? GlyphKind::kNarrow : GlyphKind::kNarrowUnsure;
        break;
    }
  }
}

void FrameEncoder::encode(const CellBuffer& next, std::string& out) {
  const bool same_size = next.width() == shown_.width() && next.height() == shown_.height();
  if (valid_ && same_size && sameCells(next.cells(), shown_.cells())) {
    return;
  }
  const std::size_t start = out.size();
  if (caps_.synchronized_output) {
    out.append(kSyncBegin);
  }
  const std::size_t body = out.size();
  if (!valid_ || !same_size) {
    repaint(next, out);
  }
  for (int y = 0; y < next.height(); ++y) {
    if (!sameCells(next.row(y), shown_.row(y))) {
      encodeRow(next, y, out);
    }
  }
  if (out.size() == body) {
    out.resize(start);  // the cells differ but look the same
  } else if (caps_.synchronized_output) {
    out.append(kSyncEnd);
  }
  shown_ = next;
  valid_ = true;
}

// Erases the screen and models it as erased, so that the rows that follow
// paint only what differs from the erase.
void FrameEncoder::repaint(const CellBuffer& next, std::string& out) {
  Attr erase_bg = kColorDefault;
  if (caps_.back_color_erase) {
    std::array<int, kPaletteSize + 1> counts{};
    for (const Cell& cell : next.cells()) {
      ++counts[penOf(cell).bg];
    }
    erase_bg = static_cast<Attr>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  }
  pen_known_ = false;
  setPen(Pen{kColorDefault, erase_bg, false}, out);
  out.append(kEraseScreen);
  cursor_x_ = kUnknown;
  cursor_y_ = kUnknown;
  shown_.reset(next.width(), next.height(), Cell{kSpace, kColorDefault, erase_bg});
}

void FrameEncoder::encodeRow(const CellBuffer& next, int y, std::string& out) {
  layoutRow(shown_.row(y), old_glyphs_);
  layoutRow(next.row(y), new_glyphs_);
  const int width = next.width();
  // Set after a glyph whose width the terminal may see otherwise: it may
  // have spilled into the next cell, so that cell is written again.
  bool rewrite_next = false;
  for (int x = 0; x < width;) {
    const auto i = static_cast<std::size_t>(x);
    if (!rewrite_next && old_glyphs_[i] == new_glyphs_[i]) {
      ++x;
      continue;
    }
    const Glyph& glyph = new_glyphs_[i];
    if (glyph.kind == GlyphKind::kWide) {
      // A terminal that thinks it narrow leaves the right half as it was;
      // blank it first, and the glyph covers the blank where it is wide.
      moveTo(x + 1, y, out);
      setPen(glyph.pen, out);
      putGlyph(Glyph{kSpace, glyph.pen, GlyphKind::kNarrow}, x + 1, out);
    }
    moveTo(x, y, out);
    setPen(glyph.pen, out);
    putGlyph(glyph, x, out);
    rewrite_next = glyph.kind == GlyphKind::kNarrowUnsure || glyph.kind == GlyphKind::kZeroWidth;
    x += glyph.kind == GlyphKind::kWide ? 2 : 1;
  }
}

// Bytes that rewriting the unchanged cells from the cursor up to x would
// take, or more than budget when that is not possible or not cheaper.
int FrameEncoder::rewriteCost(int x, int budget) const {
  int cost = 0;
  for (int i = cursor_x_; i < x && cost <= budget; ++i) {
    const Glyph& glyph = new_glyphs_[static_cast<std::size_t>(i)];
    if (glyph.kind != GlyphKind::kNarrow || glyph.pen != pen_) {
      return budget + 1;
    }
    cost += utf8Length(glyph.ch);
  }
  return cost;
}

void FrameEncoder::moveTo(int x, int y, std::string& out) {
  if (x == cursor_x_ && y == cursor_y_) {
    return;
  }
  enum class Vertical : std::uint8_t { kNone, kLineFeeds, kDown, kUp, kRow };
  enum class Horizontal : std::uint8_t {
    kNone,
    kReturn,
    kReturnForward,
    kForward,
    kBack,
    kColumn,
    kRewrite
  };
  const int row = y + 1;
  const int col = x + 1;

  Vertical vertical = Vertical::kRow;
  int vertical_cost = csiCost(row);
  if (cursor_y_ == y) {
    vertical = Vertical::kNone;
    vertical_cost = 0;
  } else if (cursor_y_ != kUnknown && y > cursor_y_) {
    // A line feed never starts on the bottom row here, so it cannot scroll;
    // with the tty's output processing off it keeps the column.
    const int lines = y - cursor_y_;
    if (lines < vertical_cost) {
      vertical = Vertical::kLineFeeds;
      vertical_cost = lines;
    }
    if (csiCost(lines) < vertical_cost) {
      vertical = Vertical::kDown;
      vertical_cost = csiCost(lines);
    }
  } else if (cursor_y_ != kUnknown && csiCost(cursor_y_ - y) < vertical_cost) {
    vertical = Vertical::kUp;
    vertical_cost = csiCost(cursor_y_ - y);
  }

  Horizontal horizontal = Horizontal::kColumn;
  int horizontal_cost = csiCost(col);
  const auto consider = [&](Horizontal option, int cost) {
    if (cost < horizontal_cost) {
      horizontal = option;
      horizontal_cost = cost;
    }
  };
  if (x == 0) {
    consider(Horizontal::kReturn, 1);
  } else {
    consider(Horizontal::kReturnForward, 1 + csiCost(x));
  }
  if (cursor_x_ == x) {
    consider(Horizontal::kNone, 0);
  } else if (cursor_x_ != kUnknown && x > cursor_x_) {
    consider(Horizontal::kForward, csiCost(x - cursor_x_));
    if (vertical == Vertical::kNone && pen_known_) {
      consider(Horizontal::kRewrite, rewriteCost(x, horizontal_cost - 1));
    }
  } else if (cursor_x_ != kUnknown) {
    consider(Horizontal::kBack, csiCost(cursor_x_ - x));
  }

  if (cupCost(row, col) <= vertical_cost + horizontal_cost) {
    appendCup(out, row, col);
  } else {
    if (horizontal == Horizontal::kReturn || horizontal == Horizontal::kReturnForward) {
      out.push_back(kCarriageReturn);
    }
    switch (vertical) {
      case Vertical::kNone:
        break;
      case Vertical::kLineFeeds:
        out.append(static_cast<std::size_t>(y - cursor_y_), kLineFeed);
        break;
      case Vertical::kDown:
        appendCsi(out, y - cursor_y_, kCursorDown);
        break;
      case Vertical::kUp:
        appendCsi(out, cursor_y_ - y, kCursorUp);
        break;
      case Vertical::kRow:
        appendCsi(out, row, kCursorRow);
        break;
    }
    switch (horizontal) {
      case Horizontal::kNone:
      case Horizontal::kReturn:
        break;
      case Horizontal::kReturnForward:
        appendCsi(out, x, kCursorForward);
        break;
      case Horizontal::kForward:
        appendCsi(out, x - cursor_x_, kCursorForward);
        break;
      case Horizontal::kBack:
        appendCsi(out, cursor_x_ - x, kCursorBack);
        break;
      case Horizontal::kColumn:
        appendCsi(out, col, kCursorColumn);
        break;
      case Horizontal::kRewrite:
        for (int i = cursor_x_; i < x; ++i) {
          appendUtf8(out, new_glyphs_[static_cast<std::size_t>(i)].ch);
        }
        break;
    }
  }
  cursor_x_ = x;
  cursor_y_ = y;
}

// One SGR per change: either the differences from the current attributes or
// a reset followed by everything that is not the default, whichever is shorter.
void FrameEncoder::setPen(Pen pen, std::string& out) {
  if (pen_known_ && pen == pen_) {
    return;
  }
  SgrParams reset;
  appendNumber(reset, kSgrReset);
  if (pen.bold) {
    reset.push_back(';');
    appendNumber(reset, kSgrBold);
  }
  if (pen.fg != kColorDefault) {
    reset.push_back(';');
    appendFgParams(reset, pen.fg);
  }
  if (pen.bg != kColorDefault) {
    reset.push_back(';');
    appendBgParams(reset, pen.bg);
  }
  if (reset.size() == 1) {
    reset.clear();  // a bare reset needs no parameter
  }

  SgrParams delta;
  if (pen_known_) {
    const auto separate = [&delta] {
      if (!delta.empty()) {
        delta.push_back(';');
      }
    };
    if (pen.bold != pen_.bold) {
      appendNumber(delta, pen.bold ? kSgrBold : kSgrNormalIntensity);
    }
    if (pen.fg != pen_.fg) {
      separate();
      appendFgParams(delta, pen.fg);
    }
    if (pen.bg != pen_.bg) {
      separate();
      appendBgParams(delta, pen.bg);
    }
  }

  out.append(kCsi);
  out.append(pen_known_ && delta.size() <= reset.size() ? delta.view() : reset.view());
  out.push_back(kSgrFinal);
  pen_ = pen;
  pen_known_ = true;
}

void FrameEncoder::putGlyph(const Glyph& glyph, int x, std::string& out) {
  const int last_column = shown_.width() - 1;
  switch (glyph.kind) {
    case GlyphKind::kNarrow:
      appendUtf8(out, glyph.ch);
      // After the last column the terminal waits to wrap; where the cursor
      // then is differs between terminals.
      cursor_x_ = x == last_column ? kUnknown : x + 1;
      return;
    case GlyphKind::kZeroWidth:
      out.push_back(static_cast<char>(kSpace));
      appendUtf8(out, glyph.ch);
      break;
    case GlyphKind::kNarrowUnsure:
    case GlyphKind::kWide:
    case GlyphKind::kContinuation:
      appendUtf8(out, glyph.ch);
      break;
  }
  // A terminal whose width table differs puts the cursor elsewhere. Only
  // sure glyphs reach the last column, so the row is still known.
  cursor_x_ = kUnknown;
}

}  // namespace term
