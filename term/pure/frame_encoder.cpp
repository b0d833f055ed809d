#include "term/pure/frame_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "term/pure/char_width.h"
#include "term/pure/control_sequences.h"
#include "term/terminal_color.h"
#include "term/utf8.h"

namespace term {
namespace {

constexpr std::string_view kCsi = "\x1b[";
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

// Screens this narrow may have a glyph that reaches the last column start in
// the first.
constexpr int kNarrowScreen = 2;

constexpr char32_t kFirstPrintableAscii = 0x20;
constexpr char32_t kLastPrintableAscii = 0x7E;

// Enough for "0;1;38;5;255;48;5;255".
constexpr std::size_t kSgrParamsCapacity = 32;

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

template <typename Sink>
constexpr void appendNumber(Sink& out, int n) {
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

// SGR parameters that select a colour; `color` is 0 or palette entry + 1.
template <typename Sink>
constexpr void appendColorParams(Sink& out, Attr color, int base, int bright_base, int extended,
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

// The parameters that select each colour, worked out once: in a busy
// picture the pen changes every few cells.
struct ColorParams {
  std::array<char, 8> chars{};  // "38;5;255" at most
  std::size_t size = 0;
  constexpr void push_back(char c) { chars[size++] = c; }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};
using ColorParamsTable = std::array<ColorParams, kPaletteSize + 1>;

constexpr ColorParamsTable colorParamsTable(int base, int bright_base, int extended,
                                            int default_code) {
  ColorParamsTable table{};
  for (std::size_t color = 0; color < table.size(); ++color) {
    appendColorParams(table[color], static_cast<Attr>(color), base, bright_base, extended,
                      default_code);
  }
  return table;
}

constexpr ColorParamsTable kFgParams =
    colorParamsTable(kSgrFg, kSgrFgBright, kSgrFgExtended, kSgrFgDefault);
constexpr ColorParamsTable kBgParams =
    colorParamsTable(kSgrBg, kSgrBgBright, kSgrBgExtended, kSgrBgDefault);

}  // namespace

class FrameEncoder::SgrParams {
 public:
  void push_back(char c) { chars_[size_++] = c; }
  void append(std::string_view text) {
    std::copy(text.begin(), text.end(), chars_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += text.size();
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  std::array<char, kSgrParamsCapacity> chars_{};
  std::size_t size_ = 0;
};

namespace {

bool usesLineDrawing(const GlyphOutput& glyphs) {
  return glyphs.charset == Charset::kEightBit && !glyphs.line_drawing.empty() &&
         !glyphs.line_drawing_on.empty() && !glyphs.line_drawing_off.empty();
}

// The screen as an erase with background bg leaves it, at next's size.
void showErased(CellBuffer& screen, const CellBuffer& next, Attr bg) {
  const Cell erased{kSpace, kColorDefault, bg};
  if (screen.width() == next.width() && screen.height() == next.height()) {
    screen.fill(erased);
  } else {
    screen.reset(next.width(), next.height(), erased);
  }
}

}  // namespace

FrameEncoder::FrameEncoder(OutputCaps caps, OutputMode mode, GlyphOutput glyphs)
    : settings_{caps, mode, std::move(glyphs), false} {
  settings_.uses_line_drawing = usesLineDrawing(settings_.glyphs);
  if (!settings_.uses_line_drawing) {
    // Never switched, so never sent: the set stays off as far as we know.
    settings_.glyphs.line_drawing = LineDrawingSet();
    terminal_.shift = Shift::kOff;
  }
}

void FrameEncoder::setOutputMode(OutputMode mode) {
  settings_.mode = mode;
  valid_ = false;
}

void FrameEncoder::invalidate() {
  valid_ = false;
  if (settings_.uses_line_drawing) {
    terminal_.shift = Shift::kUnknown;
  }
}

inline FrameEncoder::Pen FrameEncoder::penOf(const Cell& cell) const {
  return Pen{terminalColor(cell.fg, settings_.mode), terminalColor(cell.bg, settings_.mode),
             (cell.fg & kAttrBold) != 0};
}

// An erase leaves blanks like this one.
inline FrameEncoder::Glyph FrameEncoder::blank(Attr bg) {
  return Glyph{kSpace, Pen{kColorDefault, bg, false}, GlyphKind::kBlank};
}

void FrameEncoder::layoutRow(std::span<const Cell> row, std::vector<Glyph>& glyphs) const {
  glyphs.resize(row.size());
  for (std::size_t x = 0; x < row.size(); ++x) {
    const Cell& cell = row[x];
    Glyph& glyph = glyphs[x];
    // Each field stored on its own: a pen built whole and copied in is a
    // store the next load cannot take from, a stall on every cell.
    const Pen pen = penOf(cell);
    const char32_t cp = cell.ch;
    if (cp == kSpace) {
      glyph = blank(pen.bg);
      continue;
    }
    glyph.pen.fg = pen.fg;
    glyph.pen.bg = pen.bg;
    glyph.pen.bold = pen.bold;
    if (cp >= kFirstPrintableAscii && cp <= kLastPrintableAscii) {
      glyph.ch = cp;
      glyph.kind = GlyphKind::kNarrow;
      continue;
    }
    const ShownGlyph shown = shownGlyph(cp, static_cast<int>(row.size() - x),
                                        settings_.glyphs.charset, settings_.glyphs.line_drawing);
    if (shown.line_drawing != '\0') {
      glyph.ch = static_cast<unsigned char>(shown.line_drawing);
      glyph.kind = GlyphKind::kLineDrawing;
      continue;
    }
    glyph.ch = shown.ch;
    switch (displayWidth(shown.ch)) {
      case 0:
        glyph.kind = GlyphKind::kZeroWidth;
        break;
      case 2:
        glyph.kind = GlyphKind::kWide;
        ++x;
        glyphs[x] = Glyph{shown.ch, glyph.pen, GlyphKind::kContinuation};
        break;
      default:
        glyph.kind = isSurelyNarrow(shown.ch) ? GlyphKind::kNarrow : GlyphKind::kNarrowUnsure;
        break;
    }
  }
}

void FrameEncoder::encode(const CellBuffer& next, std::string& out) {
  if (valid_ && next == shown_) {
    return;
  }
  const std::size_t start = out.size();
  if (settings_.caps.synchronized_output) {
    out.append(kBeginSynchronizedOutput);
  }
  const std::size_t body = out.size();
  sendFrame(next, out);
  if (out.size() == body) {
    out.resize(start);  // the cells differ but look the same
  } else if (settings_.caps.synchronized_output) {
    out.append(kEndSynchronizedOutput);
  }
  shown_ = next;
  valid_ = true;
}

// Where the terminal may show anything, or another size, only a repaint
// will do. Otherwise a repaint pays where most of the picture changes, as on
// a switch of screens; it also wipes what another program may have written.
// Both tries end at the same picture: only the terminal's state is saved
// around them.
void FrameEncoder::sendFrame(const CellBuffer& next, std::string& out) {
  if (!valid_ || next.width() != shown_.width() || next.height() != shown_.height()) {
    forgetTerminal();
    const Pen erase = erasePen(next, terminal_.pen, terminal_.pen_known);
    showErased(shown_, next, erase.bg);
    repaint(next, erase, shown_, out);
    return;
  }
  // Without bce an erase leaves the default background, which the picture
  // would then cover cell by cell: never cheaper than the changes.
  if (!settings_.caps.back_color_erase) {
    sendChanges(next, shown_, out);
    return;
  }
  const TerminalState before = terminal_;
  const Pen erase = erasePen(next, before.pen, before.pen_known);
  showErased(erased_, next, erase.bg);
  changes_.clear();
  tryChanges(next, erased_, changes_, row_starts_);
  if (changes_.size() <= kEraseScreen.size()) {  // no repaint is this short
    out.append(changes_);
    return;
  }
  const TerminalState after_changes = terminal_;
  terminal_ = before;
  repaint_.clear();
  repaint(next, erase, erased_, repaint_, changes_.size(), Changes{changes_, row_starts_});
  if (repaint_.size() < changes_.size()) {
    out.append(repaint_);
    return;
  }
  terminal_ = after_changes;
  out.append(changes_);
}

// After a resize the terminal may have moved the cursor; after anything
// else drew, the attributes may have changed too.
void FrameEncoder::forgetTerminal() {
  terminal_.cursor_x = kUnknown;
  terminal_.cursor_y = kUnknown;
  terminal_.wrap_pending = false;
  terminal_.pen_known = false;
}

// The pen to erase with: the most common background where an erase paints
// it, and the foreground that makes the SGRs from `from` to it and from it
// to the most common visible pen shortest (an erase shows no foreground).
FrameEncoder::Pen FrameEncoder::erasePen(const CellBuffer& next, Pen from, bool from_known) const {
  constexpr std::size_t kColors = kPaletteSize + 1;
  std::array<int, kColors> backgrounds{};
  std::array<int, kColors> visible_backgrounds{};
  std::array<int, 2 * kColors> visible_foregrounds{};  // bold ones in the upper half
  const auto count = [&](const Cell& cell, int cells) {
    const Pen pen = penOf(cell);
    backgrounds[pen.bg] += cells;
    if (cell.ch != kSpace) {
      visible_backgrounds[pen.bg] += cells;
      visible_foregrounds[pen.fg + (pen.bold ? kColors : 0)] += cells;
    }
  };
  for (int y = 0; y < next.height(); ++y) {
    if (next.filled(y)) {
      count(next.fillCell(), next.width());
      continue;
    }
    for (const Cell& cell : next.row(y)) {
      count(cell, 1);
    }
  }
  const auto most_common = [](const auto& counts) {
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  };
  const Attr bg =
      settings_.caps.back_color_erase ? static_cast<Attr>(most_common(backgrounds)) : kColorDefault;
  const int fg_index = most_common(visible_foregrounds);
  const bool bold = fg_index > kPaletteSize;
  const auto fg = static_cast<Attr>(bold ? fg_index - kPaletteSize - 1 : fg_index);
  const Pen visible{fg, static_cast<Attr>(most_common(visible_backgrounds)), bold};

  const Pen plain{kColorDefault, bg, false};
  const Pen ready{fg, bg, bold};
  const auto cost = [&](Pen pen) {
    return sgrCost(from, from_known, pen) + sgrCost(pen, true, visible);
  };
  return cost(ready) < cost(plain) ? ready : plain;
}

// Erases the screen with `erase`, which leaves it as `erased` shows, and
// paints only what differs from the erase. Stops once out is longer than
// `limit`, for a caller that then drops it.
void FrameEncoder::repaint(const CellBuffer& next, Pen erase, const CellBuffer& erased,
                           std::string& out, std::size_t limit, const Changes& changes) {
  setPen(erase, out);
  out.append(kEraseScreen);
  // The cursor stays where it was, but whether a wrap is still pending
  // differs between terminals.
  terminal_.wrap_pending = false;
  sendChanges(next, erased, out, limit, changes);
}

// Sends the rows of next that differ from old, the picture shown, and stops
// once out is longer than `limit`. Where `changes` are given, takes their
// bytes from the first row that it begins as they did and that they send alike.
void FrameEncoder::sendChanges(const CellBuffer& next, const CellBuffer& old, std::string& out,
                               std::size_t limit, const Changes& changes) {
  LaidOut laid_out;
  for (int y = 0; y < next.height() && out.size() <= limit; ++y) {
    if (!changes.rows.empty()) {
      const RowStart& start = changes.rows[static_cast<std::size_t>(y)];
      if (start.rest_alike && start.state == terminal_) {
        out.append(changes.bytes.substr(start.offset));
        terminal_ = changes.rows.back().state;
        return;
      }
    }
    if (sameRow(next, old, y)) {
      continue;
    }
    layOutRows(next, old, y, laid_out);
    encodeRow(old_glyphs_, new_glyphs_, y, out);
  }
}

// The changed cells, noting for each row where they began it and whether a
// repaint over `erased` would send it alike: where both skip it, or where
// both send the same cells of it.
void FrameEncoder::tryChanges(const CellBuffer& next, const CellBuffer& erased, std::string& out,
                              std::vector<RowStart>& rows) {
  const auto height = static_cast<std::size_t>(next.height());
  rows.resize(height + 1);
  const Glyph erased_glyph = blank(erased.fillCell().bg);
  LaidOut laid_out;
  for (int y = 0; y < next.height(); ++y) {
    RowStart& start = rows[static_cast<std::size_t>(y)];
    start = {out.size(), terminal_, false};
    if (sameRow(next, shown_, y)) {
      start.rest_alike = sameRow(next, erased, y);
      continue;
    }
    layOutRows(next, shown_, y, laid_out);
    start.rest_alike =
        std::equal(old_glyphs_.begin(), old_glyphs_.end(), new_glyphs_.begin(), new_glyphs_.end(),
                   [&](const Glyph& o, const Glyph& n) { return (o == n) == (erased_glyph == n); });
    encodeRow(old_glyphs_, new_glyphs_, y, out);
  }
  rows[height] = {out.size(), terminal_, true};
  for (std::size_t y = height; y-- > 0;) {
    rows[y].rest_alike = rows[y].rest_alike && rows[y + 1].rest_alike;
  }
}

// Lays out row y of old and of next into the scratch rows. The filled rows
// of a buffer are alike: each side's is laid out once.
void FrameEncoder::layOutRows(const CellBuffer& next, const CellBuffer& old, int y,
                              LaidOut& laid_out) {
  if (!old.filled(y) || !laid_out.old_filled) {
    layoutRow(old.row(y), old_glyphs_);
    laid_out.old_filled = old.filled(y);
  }
  if (!next.filled(y) || !laid_out.new_filled) {
    layoutRow(next.row(y), new_glyphs_);
    laid_out.new_filled = next.filled(y);
  }
}

void FrameEncoder::encodeRow(std::span<const Glyph> old_row, std::span<const Glyph> row, int y,
                             std::string& out) {
  const auto width = static_cast<int>(row.size());
  // Cells written again after a glyph whose width the terminal may see
  // otherwise, as it may have spilled into them: one after a narrow glyph
  // that it may draw wide, two after a mark that it may draw wide.
  int rewrite_cells = 0;
  for (int x = 0; x < width;) {
    const auto i = static_cast<std::size_t>(x);
    if (rewrite_cells == 0 && old_row[i] == row[i]) {
      ++x;
      continue;
    }
    const Glyph& glyph = row[i];
    if (glyph.kind == GlyphKind::kWide) {
      // A terminal that thinks it narrow leaves the right half as it was;
      // blank it first, and the glyph covers the blank where it is wide.
      moveTo(x + 1, y, row, out);
      setPen(glyph.pen, out);
      putGlyph(Glyph{kSpace, glyph.pen, GlyphKind::kNarrow}, x + 1, out);
    }
    moveTo(x, y, row, out);
    setPen(choosePen(glyph, i + 1 < row.size() ? &row[i + 1] : nullptr), out);
    putGlyph(glyph, x, out);
    const int columns = glyph.kind == GlyphKind::kWide ? 2 : 1;
    rewrite_cells = std::max(rewrite_cells - columns, 0);
    if (glyph.kind == GlyphKind::kNarrowUnsure) {
      rewrite_cells = std::max(rewrite_cells, 1);
    } else if (glyph.kind == GlyphKind::kZeroWidth) {
      rewrite_cells = 2;
    }
    x += columns;
  }
}

// A visible glyph needs its own pen. A blank takes the pen as it is where the
// background matches; otherwise the foreground that makes this SGR and the
// one for the glyph after it shortest.
FrameEncoder::Pen FrameEncoder::choosePen(const Glyph& glyph, const Glyph* following) const {
  if (glyph.kind != GlyphKind::kBlank) {
    return glyph.pen;
  }
  if (terminal_.pen_known && terminal_.pen.bg == glyph.pen.bg) {
    return terminal_.pen;
  }
  const bool visible_next = following != nullptr && following->kind != GlyphKind::kBlank;
  const auto cost = [&](Pen pen) {
    return sgrCost(terminal_.pen, terminal_.pen_known, pen) +
           (visible_next ? sgrCost(pen, true, following->pen) : 0);
  };
  Pen best = glyph.pen;  // the default foreground
  int best_cost = cost(best);
  const auto consider = [&](Attr fg, bool bold) {
    const Pen pen{fg, glyph.pen.bg, bold};
    if (const int c = cost(pen); c < best_cost) {
      best = pen;
      best_cost = c;
    }
  };
  if (terminal_.pen_known) {
    consider(terminal_.pen.fg, terminal_.pen.bold);
  }
  if (visible_next) {
    consider(following->pen.fg, following->pen.bold);
  }
  return best;
}

// Prints row[from, to) again, each glyph as the code point it shows.
void FrameEncoder::appendGlyphs(std::span<const Glyph> row, int from, int to, std::string& out) {
  for (int i = from; i < to; ++i) {
    appendUtf8(out, row[static_cast<std::size_t>(i)].ch);
  }
}

// Bytes that printing row[from, to) again would take, or more than budget
// when that is not possible or not cheaper: every cell must be narrow and
// look right with the current pen and line-drawing shift.
int FrameEncoder::rewriteCost(std::span<const Glyph> row, int from, int to, int budget) const {
  if (!terminal_.pen_known) {
    return budget + 1;
  }
  int cost = 0;
  for (int i = from; i < to && cost <= budget; ++i) {
    const Glyph& glyph = row[static_cast<std::size_t>(i)];
    if (!printsAsIs(glyph)) {
      return budget + 1;
    }
    cost += utf8Length(glyph.ch);
  }
  return cost;
}

FrameEncoder::VerticalMove FrameEncoder::chooseVertical(int y) const {
  if (terminal_.cursor_y == y) {
    return {Vertical::kNone, 0};
  }
  VerticalMove best{Vertical::kRow, csiCost(y + 1)};
  const auto consider = [&best](Vertical how, int cost) {
    if (cost < best.cost) {
      best = {how, cost};
    }
  };
  if (terminal_.cursor_y != kUnknown && y > terminal_.cursor_y) {
    // A line feed never starts on the bottom row here, so it cannot scroll;
    // with the tty's output processing off it keeps the column.
    consider(Vertical::kLineFeeds, y - terminal_.cursor_y);
    consider(Vertical::kDown, csiCost(y - terminal_.cursor_y));
  } else if (terminal_.cursor_y != kUnknown) {
    consider(Vertical::kUp, csiCost(terminal_.cursor_y - y));
  }
  return best;
}

FrameEncoder::HorizontalMove FrameEncoder::chooseHorizontal(int x, bool same_row,
                                                            std::span<const Glyph> row) const {
  HorizontalMove best{Horizontal::kColumn, csiCost(x + 1)};
  const auto consider = [&best](Horizontal how, int cost) {
    if (cost < best.cost) {
      best = {how, cost};
    }
  };
  if (x == 0) {
    consider(Horizontal::kReturn, 1);
  } else {
    consider(Horizontal::kReturnForward, 1 + csiCost(x));
  }
  if (terminal_.cursor_x == x) {
    consider(Horizontal::kNone, 0);
  } else if (terminal_.cursor_x != kUnknown && x > terminal_.cursor_x) {
    consider(Horizontal::kForward, csiCost(x - terminal_.cursor_x));
    if (same_row) {
      consider(Horizontal::kRewrite, rewriteCost(row, terminal_.cursor_x, x, best.cost - 1));
    }
  } else if (terminal_.cursor_x != kUnknown) {
    consider(Horizontal::kBack, csiCost(terminal_.cursor_x - x));
  }
  return best;
}

// Bytes that reaching (x, y) by printing on past the last column of the row
// above would take, or more than any move when that is not possible.
int FrameEncoder::wrapCost(int x, int y, std::span<const Glyph> row) const {
  constexpr int kImpossible = 1 << 20;
  if (!settings_.caps.auto_margins || !terminal_.wrap_pending || y != terminal_.cursor_y + 1) {
    return kImpossible;
  }
  // Only a glyph that takes a column in every terminal makes it wrap; at the
  // first column that is the glyph about to be put there.
  if (x == 0 &&
      (row.front().kind == GlyphKind::kNarrowUnsure || row.front().kind == GlyphKind::kWide)) {
    return kImpossible;
  }
  return rewriteCost(row, 0, x, kImpossible - 1);
}

// The cheapest of printing on past the last column, an absolute move, and a
// vertical move with a horizontal one.
void FrameEncoder::moveTo(int x, int y, std::span<const Glyph> row, std::string& out) {
  if (x == terminal_.cursor_x && y == terminal_.cursor_y) {
    return;
  }
  if (y == terminal_.cursor_y && terminal_.cursor_x == kUnknown &&
      shown_.width() <= kNarrowScreen) {
    stepOffTheRow(out);
  }
  const VerticalMove vertical = chooseVertical(y);
  const HorizontalMove horizontal = chooseHorizontal(x, vertical.how == Vertical::kNone, row);
  const int relative = vertical.cost + horizontal.cost;
  const int wrap = wrapCost(x, y, row);
  const int cup = cupCost(y + 1, x + 1);
  if (wrap < relative && wrap < cup) {
    appendGlyphs(row, 0, x, out);
  } else if (cup <= relative) {
    appendCup(out, y + 1, x + 1);
  } else {
    if (horizontal.how == Horizontal::kReturn || horizontal.how == Horizontal::kReturnForward) {
      out.push_back(kCarriageReturn);
    }
    appendVertical(vertical.how, y, out);
    appendHorizontal(horizontal.how, x, row, out);
  }
  terminal_.cursor_x = x;
  terminal_.cursor_y = y;
  terminal_.wrap_pending = false;
}

// Where the cursor is not known, a glyph may have reached the last column,
// and the terminal may wait to wrap. Some terminals (libvterm's) keep the
// cursor at the start of that glyph and keep waiting through a carriage
// return that does not move it; the glyph printed next would wrap, on the
// bottom row with a scroll. On a screen of one or two columns that glyph may
// start in the first column: a row away and back ends the wait. A screen of
// one row has no row to step to; a move home ends the wait there.
void FrameEncoder::stepOffTheRow(std::string& out) {
  if (shown_.height() == 1) {
    appendCup(out, 1, 1);
    terminal_.cursor_x = 0;
  } else if (terminal_.cursor_y + 1 < shown_.height()) {
    out.push_back(kLineFeed);
    appendCsi(out, 1, kCursorUp);
  } else {
    appendCsi(out, 1, kCursorUp);
    out.push_back(kLineFeed);
  }
  terminal_.wrap_pending = false;
}

void FrameEncoder::appendVertical(Vertical how, int y, std::string& out) const {
  switch (how) {
    case Vertical::kNone:
      break;
    case Vertical::kLineFeeds:
      out.append(static_cast<std::size_t>(y - terminal_.cursor_y), kLineFeed);
      break;
    case Vertical::kDown:
      appendCsi(out, y - terminal_.cursor_y, kCursorDown);
      break;
    case Vertical::kUp:
      appendCsi(out, terminal_.cursor_y - y, kCursorUp);
      break;
    case Vertical::kRow:
      appendCsi(out, y + 1, kCursorRow);
      break;
  }
}

void FrameEncoder::appendHorizontal(Horizontal how, int x, std::span<const Glyph> row,
                                    std::string& out) const {
  switch (how) {
    case Horizontal::kNone:
    case Horizontal::kReturn:
      break;
    case Horizontal::kReturnForward:
      appendCsi(out, x, kCursorForward);
      break;
    case Horizontal::kForward:
      appendCsi(out, x - terminal_.cursor_x, kCursorForward);
      break;
    case Horizontal::kBack:
      appendCsi(out, terminal_.cursor_x - x, kCursorBack);
      break;
    case Horizontal::kColumn:
      appendCsi(out, x + 1, kCursorColumn);
      break;
    case Horizontal::kRewrite:
      appendGlyphs(row, terminal_.cursor_x, x, out);
      break;
  }
}

// One SGR per change: either the differences from the current attributes or
// a reset followed by everything that is not the default, whichever is shorter.
void FrameEncoder::sgrParams(Pen from, bool from_known, Pen to, SgrParams& out) {
  SgrParams& reset = out;
  reset.clear();
  appendNumber(reset, kSgrReset);
  if (to.bold) {
    reset.push_back(';');
    appendNumber(reset, kSgrBold);
  }
  if (to.fg != kColorDefault) {
    reset.push_back(';');
    reset.append(kFgParams[to.fg].view());
  }
  if (to.bg != kColorDefault) {
    reset.push_back(';');
    reset.append(kBgParams[to.bg].view());
  }
  if (reset.size() == 1) {
    reset.clear();  // a bare reset needs no parameter
  }
  if (!from_known) {
    return;
  }

  SgrParams delta;
  const auto separate = [&delta] {
    if (!delta.empty()) {
      delta.push_back(';');
    }
  };
  if (to.bold != from.bold) {
    appendNumber(delta, to.bold ? kSgrBold : kSgrNormalIntensity);
  }
  if (to.fg != from.fg) {
    separate();
    delta.append(kFgParams[to.fg].view());
  }
  if (to.bg != from.bg) {
    separate();
    delta.append(kBgParams[to.bg].view());
  }
  if (delta.size() <= reset.size()) {
    out = delta;
  }
}

// Bytes of the SGR that setPen sends.
int FrameEncoder::sgrCost(Pen from, bool from_known, Pen to) {
  if (from_known && from == to) {
    return 0;
  }
  SgrParams params;
  sgrParams(from, from_known, to, params);
  return static_cast<int>(kCsi.size() + params.size() + 1);
}

void FrameEncoder::setPen(Pen pen, std::string& out) {
  if (terminal_.pen_known && pen == terminal_.pen) {
    return;
  }
  SgrParams params;
  sgrParams(terminal_.pen, terminal_.pen_known, pen, params);
  out.append(kCsi);
  out.append(params.view());
  out.push_back(kSgrFinal);
  terminal_.pen = pen;
  terminal_.pen_known = true;
}

void FrameEncoder::setLineDrawing(bool on, std::string& out) {
  const Shift wanted = on ? Shift::kOn : Shift::kOff;
  if (terminal_.shift == wanted) {
    return;
  }
  out.append(on ? settings_.glyphs.line_drawing_on : settings_.glyphs.line_drawing_off);
  terminal_.shift = wanted;
}

// Needs no SGR and no shift of the line-drawing set, given a known pen. A
// space is a blank in either set.
bool FrameEncoder::printsAsIs(const Glyph& glyph) const {
  switch (glyph.kind) {
    case GlyphKind::kBlank:
      return glyph.pen.bg == terminal_.pen.bg;
    case GlyphKind::kNarrow:
      return glyph.pen == terminal_.pen && terminal_.shift == Shift::kOff;
    case GlyphKind::kLineDrawing:
      return glyph.pen == terminal_.pen && terminal_.shift == Shift::kOn;
    default:
      return false;
  }
}

void FrameEncoder::putGlyph(const Glyph& glyph, int x, std::string& out) {
  const int last_column = shown_.width() - 1;
  if (glyph.kind == GlyphKind::kLineDrawing) {
    setLineDrawing(true, out);
  } else if (glyph.kind != GlyphKind::kBlank) {
    setLineDrawing(false, out);
  }
  switch (glyph.kind) {
    case GlyphKind::kNarrow:
    case GlyphKind::kBlank:
    case GlyphKind::kLineDrawing:
      appendUtf8(out, glyph.ch);
      // After the last column the terminal waits to wrap; where the cursor
      // then is differs between terminals, but the next glyph printed goes
      // to the start of the next row where margins are automatic.
      terminal_.cursor_x = x == last_column ? kUnknown : x + 1;
      terminal_.wrap_pending = x == last_column;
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
  terminal_.cursor_x = kUnknown;
  terminal_.wrap_pending = false;
}

}  // namespace term
