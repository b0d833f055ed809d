#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "term/event.h"
#include "term/pure/input_decoder.h"

namespace {

// With keypad transmit on, every keypad key arrives as SS3 and a letter, and
// must type what is printed on it.
TEST(InputDecoderKeypad, EveryKeypadKeyTypesItsOwnCharacter) {
  struct Case {
    char letter;     // after ESC O
    char32_t typed;  // 0: the key below
    std::uint16_t key;
  };
  const Case cases[] = {
      {'M', 0, term::kKeyEnter},
      {'X', U'=', 0},
      {'j', U'*', 0},
      {'k', U'+', 0},
      {'l', U',', 0},
      {'m', U'-', 0},
      {'n', U'.', 0},
      {'o', U'/', 0},
      {'p', U'0', 0},
      {'q', U'1', 0},
      {'r', U'2', 0},
      {'s', U'3', 0},
      {'t', U'4', 0},
      {'u', U'5', 0},
      {'v', U'6', 0},
      {'w', U'7', 0},
      {'x', U'8', 0},
      {'y', U'9', 0},
  };
  const term::InputDecoder decoder(std::vector<term::KeyString>{});
  for (const Case& c : cases) {
    const std::string bytes = std::string("\x1BO") + c.letter;
    SCOPED_TRACE(bytes.substr(1));
    const term::DecodeResult r = decoder.decode(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), false);
    EXPECT_EQ(r.consumed, bytes.size());
    ASSERT_TRUE(r.event);
    EXPECT_EQ(r.event->kind, term::kEventKey);
    EXPECT_EQ(r.event->ch, c.typed);
    EXPECT_EQ(r.event->key, c.key);
    EXPECT_EQ(r.event->modifier, 0);
  }
}

}  // namespace
