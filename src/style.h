#pragma once

#include "term/attr.h"

namespace vornsim {

// The colours every screen draws with. Passed by value; nobody changes one.
struct Style {
  term::Attr default_bg = 0;
  term::Attr default_fg = 0;
  term::Attr title_bg = 0;
  term::Attr title_fg = 0;
  term::Attr cursor_bg = 0;  // no screen draws a cursor yet
  term::Attr cursor_fg = 0;

  friend bool operator==(const Style&, const Style&) = default;
};

// The one built-in style: white on black, titles bold.
Style defaultStyle();

}  // namespace vornsim
