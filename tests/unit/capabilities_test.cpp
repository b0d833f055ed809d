#include "term/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "term/control_sequences.h"
#include "term/event.h"

namespace {

bool hasKey(const term::Capabilities& caps, std::string_view bytes, std::uint16_t key) {
  return std::any_of(caps.keys.begin(), caps.keys.end(),
                     [&](const term::KeyString& k) { return k.bytes == bytes && k.key == key; });
}

TEST(Capabilities, ReadsTheTerminfoEntry) {
  std::string error;
  const auto caps = term::loadCapabilities("xterm-256color", -1, error);
  ASSERT_TRUE(caps) << error;
  EXPECT_TRUE(caps->enter_alternate.starts_with(term::kEnterAlternateScreen));
  EXPECT_EQ(caps->hide_cursor, term::kHideCursor);
  EXPECT_EQ(caps->keypad_on, term::kKeypadTransmit);
  EXPECT_TRUE(caps->erase_uses_background);
  EXPECT_TRUE(hasKey(*caps, "\x1bOA", term::kKeyUp));
  EXPECT_TRUE(hasKey(*caps, "\x1b[24~", term::kKeyF12));
  EXPECT_TRUE(hasKey(*caps, "\x1b[Z", term::kKeyBackTab));
}

TEST(Capabilities, FallsBackOnTheBuiltInSetWithoutAnEntry) {
  for (const char* name : {static_cast<const char*>(nullptr), "", "no-such-terminal-type"}) {
    SCOPED_TRACE(name == nullptr ? "null" : name);
    std::string error;
    const auto caps = term::loadCapabilities(name, -1, error);
    ASSERT_TRUE(caps) << error;
    EXPECT_EQ(caps->enter_alternate, term::kEnterAlternateScreen);
    EXPECT_EQ(caps->leave_alternate, term::kLeaveAlternateScreen);
    EXPECT_TRUE(hasKey(*caps, "\x1bOA", term::kKeyUp));
  }
}

TEST(Capabilities, RefusesATerminalThatCannotAddressTheCursor) {
  std::string error;
  EXPECT_FALSE(term::loadCapabilities("dumb", -1, error));
  EXPECT_EQ(error, "terminal type 'dumb' cannot address the cursor");
}

TEST(Capabilities, PaddingIsRemoved) {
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
