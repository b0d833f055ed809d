#pragma once

#include <cstddef>
#include <string_view>

namespace testsupport {

// How many times needle occurs in text, without overlap: a sequence sent
// twice counts twice, never its tail again as the head of another.
inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  if (needle.empty()) {
    return 0;
  }
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace testsupport
