#pragma once

#include <string>
#include <vector>

#include "term/pure/input_decoder.h"
#include "term/shown_glyph.h"

namespace term {

// What the layer needs to know about the terminal it drives.
struct Capabilities {
  // Names differ from terminfo's long names, which its header makes macros.
  std::string enter_alternate;
  std::string leave_alternate;
  std::string hide_cursor;
  std::string show_cursor;
  std::string keypad_on;  // keypad transmit mode
  std::string keypad_off;
  std::string reset_attributes;
  bool erase_uses_background = false;
  bool auto_margins = false;  // printing past the last column goes on in the next row
  // The line-drawing set, for output in an 8-bit charset: on and off around
  // its glyphs (smacs, rmacs), enable once before it is used (enacs), and
  // the glyphs it draws (acsc). All empty when the entry has none that the
  // layer can use.
  std::string line_drawing_on;
  std::string line_drawing_off;
  std::string line_drawing_enable;
  std::string line_drawing_map;
  std::vector<KeyString> keys;
};

// For a terminal type without a terminfo entry: ECMA-48 with xterm's modes.
Capabilities builtinCapabilities();

// Reads the terminfo entry of term_name (null or empty: none) for the
// terminal on fd; without an entry, the built-in set. Never prints and never
// exits. Throws std::runtime_error for a type that cannot address the cursor
// or does not address it the ECMA-48 way, which the layer's output assumes.
Capabilities loadCapabilities(const char* term_name, int fd);

// The capabilities as output in charset uses them: UTF-8 draws every glyph
// itself and leaves the line-drawing set alone, so its fields are emptied
// and nothing switches, enables or disables it.
Capabilities forCharset(Capabilities caps, Charset charset);

// Removes terminfo padding ("$<5>", "$<2*/>"): only a slow terminal needs
// it, and the layer writes bytes directly instead of through tputs.
std::string withoutPadding(std::string s);

}  // namespace term
