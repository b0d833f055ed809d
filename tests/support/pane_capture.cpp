/*
 * Turns the text of a captured tmux pane, glyphs mixed with escape sequences, into a grid of
 * cells. parsePaneCapture goes through the bytes once: a newline starts the next row, an ESC goes
 * to escape(), and other bytes are decoded as UTF-8 and stored in the colours of the moment. Those
 * colours live in one Pen, which applySgr changes in place, so the order of the bytes decides how
 * each cell looks. Sequences other than SGR are skipped and change neither pen nor grid.
 */
#include "tests/support/pane_capture.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "term/attr.h"
#include "term/pure/char_width.h"
#include "term/utf8.h"

namespace testsupport {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// SGR parameters tmux writes when it captures with escapes.
constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrNormalIntensity = 22;
constexpr int kSgrFgFirst = 30;
constexpr int kSgrFgLast = 37;
constexpr int kSgrFgExtended = 38;
constexpr int kSgrFgDefault = 39;
constexpr int kSgrBgFirst = 40;
constexpr int kSgrBgLast = 47;
constexpr int kSgrBgExtended = 48;
constexpr int kSgrBgDefault = 49;
constexpr int kSgrFgBrightFirst = 90;
constexpr int kSgrFgBrightLast = 97;
constexpr int kSgrBgBrightFirst = 100;
constexpr int kSgrBgBrightLast = 107;
// Follows 38 or 48 and says how the colour is given: 5 by one palette entry, 2 by three
// components.
constexpr int kExtendedPalette = 5;
constexpr int kExtendedDirect = 2;
constexpr int kDirectComponents = 3;
constexpr int kBrightOffset = 8;

struct Pen {
  term::Attr fg = term::kColorDefault;
  term::Attr bg = term::kColorDefault;
  bool bold = false;
};

// The + 1 leaves 0 free for the default colour: SGR 31 is entry 1 and gives 2, SGR 91 is entry 91
// - 90 + 8 = 9 and gives 10.
term::Attr paletteAttr(int entry) {
  return static_cast<term::Attr>(entry + 1);
}

// Reads an extended colour (after 38 or 48); returns the index past it.
std::size_t extendedColor(const std::vector<int>& p, std::size_t i, term::Attr& out) {
  if (i + 1 < p.size() && p[i] == kExtendedPalette) {
    out = paletteAttr(p[i + 1]);
    return i + 2;
  }
  if (i < p.size() && p[i] == kExtendedDirect) {
    out = term::kColorMask;
    return i + 1 + kDirectComponents;
  }
  return i + 1;
}

void applySgr(const std::vector<int>& p, Pen& pen) {
  if (p.empty()) {
    pen = Pen{};
    return;
  }
  for (std::size_t i = 0; i < p.size();) {
    // i is already past v, so extendedColor starts at the 5 or 2 and says where to go on.
    // Otherwise the last number of 38;5;1 would be read as bold.
    const int v = p[i++];
    if (v == kSgrReset) {
      pen = Pen{};
    } else if (v == kSgrBold) {
      pen.bold = true;
    } else if (v == kSgrNormalIntensity) {
      pen.bold = false;
    } else if (v >= kSgrFgFirst && v <= kSgrFgLast) {
      pen.fg = paletteAttr(v - kSgrFgFirst);
    } else if (v >= kSgrFgBrightFirst && v <= kSgrFgBrightLast) {
      pen.fg = paletteAttr(v - kSgrFgBrightFirst + kBrightOffset);
    } else if (v == kSgrFgDefault) {
      pen.fg = term::kColorDefault;
    } else if (v >= kSgrBgFirst && v <= kSgrBgLast) {
      pen.bg = paletteAttr(v - kSgrBgFirst);
    } else if (v >= kSgrBgBrightFirst && v <= kSgrBgBrightLast) {
      pen.bg = paletteAttr(v - kSgrBgBrightFirst + kBrightOffset);
    } else if (v == kSgrBgDefault) {
      pen.bg = term::kColorDefault;
    } else if (v == kSgrFgExtended) {
      i = extendedColor(p, i, pen.fg);
    } else if (v == kSgrBgExtended) {
      i = extendedColor(p, i, pen.bg);
    }
  }
}

// A missing number counts as 0, as from_chars leaves v alone when it finds no digits: "" gives
// {0}, so ESC[m resets the pen just as ESC[0m does.
std::vector<int> parameters(std::string_view s) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find_first_of(";:", start);
    if (end == std::string_view::npos) {
      end = s.size();
    }
    int v = 0;
    std::from_chars(s.data() + start, s.data() + end, v);
    out.push_back(v);
    start = end + 1;
  }
  return out;
}

// Skips an escape sequence starting at s[i] == ESC, applying it when it is an
// SGR. Returns the index past it.
std::size_t escape(std::string_view s, std::size_t i, Pen& pen) {
  if (i + 1 >= s.size()) {
    return s.size();
  }
  const char kind = s[i + 1];
  if (kind == '[') {
    std::size_t j = i + 2;
    // A CSI sequence runs to its first byte from 0x40 to 0x7E; only the final byte m changes the
    // pen.
    while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7E)) {
      ++j;
    }
    if (j < s.size() && s[j] == 'm') {
      applySgr(parameters(s.substr(i + 2, j - i - 2)), pen);
    }
    // One past size() when the sequence is cut off, which ends the caller's loop.
    return j + 1;
  }
  if (kind == ']') {
    for (std::size_t j = i + 2; j < s.size(); ++j) {
      if (s[j] == kBel) {
        return j + 1;
      }
      if (s[j] == kEsc && j + 1 < s.size() && s[j + 1] == '\\') {
        return j + 2;
      }
    }
    return s.size();
  }
  return i + 2;
}

}  // namespace

term::CellBuffer parsePaneCapture(std::string_view captured, int width, int height) {
  term::CellBuffer grid(width, height);
  Pen pen;  // tmux carries the pen over from one line to the next
  int y = 0;
  int x = 0;
  std::size_t i = 0;
  while (i < captured.size() && y < height) {
    const char c = captured[i];
    if (c == '\n') {
      ++y;
      x = 0;
      ++i;
      continue;
    }
    if (c == kEsc) {
      i = escape(captured, i, pen);
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(captured.data() + i);
    const term::Utf8Decoded d = term::decodeUtf8(bytes, captured.size() - i);
    i += d.length;
    const int columns = term::displayWidth(d.cp);
    // Code points without width, such as combining marks, are dropped, so the cell before keeps
    // its base character alone.
    if (columns == 0) {
      continue;
    }
    const auto fg = static_cast<term::Attr>(pen.fg | (pen.bold ? term::kAttrBold : 0));
    grid.setCell(x, y, d.cp, fg, pen.bg);
    if (columns == 2) {
      grid.setCell(x + 1, y, 0, fg, pen.bg);
    }
    x += columns;
  }
  return grid;
}

}  // namespace testsupport
