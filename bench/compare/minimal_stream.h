// The fewest bytes known to show vornsim's pictures on a terminal type, from
// its terminfo entry; the floor the measured programs are put against.
#pragma once

#include <string>

#include "bench/compare/main_picture.h"

namespace ptymeasure {

// What the minimal stream needs of a terminal type.
struct TerminalStrings {
  std::string enter;    // alternate screen, cursor hidden, keypad mode
  std::string leave;    // the reverse, and the attributes reset
  std::string colours;  // white on black, in one SGR where possible
  std::string bold_on;  // bold; ECMA-48's normal intensity ends it
  std::string clear;    // the whole screen, cursor home
  std::string cup;      // cursor address, a parameterised capability
  std::string cuf;      // cursor forward by n, parameterised
  std::string f1_key;   // what the F1 key sends in keypad mode
  bool bce = false;     // an erase fills with the current background
};

// Reads the terminfo entry of term; throws std::runtime_error if there is none.
TerminalStrings LoadTerminal(const std::string& term);

// A terminal fed the minimal stream: it knows what is shown, where the
// cursor is and whether the pen is bold, so each stream starts from there.
// Output post-processing is assumed off, as in raw mode.
class MinimalScreen {
 public:
  explicit MinimalScreen(TerminalStrings t) : t_(std::move(t)) {}

  // From an unknown screen: enter, colours, then the whole picture.
  std::string firstFrame(Picture picture);
  // Nothing if the picture is the one shown; at a new size the whole picture
  // again; otherwise the cheaper of the changed cells alone and the whole
  // picture.
  //
  // The whole picture is, on a bce terminal, a clear and the glyphs with the
  // cheapest move across each gap (spaces, cursor forward, line feeds or an
  // address); without bce, every cell written once from the home position,
  // the auto-margin taking each line to the next.
  std::string show(Picture picture);

 private:
  struct Pen {
    int x = 0;
    int y = 0;
    bool placed = false;     // the cursor's place is known
    bool at_margin = false;  // past the last column: the next glyph wraps to the next row
    bool bold = false;
  };

  // The stream that takes the screen from `before` (nullptr: blank after a
  // clear, or unknown when every cell is written) to `after`, and the pen it
  // leaves.
  std::string paint(const Picture* before, const Picture& after, bool every_cell, Pen& pen) const;
  std::string repaint(const Picture& after, Pen& pen) const;
  std::string moveTo(const Picture& after, const Pen& pen, int x, int y) const;
  std::string across(const Picture& after, const Pen& pen, int y, int from, int to) const;

  TerminalStrings t_;
  Picture shown_;
  Pen pen_;
};

// The main screen's first frame and its repaint at a new size.
std::string MinimalFirstFrame(const TerminalStrings& t, int width, int height);
std::string MinimalRepaint(const TerminalStrings& t, int width, int height);

}  // namespace ptymeasure
