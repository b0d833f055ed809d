#include "term/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encoded(char32_t cp) {
  std::string out;
  term::appendUtf8(out, cp);
  return out;
}

// Each length's first and last code point, where a bound that is off by one
// picks the wrong length; every one must also decode back whole.
TEST(Utf8, EncodesEveryLengthBoundaryAndDecodesItBack) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0x0000, std::string(1, '\0')}, {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},           {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},       {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(encoded(c.cp), c.bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const term::Utf8Decoded d = term::decodeUtf8(p, c.bytes.size());
    EXPECT_EQ(d.status, term::Utf8Status::kOk);
    EXPECT_EQ(d.cp, c.cp);
    EXPECT_EQ(d.length, c.bytes.size());
  }
}

}  // namespace
