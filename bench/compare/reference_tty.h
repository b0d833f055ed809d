// The terminal calls both floor programs make on their standard output.
#pragma once

#include <termios.h>

#include <optional>
#include <string_view>

namespace ptymeasure {

struct ScreenSize {
  int width;
  int height;
};

// All of data, retried on EINTR; gives up silently on any other failure, as
// the program loses a frame it cannot write.
void WriteAll(std::string_view data);

ScreenSize QuerySize();

// Puts standard input in raw mode; returns the settings to restore, or
// nothing (errno set) if it is no terminal.
std::optional<termios> EnterRawMode();

// Holds SIGWINCH (threads started afterwards inherit that) and returns a
// non-blocking signalfd that reports it.
int ResizeSignals();

}  // namespace ptymeasure
