#pragma once

#include <termios.h>

namespace term {

// Raw input: every byte as typed, no echo, no line editing, no signals from
// Ctrl+C / Ctrl+Z / Ctrl+\, no flow control, no CR-to-NL, no output
// processing; read returns as soon as one byte is there.
termios rawMode(termios cooked);

}  // namespace term
