#pragma once

#include <termios.h>

#include <cstring>

namespace testsupport {

// The settings a program gives back: flags and control characters (the
// speeds and the line discipline are never changed).
inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testsupport
