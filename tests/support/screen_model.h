#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/pure/char_width.h"
#include "tests/support/vterm_terminal.h"

namespace testsupport {

// A small, strict terminal that replays the bytes an encoder sends, for what
// an emulator cannot check: anything beyond the sequences the encoder may
// send is recorded as a problem, so a test sees an encoder that sends junk,
// and so is a horizontal relative move while a wrap is pending, where
// terminals disagree. Its width table can be swapped for one that stands for
// a terminal that disagrees with the layer's. It knows UTF-8 text, autowrap
// with the pending-wrap state at the last column, CUP, CHA, VPA,
// CUU/CUD/CUF/CUB, CR, LF (scrolling at the bottom), ED 2 and the SGR subset
// the encoder uses; DEC private modes, ESC =, ESC >, CAN and the line-drawing
// switches (SO, SI, ESC ( 0, ESC ( B, ESC ) 0) are accepted and ignored. The
// picture itself is checked on libvterm (vterm_terminal.h).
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
  int scrolls() const { return scrolls_; }

  // What was not understood, one text per problem; plus any sequence left
  // unfinished by the bytes fed so far.
  std::vector<std::string> problems() const;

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

  enum class State { kGround, kEscape, kDesignate, kCsi };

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

}  // namespace testsupport
