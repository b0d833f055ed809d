#include <gtest/gtest.h>
#include <termios.h>

#include "term/platform/tty_mode.h"

namespace {

// A terminal as a shell leaves it: every processing flag that raw mode
// must clear is set, and the character size is 7 bits with parity.
termios cookedMode() {
  termios t{};
  t.c_iflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE | ECHOK;
  t.c_cflag = CS7 | PARENB | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

// What each cleared flag would otherwise do to the program: the encoder
// moves down with bare line feeds that must keep the column, keys must reach
// it as sent and one at a time, and no key may echo, signal or stop output.
TEST(TtyRawMode, ClearsEveryFlagThatWouldChangeWhatPassesEitherWay) {
  const termios raw = term::rawMode(cookedMode());
  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bits;
  };
  const Flag cleared[] = {
      {"OPOST: a line feed would also return the carriage", &termios::c_oflag, OPOST},
      {"ICRNL: Enter would arrive as Ctrl+J", &termios::c_iflag, ICRNL},
      {"INLCR, IGNCR: Ctrl+J and Enter changed or lost", &termios::c_iflag, INLCR | IGNCR},
      {"IXON: Ctrl+S would stop the output", &termios::c_iflag, IXON},
      {"ISTRIP: UTF-8 input would lose its eighth bit", &termios::c_iflag, ISTRIP},
      {"BRKINT, IGNBRK, PARMRK: a break would signal or mark", &termios::c_iflag,
       BRKINT | IGNBRK | PARMRK},
      {"ICANON: keys would wait for a whole line", &termios::c_lflag, ICANON},
      {"ECHO, ECHONL: keys would be drawn over the picture", &termios::c_lflag, ECHO | ECHONL},
      {"ISIG: Ctrl+C and Ctrl+Z would signal instead of arriving", &termios::c_lflag, ISIG},
      {"IEXTEN: the driver's own extra input processing", &termios::c_lflag, IEXTEN},
      {"PARENB: a parity bit would take the eighth bit", &termios::c_cflag, PARENB},
  };
  for (const Flag& f : cleared) {
    EXPECT_EQ(raw.*f.field & f.bits, 0U) << f.name;
  }
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << "eight-bit characters";
  EXPECT_EQ(raw.c_cc[VMIN], 1) << "a read returns as soon as one byte is there";
  EXPECT_EQ(raw.c_cc[VTIME], 0) << "and never times out empty";
  EXPECT_EQ(raw.c_cflag & CREAD, static_cast<tcflag_t>(CREAD)) << "the receiver stays on";
}

}  // namespace
