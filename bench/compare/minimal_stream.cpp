#include "bench/compare/minimal_stream.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ptymeasure {
namespace {

constexpr short kWhite = 7;
constexpr short kBlack = 0;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
// terminfo has no capability that ends bold alone; ECMA-48's SGR 22 does.
constexpr const char* kNormalIntensity = "\x1b[22m";
constexpr const char* kBoldFallback = "\x1b[1m";

std::string capability(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the C interface takes char*
  const char* value = tigetstr(const_cast<char*>(name));
  // -1 marks a name that is not a string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) {
    return {};
  }
  return value;
}

std::string withParams(const std::string& format, int a) {
  return format.empty() ? std::string() : std::string(tiparm(format.c_str(), a));
}
std::string withParams(const std::string& format, int a, int b) {
  return format.empty() ? std::string() : std::string(tiparm(format.c_str(), a, b));
}

// "\e[37m" and "\e[40m" make "\e[37;40m".
std::string mergedSgr(const std::string& a, const std::string& b) {
  const bool both_sgr =
      a.starts_with("\x1b[") && a.ends_with('m') && b.starts_with("\x1b[") && b.ends_with('m');
  return both_sgr ? a.substr(0, a.size() - 1) + ";" + b.substr(2) : a + b;
}

char32_t glyphOf(char32_t cell) {
  return cell & ~kBold;
}
bool isBold(char32_t cell) {
  return (cell & kBold) != 0;
}

// Its own: <term.h> declares a struct term, so the layer's header cannot come in here.
void appendUtf8(std::string& out, char32_t ch) {
  const auto c = static_cast<std::uint32_t>(ch);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

const std::string& shortest(const std::vector<std::string>& options) {
  return *std::min_element(
      options.begin(), options.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

}  // namespace

TerminalStrings LoadTerminal(const std::string& term) {
  int error = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) {
    throw std::runtime_error("no terminfo entry for " + term);
  }
  TerminalStrings t;
  t.enter = capability("smcup") + capability("civis") + capability("smkx");
  t.leave = capability("sgr0") + capability("rmkx") + capability("cnorm") + capability("rmcup");
  t.colours =
      mergedSgr(withParams(capability("setaf"), kWhite), withParams(capability("setab"), kBlack));
  t.bold_on = capability("bold");
  if (t.bold_on.empty()) {
    t.bold_on = kBoldFallback;
  }
  t.clear = capability("clear");
  t.cup = capability("cup");
  t.cuf = capability("cuf");
  t.f1_key = capability("kf1");
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the C interface takes char*
  t.bce = tigetflag(const_cast<char*>("bce")) > 0;
  del_curterm(cur_term);
  return t;
}

// Rightwards on row y from one column to a later one: cursor forward, or
// the cells between written again as they are to be (only where the pen
// draws them right: blanks, or glyphs of the pen's weight).
std::string MinimalScreen::across(const Picture& after, const Pen& pen, int y, int from,
                                  int to) const {
  if (to <= from) {
    return {};
  }
  std::vector<std::string> options;
  const std::string forward = withParams(t_.cuf, to - from);
  if (!forward.empty()) {
    options.push_back(forward);
  }
  std::string again;
  bool drawable = true;
  for (int x = from; x < to && drawable; ++x) {
    const char32_t cell = after.at(x, y);
    drawable = cell == kBlank || isBold(cell) == pen.bold;
    appendUtf8(again, glyphOf(cell));
  }
  if (drawable) {
    options.push_back(again);
  }
  if (options.empty()) {
    return withParams(t_.cup, y, to);
  }
  return shortest(options);
}

// The cheapest way to a later cell; an address when the cursor's place is
// not known.
std::string MinimalScreen::moveTo(const Picture& after, const Pen& pen, int x, int y) const {
  std::vector<std::string> options;
  options.push_back(withParams(t_.cup, y, x));
  if (pen.placed) {
    if (y == pen.y && x >= pen.x) {
      options.push_back(across(after, pen, y, pen.x, x));
    }
    if (y > pen.y) {
      const std::string feeds(static_cast<std::size_t>(y - pen.y), kLineFeed);
      if (x >= pen.x) {
        options.push_back(feeds + across(after, pen, y, pen.x, x));
      }
      options.push_back(kCarriageReturn + feeds + across(after, pen, y, 0, x));
    }
  }
  return shortest(options);
}

std::string MinimalScreen::paint(const Picture* before, const Picture& after, bool every_cell,
                                 Pen& pen) const {
  std::string out;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const char32_t cell = after.at(x, y);
      const char32_t was = before != nullptr ? before->at(x, y) : kBlank;
      if (!every_cell && cell == was) {
        continue;
      }
      const bool wraps_here = pen.at_margin && x == 0 && y == pen.y + 1;
      if (!wraps_here && (!pen.placed || x != pen.x || y != pen.y)) {
        out += moveTo(after, pen, x, y);
      }
      // A blank looks the same in either weight.
      if (cell != kBlank && isBold(cell) != pen.bold) {
        out += isBold(cell) ? t_.bold_on : kNormalIntensity;
        pen.bold = isBold(cell);
      }
      appendUtf8(out, glyphOf(cell));
      // After the last column the cursor waits at the margin, where only
      // the next glyph is sure to land as expected: at the next row's start.
      pen.x = x + 1;
      pen.y = y;
      pen.at_margin = pen.x == after.width;
      pen.placed = !pen.at_margin;
    }
  }
  return out;
}

std::string MinimalScreen::repaint(const Picture& after, Pen& pen) const {
  pen.x = 0;
  pen.y = 0;
  pen.placed = true;
  pen.at_margin = false;
  if (!t_.bce) {
    return withParams(t_.cup, 0, 0) + paint(nullptr, after, true, pen);
  }
  return t_.clear + paint(nullptr, after, false, pen);
}

std::string MinimalScreen::firstFrame(Picture picture) {
  pen_ = Pen{};
  std::string out = t_.enter + t_.colours + repaint(picture, pen_);
  shown_ = std::move(picture);
  return out;
}

std::string MinimalScreen::show(Picture picture) {
  if (picture == shown_) {
    return {};
  }
  Pen whole_pen = pen_;
  std::string out = repaint(picture, whole_pen);
  if (picture.width == shown_.width && picture.height == shown_.height) {
    Pen changed_pen = pen_;
    std::string changed = paint(&shown_, picture, false, changed_pen);
    if (changed.size() < out.size()) {
      out = std::move(changed);
      whole_pen = changed_pen;
    }
  }
  pen_ = whole_pen;
  shown_ = std::move(picture);
  return out;
}

std::string MinimalFirstFrame(const TerminalStrings& t, int width, int height) {
  return MinimalScreen(t).firstFrame(MainScreenPicture(width, height));
}

std::string MinimalRepaint(const TerminalStrings& t, int width, int height) {
  MinimalScreen screen(t);
  static_cast<void>(screen.firstFrame(Picture{}));
  return screen.show(MainScreenPicture(width, height));
}

}  // namespace ptymeasure
