#include "bench/compare/minimal_stream.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bench/compare/main_picture.h"

namespace ptymeasure {
namespace {

constexpr short kWhite = 7;
constexpr short kBlack = 0;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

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

// Rightwards on one row over blank cells: spaces or cursor forward.
std::string across(const TerminalStrings& t, int from, int to) {
  if (to <= from) {
    return {};
  }
  std::string spaces(static_cast<std::size_t>(to - from), ' ');
  const std::string forward = withParams(t.cuf, to - from);
  return forward.empty() || spaces.size() <= forward.size() ? spaces : forward;
}

// The cheapest way from one cell to a later one over blank cells.
std::string moveTo(const TerminalStrings& t, int x, int y, int to_x, int to_y) {
  std::vector<std::string> options;
  options.push_back(withParams(t.cup, to_y, to_x));
  if (to_y == y && to_x >= x) {
    options.push_back(across(t, x, to_x));
  }
  if (to_y > y) {
    const std::string feeds(static_cast<std::size_t>(to_y - y), kLineFeed);
    if (to_x >= x) {
      options.push_back(feeds + across(t, x, to_x));
    }
    options.push_back(kCarriageReturn + feeds + across(t, 0, to_x));
  }
  return *std::min_element(
      options.begin(), options.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

std::string picture(const TerminalStrings& t, int width, int height) {
  const std::vector<char32_t> cells = MainScreenPicture(width, height);
  auto at = [&](int x, int y) {
    return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  };
  std::string out;
  if (!t.bce) {
    out += withParams(t.cup, 0, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        appendUtf8(out, at(x, y));
      }
    }
    return out;
  }
  out += t.clear;
  int cursor_x = 0;
  int cursor_y = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (at(x, y) == kBlank) {
        continue;
      }
      if (x != cursor_x || y != cursor_y) {
        out += moveTo(t, cursor_x, cursor_y, x, y);
      }
      appendUtf8(out, at(x, y));
      cursor_x = x + 1;
      cursor_y = y;
    }
  }
  return out;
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
  t.clear = capability("clear");
  t.cup = capability("cup");
  t.cuf = capability("cuf");
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the C interface takes char*
  t.bce = tigetflag(const_cast<char*>("bce")) > 0;
  del_curterm(cur_term);
  return t;
}

std::string MinimalFirstFrame(const TerminalStrings& t, int width, int height) {
  return t.enter + t.colours + picture(t, width, height);
}

std::string MinimalRepaint(const TerminalStrings& t, int width, int height) {
  return picture(t, width, height);
}

}  // namespace ptymeasure
