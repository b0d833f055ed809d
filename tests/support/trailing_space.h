#pragma once

#include <string_view>

namespace testsupport {

// s without the newlines and spaces at its end, where a command's output or
// a file written by echo ends.
constexpr std::string_view withoutTrailingSpace(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace testsupport
