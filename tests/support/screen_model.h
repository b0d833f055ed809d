#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/char_width.h"

namespace testsupport {

// One cell of the modelled screen, in the encoder's colour terms: palette
// entry + 1, 0 the default; bold is kAttrBold on fg.
struct ScreenCell {
  char32_t ch = U' ';
  char32_t mark = 0;  // a zero-width code point drawn over ch, 0 for none
  term::Attr fg = term::kColorDefault;
  term::Attr bg = term::kColorDefault;
  bool continuation = false;  // right half of the wide glyph to the left

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// A small terminal that replays the bytes an encoder sends: UTF-8 text with
// widths from term::displayWidth, autowrap with the pending-wrap state at the
// last column, CUP, CHA, VPA, CUU/CUD/CUF/CUB, CR, LF (scrolling at the
// bottom), ED 2, the SGR subset the encoder uses; DEC private modes, ESC =,
// ESC > and CAN are accepted and ignored. Anything else is recorded as a
// problem, so a test sees an encoder that sends junk. So is a horizontal
// relative move while a wrap is pending, where terminals disagree.
class ScreenModel {
 public:
  // How many columns the modelled terminal gives a code point; another table
  // than the layer's stands for a terminal that disagrees with it.
  using WidthTable = std::function<int(char32_t)>;

  ScreenModel(int width, int height, bool back_color_erase = true,
              WidthTable widths = term::displayWidth);

  // Bytes may arrive split anywhere.
  void feed(std::string_view bytes);

  // A new size; the screen becomes blank, as the encoder repaints anyway.
  void resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  const ScreenCell& at(int x, int y) const;
  int cursorX() const { return cursor_x_; }
  int cursorY() const { return cursor_y_; }
  bool wrapPending() const { return wrap_pending_; }
  int scrolls() const { return scrolls_; }

  // What was not understood, one text per problem; plus any sequence left
  // unfinished by the bytes fed so far.
  std::vector<std::string> problems() const;

  // Row y as UTF-8 (marks after their cell, continuation halves skipped).
  std::string rowText(int y) const;

 private:
  void handleByte(unsigned char byte);
  void handleCodePoint(char32_t cp);
  void handleCsi();
  void handleSgr(const std::vector<int>& params);
  void print(char32_t cp, int columns);
  void lineFeed();
  void breakWideGlyphAt(int x);
  ScreenCell& cell(int x, int y);
  ScreenCell blankCell() const;
  void problem(std::string text);

  enum class State { kGround, kEscape, kCsi };

  int width_;
  int height_;
  bool back_color_erase_;
  WidthTable widths_;
  std::vector<ScreenCell> cells_;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  bool wrap_pending_ = false;
  term::Attr fg_ = term::kColorDefault;
  term::Attr bg_ = term::kColorDefault;
  int scrolls_ = 0;

  State state_ = State::kGround;
  std::string sequence_;  // the escape or CSI sequence being read
  std::string utf8_;      // an unfinished UTF-8 sequence
  std::vector<std::string> problems_;
};

// How a terminal that agrees with term::displayWidth shows `cells` when every
// cell is sent as the encoder does: unprintable code points, and in the last
// column any of unsure width, as U+FFFD; a wide one covering the next cell; a
// zero-width one over a space; colours mapped as `mode` maps them. Row-major.
std::vector<ScreenCell> expectedScreen(const term::CellBuffer& cells, term::OutputMode mode);

// Whether two cells look the same on a screen.
bool looksTheSame(const ScreenCell& a, const ScreenCell& b);

// Empty when the model shows `expected`; otherwise the first differences.
std::string screenDifferences(const ScreenModel& model, const std::vector<ScreenCell>& expected);

}  // namespace testsupport
