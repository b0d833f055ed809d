#pragma once

#include <cstdint>
#include <span>
#include <string>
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
  OutputMode outputMode() const { return mode_; }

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
  struct Trial;     // one way to show a picture: its bytes and the encoder after them

  static constexpr int kUnknown = -1;
  static constexpr std::size_t kNoLimit = std::string::npos;

  Pen penOf(const Cell& cell) const;
  void layoutRow(std::span<const Cell> row, std::vector<Glyph>& glyphs) const;
  Pen erasePen(const CellBuffer& next, Pen from, bool from_known) const;
  void sendFrame(const CellBuffer& next, std::string& out);
  Trial tryChanges(const CellBuffer& next) const;
  Trial tryRepaint(const CellBuffer& next, std::size_t limit) const;
  void forgetTerminal();
  void repaint(const CellBuffer& next, std::string& out, std::size_t limit = kNoLimit);
  void sendChanges(const CellBuffer& next, const CellBuffer& old, std::string& out,
                   std::size_t limit = kNoLimit);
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

  OutputCaps caps_;
  OutputMode mode_;
  GlyphOutput glyphs_;
  bool uses_line_drawing_;
  CellBuffer shown_;
  bool valid_ = false;

  // The terminal's cursor and attributes as far as they are known.
  int cursor_x_ = kUnknown;
  int cursor_y_ = kUnknown;
  // Past the last column of row cursor_y_: the next glyph printed wraps.
  bool wrap_pending_ = false;
  Pen pen_;
  bool pen_known_ = false;
  // Whether the line-drawing set is on, like the pen; unknown after an
  // invalidate, as something else may have drawn.
  enum class Shift : std::uint8_t { kUnknown, kOff, kOn };
  Shift shift_ = Shift::kUnknown;

  // Scratch rows, kept to avoid an allocation per frame.
  std::vector<Glyph> old_glyphs_;
  std::vector<Glyph> new_glyphs_;
};

}  // namespace term
