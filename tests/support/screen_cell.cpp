/*
 * Turns screen cells into text for failure messages and compares them by what a viewer would see.
 */
#include "tests/support/screen_cell.h"

#include <cstdio>

namespace testsupport {

std::string hexCodePoint(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

std::string describe(const ScreenCell& cell) {
  std::string text = hexCodePoint(cell.ch);
  if (cell.mark != 0) {
    text += "+" + hexCodePoint(cell.mark);
  }
  text += " fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg);
  if (cell.continuation) {
    text += " (right half)";
  }
  return text;
}

bool looksTheSame(const ScreenCell& a, const ScreenCell& b) {
  const auto blank = [](const ScreenCell& c) {
    return c.ch == U' ' && c.mark == 0 && !c.continuation;
  };
  // Spaces with foregrounds 2 and 5 on background 0 match. A mark over a space is visible, so that
  // cell is compared in full.
  if (blank(a) && blank(b)) {
    return a.bg == b.bg;
  }
  return a == b;
}

}  // namespace testsupport
