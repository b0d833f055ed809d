#include "term/platform/capabilities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "term/event.h"
#include "term/platform/terminfo.h"
#include "term/pure/control_sequences.h"

namespace term {
namespace {

struct KeyCapability {
  const char* name;
  std::uint16_t key;
};

constexpr int kFunctionKeys = 12;

// xterm's line-drawing set: G0 switched to the DEC special graphics and back
// to ASCII, with the glyphs of the VT100 set.
constexpr std::string_view kDesignateLineDrawing = "\x1b(0";
constexpr std::string_view kDesignateAscii = "\x1b(B";
constexpr std::string_view kXtermLineDrawingMap =
    "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr std::string_view kCsi = "\x1b[";
constexpr char kSgrFinal = 'm';

constexpr std::array<KeyCapability, 11> kKeyCapabilities{{
    {"kcuu1", kKeyUp},
    {"kcud1", kKeyDown},
    {"kcub1", kKeyLeft},
    {"kcuf1", kKeyRight},
    {"khome", kKeyHome},
    {"kend", kKeyEnd},
    {"kich1", kKeyInsert},
    {"kdch1", kKeyDelete},
    {"kpp", kKeyPageUp},
    {"knp", kKeyPageDown},
    {"kcbt", kKeyBackTab},
}};

// Cursor positions (row, column; from 0) at which an entry's cursor
// addressing is tried: the corners of common sizes and a large one, so that
// an offset, a fixed field width or a byte-sized encoding shows.
constexpr std::array<std::pair<int, int>, 4> kCursorProbes{{{0, 0}, {4, 9}, {23, 79}, {998, 1998}}};

// ECMA-48 CUP for a position from 0: CSI row;column H, both from 1.
std::string ecma48CursorPosition(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// The layer draws with ECMA-48 sequences whatever the entry says, so it can
// drive a terminal only when the entry's own cursor addressing is exactly
// that form (padding aside). vt52-style (ESC Y), 0-based, fixed-width and
// 8-bit CSI forms are not.
bool addressesTheCursorAsEcma48(const terminfo::Entry& entry) {
  return std::all_of(kCursorProbes.begin(), kCursorProbes.end(), [&](const auto& probe) {
    const auto [row, column] = probe;
    return withoutPadding(entry.withParameters("cup", row, column)) ==
           ecma48CursorPosition(row, column);
  });
}

// A set switched by an SGR (the PC console's SGR 11 and 10) would be
// switched off by every SGR reset the encoder sends; one without both
// switches or glyphs cannot be used at all.
void fillLineDrawing(const terminfo::Entry& entry, Capabilities& caps) {
  const auto capability = [&](const char* name) { return withoutPadding(entry.string(name)); };
  std::string on = capability("smacs");
  std::string off = capability("rmacs");
  std::string map = capability("acsc");
  const auto is_sgr = [](std::string_view s) {
    return s.starts_with(kCsi) && s.back() == kSgrFinal;
  };
  if (on.empty() || off.empty() || map.empty() || is_sgr(on) || is_sgr(off)) {
    return;
  }
  caps.line_drawing_on = std::move(on);
  caps.line_drawing_off = std::move(off);
  caps.line_drawing_enable = capability("enacs");
  caps.line_drawing_map = std::move(map);
}

Capabilities fromEntry(const terminfo::Entry& entry) {
  const auto capability = [&](const char* name) { return withoutPadding(entry.string(name)); };
  Capabilities caps;
  caps.enter_alternate = capability("smcup");
  caps.leave_alternate = capability("rmcup");
  caps.hide_cursor = capability("civis");
  caps.show_cursor = capability("cnorm");
  caps.keypad_on = capability("smkx");
  caps.keypad_off = capability("rmkx");
  caps.reset_attributes = capability("sgr0");
  caps.erase_uses_background = entry.flag("bce");
  caps.auto_margins = entry.flag("am");
  fillLineDrawing(entry, caps);
  for (const auto& [name, key] : kKeyCapabilities) {
    std::string bytes = capability(name);
    if (!bytes.empty()) {
      caps.keys.push_back(KeyString{std::move(bytes), key, 0});
    }
  }
  for (int i = 0; i < kFunctionKeys; ++i) {
    const std::string name = "kf" + std::to_string(i + 1);
    std::string bytes = capability(name.c_str());
    if (!bytes.empty()) {
      caps.keys.push_back(KeyString{std::move(bytes), static_cast<std::uint16_t>(kKeyF1 + i), 0});
    }
  }
  return caps;
}

}  // namespace

std::string withoutPadding(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t close = s.find('>', i + 2);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

Capabilities builtinCapabilities() {
  Capabilities caps;
  caps.enter_alternate = kEnterAlternateScreen;
  caps.leave_alternate = kLeaveAlternateScreen;
  caps.hide_cursor = kHideCursor;
  caps.show_cursor = kShowCursor;
  caps.keypad_on = kKeypadTransmit;
  caps.keypad_off = kKeypadLocal;
  caps.reset_attributes = kResetAttributes;
  caps.erase_uses_background = true;
  caps.auto_margins = true;
  caps.line_drawing_on = kDesignateLineDrawing;
  caps.line_drawing_off = kDesignateAscii;
  caps.line_drawing_map = kXtermLineDrawingMap;
  // No key strings: the decoder knows xterm's keys in their generic forms.
  return caps;
}

Capabilities forCharset(Capabilities caps, Charset charset) {
  if (charset == Charset::kUtf8) {
    caps.line_drawing_on.clear();
    caps.line_drawing_off.clear();
    caps.line_drawing_enable.clear();
    caps.line_drawing_map.clear();
  }
  return caps;
}

Capabilities loadCapabilities(const char* term_name, int fd) {
  if (term_name == nullptr || *term_name == '\0') {
    return builtinCapabilities();
  }
  const terminfo::Entry entry(term_name, fd);
  if (!entry.loaded()) {
    return builtinCapabilities();
  }
  if (entry.string("cup").empty()) {
    throw std::runtime_error(std::string("terminal type '") + term_name +
                             "' cannot address the cursor");
  }
  if (!addressesTheCursorAsEcma48(entry)) {
    throw std::runtime_error(std::string("terminal type '") + term_name +
                             "' does not take ANSI (ECMA-48) cursor addressing");
  }
  return fromEntry(entry);
}

}  // namespace term
