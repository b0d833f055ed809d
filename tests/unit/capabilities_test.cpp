#include "term/platform/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "term/event.h"
#include "term/pure/control_sequences.h"
#include "term/pure/input_decoder.h"
#include "term/shown_glyph.h"
#include "tests/support/decoded_key.h"
#include "tests/support/temp_working_dir.h"
#include "tests/support/terminfo_entry.h"

namespace {

using testsupport::decodedKey;

// Why the type is refused, or "" when it is taken.
std::string refusalOf(const char* term_name) {
  try {
    static_cast<void>(term::loadCapabilities(term_name, -1));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool hasKey(const term::Capabilities& caps, std::string_view bytes, std::uint16_t key) {
  return std::any_of(caps.keys.begin(), caps.keys.end(),
                     [&](const term::KeyString& k) { return k.bytes == bytes && k.key == key; });
}

// xterm's entry gives the modes, the background erase and its key strings.
TEST(Capabilities, ReadsTheTerminfoEntry) {
  const term::Capabilities caps = term::loadCapabilities("xterm-256color", -1);
  EXPECT_TRUE(caps.enter_alternate.starts_with(term::kEnterAlternateScreen));
  EXPECT_EQ(caps.hide_cursor, term::kHideCursor);
  EXPECT_EQ(caps.keypad_on, term::kKeypadTransmit);
  EXPECT_TRUE(caps.erase_uses_background);
  EXPECT_TRUE(hasKey(caps, "\x1bOA", term::kKeyUp));
  EXPECT_TRUE(hasKey(caps, "\x1b[24~", term::kKeyF12));
  EXPECT_TRUE(hasKey(caps, "\x1b[Z", term::kKeyBackTab));
}

TEST(Capabilities, FallsBackOnTheBuiltInSetWithoutAnEntry) {
  for (const char* name : {static_cast<const char*>(nullptr), "", "no-such-terminal-type"}) {
    SCOPED_TRACE(name == nullptr ? "null" : name);
    const term::Capabilities caps = term::loadCapabilities(name, -1);
    EXPECT_EQ(caps.enter_alternate, term::kEnterAlternateScreen);
    EXPECT_EQ(caps.leave_alternate, term::kLeaveAlternateScreen);
    // xterm's keys come from the decoder's generic forms.
    EXPECT_EQ(decodedKey(caps, "\x1bOA"), term::kKeyUp);
    EXPECT_EQ(decodedKey(caps, "\x1b[24~"), term::kKeyF12);
    EXPECT_EQ(decodedKey(caps, "\x1b[Z"), term::kKeyBackTab);
  }
}

TEST(Capabilities, RefusesATerminalThatCannotAddressTheCursor) {
  EXPECT_EQ(refusalOf("dumb"), "terminal type 'dumb' cannot address the cursor");
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // Copied at once, since the setenv below may invalidate what getenv returned.
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again, not left empty, so later tests look up their
    // types as before.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// One entry per form of cursor addressing; the layer sends ECMA-48 CUP
// (CSI row;column H, from 1), so only entries that produce exactly that for
// every position may be driven.
constexpr const char* kCursorEntries = R"(
vorn-ecma48|CUP with increment,
	cup=\E[%i%p1%d;%p2%dH,
vorn-plus-one|CUP adding one itself,
	cup=\E[%p1%{1}%+%d;%p2%{1}%+%dH,
vorn-padded|CUP with padding,
	cup=\E[%i%p1%d;%p2%dH$<5>,
vorn-zero-based|rows and columns from 0,
	cup=\E[%p1%d;%p2%dH,
vorn-fixed-width|two-column fields,
	cup=\E[%i%p1%2d;%p2%2dH,
vorn-status-line|one row below a status line,
	cup=\E[%i%p1%{1}%+%d;%p2%dH,
vorn-hvp|HVP instead of CUP,
	cup=\E[%i%p1%d;%p2%df,
vorn-8bit|eight-bit CSI,
	cup=\233%i%p1%d;%p2%dH,
vorn-adm3a|ESC = row and column as bytes,
	cup=\E=%p1%' '%+%c%p2%' '%+%c,
)";

TEST(Capabilities, OnlyTypesThatAddressTheCursorAsEcma48AreDriven) {
  const testsupport::TempWorkingDir dir;
  ASSERT_EQ(testsupport::compileTerminfo(dir.path(), kCursorEntries), "");
  const ScopedEnv terminfo("TERMINFO", dir.path().string());
  const char* const accepted[] = {
      "vorn-ecma48", "vorn-plus-one", "vorn-padded",  "xterm", "xterm-256color", "tmux-256color",
      "screen",      "linux",         "rxvt-unicode", "vt100", "vt220",          "ansi",
  };
  for (const char* name : accepted) {
    EXPECT_EQ(refusalOf(name), "") << name;
  }
  const char* const refused[] = {
      "vorn-zero-based",
      "vorn-fixed-width",
      "vorn-status-line",
      "vorn-hvp",
      "vorn-8bit",
      "vorn-adm3a",
      "vt52",
  };
  for (const char* name : refused) {
    EXPECT_EQ(refusalOf(name), std::string("terminal type '") + name +
                                   "' does not take ANSI (ECMA-48) cursor addressing");
  }
}

// Entries with a line-drawing set the layer cannot use.
constexpr const char* kLineDrawingEntries = R"(
vorn-no-acsc|no line-drawing set,
	cup=\E[%i%p1%d;%p2%dH,
vorn-no-rmacs|no way back from the set,
	cup=\E[%i%p1%d;%p2%dH, smacs=^N, acsc=qqxx,
)";

// Kept only with its map and both switches, never where an SGR reset would undo it.
TEST(Capabilities, ReadsTheLineDrawingSetWhereTheLayerCanUseIt) {
  const testsupport::TempWorkingDir dir;
  ASSERT_EQ(testsupport::compileTerminfo(dir.path(), kLineDrawingEntries), "");
  const ScopedEnv terminfo("TERMINFO", dir.path().string());
  struct Case {
    const char* term;
    const char* on;
    const char* off;
    const char* enable;
    bool has_map;
  };
  const Case cases[] = {
      {"xterm-256color", "\x1b(0", "\x1b(B", "", true},
      {"tmux-256color", "\x0e", "\x0f", "\x1b(B\x1b)0", true},
      {"vt220", "\x1b(0", "\x1b(B", "\x1b)0", true},  // without its padding
      {"no-such-terminal-type", "\x1b(0", "\x1b(B", "", true},
      // Switched by SGR 11 and 10, which every SGR reset would undo.
      {"ansi", "", "", "", false},
      {"vorn-no-acsc", "", "", "", false},
      {"vorn-no-rmacs", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const term::Capabilities caps = term::loadCapabilities(c.term, -1);
    EXPECT_EQ(caps.line_drawing_on, c.on);
    EXPECT_EQ(caps.line_drawing_off, c.off);
    EXPECT_EQ(caps.line_drawing_enable, c.enable);
    EXPECT_EQ(!caps.line_drawing_map.empty(), c.has_map);
    if (c.has_map) {
      const term::LineDrawingSet set(caps.line_drawing_map);
      EXPECT_EQ(set.byteFor(U'\u250C'), 'l');
      EXPECT_EQ(set.byteFor(U'\u2500'), 'q');
    }
  }
}

// UTF-8 output draws the boxes itself, so it drops the set and keeps the rest.
TEST(Capabilities, OnlyEightBitOutputKeepsTheLineDrawingSet) {
  const term::Capabilities caps = term::builtinCapabilities();
  const term::Capabilities utf8 = term::forCharset(caps, term::Charset::kUtf8);
  EXPECT_EQ(utf8.line_drawing_on + utf8.line_drawing_off + utf8.line_drawing_enable +
                utf8.line_drawing_map,
            "");
  EXPECT_EQ(utf8.enter_alternate, caps.enter_alternate);
  const term::Capabilities eight_bit = term::forCharset(caps, term::Charset::kEightBit);
  EXPECT_EQ(eight_bit.line_drawing_on, caps.line_drawing_on);
  EXPECT_EQ(eight_bit.line_drawing_map, caps.line_drawing_map);
}

// Terminfo's $<n> delays go; a dollar sign that starts none stays.
TEST(Capabilities, PaddingIsRemoved) {
  // A mark is removed only when it is whole. In the third case $ and < are apart, and in the last
  // nothing closes the mark, so both stay as text.
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[?5h$<100/>\x1b[?5l", "\x1b[?5h\x1b[?5l"},
      {"$<2*>ab$<5>", "ab"},
      {"cost $5 <not padding>", "cost $5 <not padding>"},
      {"unclosed $<3", "unclosed $<3"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(term::withoutPadding(in), out) << in;
  }
}

}  // namespace
