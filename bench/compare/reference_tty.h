// The terminal calls both floor programs make on their standard output.
#pragma once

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

}  // namespace ptymeasure
