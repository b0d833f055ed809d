#include "src/style.h"

#include <gtest/gtest.h>

#include "term/attr.h"

namespace {

using term::Attr;

Attr colorOf(Attr attr) {
  return attr & term::kColorMask;
}

bool isBold(Attr attr) {
  return (attr & term::kAttrBold) != 0;
}

// White on black; titles are the ordinary colours in bold, the cursor the
// ordinary pair the other way round.
TEST(DefaultStyle, TitlesAndCursorFollowTheOrdinaryColours) {
  const vornsim::Style style = vornsim::defaultStyle();
  EXPECT_EQ(style.default_fg, term::kColorWhite);
  EXPECT_EQ(style.default_bg, term::kColorBlack);

  EXPECT_EQ(colorOf(style.title_fg), style.default_fg);
  EXPECT_EQ(style.title_bg, style.default_bg);

  EXPECT_EQ(style.cursor_fg, style.default_bg);
  EXPECT_EQ(style.cursor_bg, style.default_fg);

  EXPECT_TRUE(isBold(style.title_fg));
  for (const Attr plain :
       {style.default_fg, style.default_bg, style.title_bg, style.cursor_fg, style.cursor_bg}) {
    EXPECT_FALSE(isBold(plain)) << "only the title foreground is bold";
  }
}

}  // namespace
