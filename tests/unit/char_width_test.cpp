#include "term/pure/char_width.h"

#include <gtest/gtest.h>

#include "tests/support/screen_cell.h"

namespace {

// The screen model in the encoder tests takes its widths from this table, so
// only a test of its own catches a wrong range. Range ends are where slips hide.
TEST(DisplayWidth, KnowsEachKindOfCodePoint) {
  struct Case {
    char32_t cp;
    int width;
  };
  const Case cases[] = {
      {U'A', 1},    {U'~', 1},    {0x00E9, 1},   {0x02FF, 1},   {0x2500, 1},  {0x2190, 1},
      {0xFFFD, 1},  {0xFF61, 1},  {0x303F, 1},   {0x10FFFF, 1}, {0x00, 1},    {0x1B, 1},
      {0x9B, 1},    {0xD800, 1},  {0x110000, 1}, {0x0300, 0},   {0x036F, 0},  {0x200B, 0},
      {0x200F, 0},  {0xFE00, 0},  {0xFE0F, 0},   {0x1160, 0},   {0xFEFF, 0},  {0xE0100, 0},
      {0x0E31, 0},  {0x1100, 2},  {0x115F, 2},   {0x2E80, 2},   {0x4E2D, 2},  {0xA4CF, 2},
      {0xAC00, 2},  {0xD7A3, 2},  {0xF900, 2},   {0xFE30, 2},   {0xFF01, 2},  {0xFF60, 2},
      {0xFFE0, 2},  {0xFFE6, 2},  {0x1F300, 2},  {0x1F64F, 2},  {0x1F900, 2}, {0x1F9FF, 2},
      {0x20000, 2}, {0x3FFFD, 2}, {0x231A, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term::displayWidth(c.cp), c.width) << testsupport::hexCodePoint(c.cp);
  }
}

}  // namespace
