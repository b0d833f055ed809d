// The fewest bytes known to show the main screen's picture on a terminal
// type, from its terminfo entry; the floor the measured programs are put
// against.
#pragma once

#include <string>

namespace ptymeasure {

// What the minimal stream needs of a terminal type.
struct TerminalStrings {
  std::string enter;    // alternate screen, cursor hidden, keypad mode
  std::string leave;    // the reverse, and the attributes reset
  std::string colours;  // white on black, in one SGR where possible
  std::string clear;    // the whole screen, cursor home
  std::string cup;      // cursor address, a parameterised capability
  std::string cuf;      // cursor forward by n, parameterised
  bool bce = false;     // an erase fills with the current background
};

// Reads the terminfo entry of term; throws std::runtime_error if there is none.
TerminalStrings LoadTerminal(const std::string& term);

// From an unknown screen: enter, colours, then on a bce terminal a clear and
// the glyphs with the cheapest move across each gap (spaces, cursor forward,
// line feeds or an address); without bce, every cell written once from the
// home position, the auto-margin taking each line to the next. Assumes
// output post-processing is off, as in raw mode.
std::string MinimalFirstFrame(const TerminalStrings& t, int width, int height);

// The whole picture again at a new size, the modes and colours already set.
std::string MinimalRepaint(const TerminalStrings& t, int width, int height);

}  // namespace ptymeasure
