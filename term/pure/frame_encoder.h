#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/shown_glyph.h"

namespace term {

// What the output side may rely on about the terminal.
struct OutputCaps {
  bool back_color_erase = false;    // an erase paints the current background
  bool synchronized_output = true;  // bracket frames with DEC mode 2026
  // A glyph printed after one in the last column lands at the start of the
  // next row (am). Writing the bottom-right cell never scrolls either way:
  // nothing is printed after it.
  bool auto_margins = false;
};

// How glyphs reach the terminal: in the locale's charset, and in an 8-bit
// one through the terminal's line-drawing set where it has one.
struct GlyphOutput {
  Charset charset = Charset::kUtf8;
  LineDrawingSet line_drawing;
  std::string line_drawing_on;
  std::string line_drawing_off;
};

// Turns a new picture into the bytes that change what the terminal shows into
// it, keeping a model of the terminal's cells, cursor, attributes and
// line-drawing shift. Each cell is shown as term::shownGlyph says. Pure: it
// writes to a string, never to a terminal.
class FrameEncoder {
 public:
  explicit FrameEncoder(OutputCaps caps = {}, OutputMode mode = OutputMode::k256,
                        GlyphOutput glyphs = {});

  void setOutputMode(OutputMode mode);

  // Appends to out the bytes that make the terminal show `next`. Appends
  // nothing when the picture is unchanged. Where an erase paints the
  // background, sends the cheaper of the changed cells and an erase followed
  // by the picture; otherwise the changed cells. A size different from the
  // shown picture's repaints everything.
  void encode(const CellBuffer& next, std::string& out);

  // Forgets what the terminal shows: the next encode erases the screen and
  // paints the picture on it (after a resume, or when something else may
  // have drawn).
  void invalidate();

  // The picture the terminal shows after the last encode.
  const CellBuffer& shown() const { return shown_; }

 private:
  // Colours as the terminal sees them: 0 the default, n palette entry n - 1.
  struct Pen {
    Attr fg = kColorDefault;
    Attr bg = kColorDefault;
    bool bold = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  enum class GlyphKind : std::uint8_t {
    kNarrow,        // one column on every terminal
    kBlank,         // a space: shows its background only, any foreground will do
    kNarrowUnsure,  // one column by our table; terminals may disagree
    kWide,          // two columns: this cell and the next
    kZeroWidth,     // sent after a space so that it takes one column
    kContinuation,  // right half of the wide glyph to the left
    kLineDrawing,   // one column; ch is the byte sent with the line-drawing set on
  };

  // What one cell looks like on the terminal. A blank's pen holds only its
  // background, so blanks that look the same compare equal.
  struct Glyph {
    char32_t ch = kSpace;
    Pen pen;
    GlyphKind kind = GlyphKind::kNarrow;
    friend bool operator==(const Glyph&, const Glyph&) = default;
  };

  enum class Vertical : std::uint8_t { kNone, kLineFeeds, kDown, kUp, kRow };
  enum class Horizontal : std::uint8_t {
    kNone,
    kReturn,
    kReturnForward,
    kForward,
    kBack,
    kColumn,
    kRewrite,  // print the cells up to the target again
  };
  struct VerticalMove {
    Vertical how;
    int cost;
  };
  struct HorizontalMove {
    Horizontal how;
    int cost;
  };

  class SgrParams;  // an SGR's parameters, built without allocating

  static constexpr int kUnknown = -1;
  static constexpr std::size_t kNoLimit = std::string::npos;

  // What the encoder is told about the terminal and its charset.
  struct Settings {
    OutputCaps caps;
    OutputMode mode;
    GlyphOutput glyphs;
    bool uses_line_drawing;  // an 8-bit charset with a line-drawing set to switch to
  };

  // The terminal's cursor, attributes and line-drawing shift as far as they
  // are known. Two ways of sending one picture end at the same cells, so
  // this is all that differs between them.
  struct TerminalState {
    int cursor_x = kUnknown;
    int cursor_y = kUnknown;
    // Past the last column of row cursor_y: the next glyph printed wraps.
    bool wrap_pending = false;
    Pen pen;
    bool pen_known = false;
    // Whether the line-drawing set is on, like the pen; unknown after an
    // invalidate, as something else may have drawn.
    enum class Shift : std::uint8_t { kUnknown, kOff, kOn } shift = Shift::kUnknown;
    friend bool operator==(const TerminalState&, const TerminalState&) = default;
  };
  using Shift = TerminalState::Shift;

  // Where the changed cells stood as they began a row, and whether the
  // repaint sends that row and every one below it as they do: a repaint
  // that reaches the row in the same state ends in the same bytes.
  struct RowStart {
    std::size_t offset = 0;
    TerminalState state;
    bool rest_alike = false;
  };

  // The changed cells, for a repaint to take its bytes from once it joins them.
  struct Changes {
    std::string_view bytes;
    std::span<const RowStart> rows;  // one a row, and one for the end
  };

  Pen penOf(const Cell& cell) const;
  void layoutRow(std::span<const Cell> row, std::vector<Glyph>& glyphs) const;
  Pen erasePen(const CellBuffer& next, Pen from, bool from_known) const;
  void sendFrame(const CellBuffer& next, std::string& out);
  void forgetTerminal();
  void repaint(const CellBuffer& next, Pen erase, const CellBuffer& erased, std::string& out,
               std::size_t limit = kNoLimit, const Changes& changes = {});
  void sendChanges(const CellBuffer& next, const CellBuffer& old, std::string& out,
                   std::size_t limit = kNoLimit, const Changes& changes = {});
  void tryChanges(const CellBuffer& next, const CellBuffer& erased, std::string& out,
                  std::vector<RowStart>& rows);
  // Which filled rows the scratch rows hold, so that each is laid out once.
  struct LaidOut {
    bool old_filled = false;
    bool new_filled = false;
  };
  void layOutRows(const CellBuffer& next, const CellBuffer& old, int y, LaidOut& laid_out);
  static Glyph blank(Attr bg);
  void encodeRow(std::span<const Glyph> old_row, std::span<const Glyph> row, int y,
                 std::string& out);
  Pen choosePen(const Glyph& glyph, const Glyph* following) const;
  static void sgrParams(Pen from, bool from_known, Pen to, SgrParams& out);
  static int sgrCost(Pen from, bool from_known, Pen to);

  void moveTo(int x, int y, std::span<const Glyph> row, std::string& out);
  VerticalMove chooseVertical(int y) const;
  HorizontalMove chooseHorizontal(int x, bool same_row, std::span<const Glyph> row) const;
  int wrapCost(int x, int y, std::span<const Glyph> row) const;
  int rewriteCost(std::span<const Glyph> row, int from, int to, int budget) const;
  static void appendGlyphs(std::span<const Glyph> row, int from, int to, std::string& out);
  void stepOffTheRow(std::string& out);
  void appendVertical(Vertical how, int y, std::string& out) const;
  void appendHorizontal(Horizontal how, int x, std::span<const Glyph> row, std::string& out) const;

  void setPen(Pen pen, std::string& out);
  void setLineDrawing(bool on, std::string& out);
  bool printsAsIs(const Glyph& glyph) const;
  void putGlyph(const Glyph& glyph, int x, std::string& out);

  Settings settings_;

  // The record of the screen: the picture last sent, while valid_. It has
  // the terminal's size while a frame is encoded.
  CellBuffer shown_;
  bool valid_ = false;

  TerminalState terminal_;

  // Scratch, kept so that a frame of the size before allocates nothing.
  std::string changes_;
  std::string repaint_;
  std::vector<RowStart> row_starts_;
  CellBuffer erased_;
  std::vector<Glyph> old_glyphs_;
  std::vector<Glyph> new_glyphs_;
};

}  // namespace term
