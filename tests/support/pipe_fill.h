#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>

namespace testsupport {

// Writes to a non-blocking pipe or FIFO until it takes no more: whole pages
// first, then single bytes for what is left. Returns the bytes written.
inline std::size_t fillPipe(int fd) {
  constexpr std::size_t kPage = 4096;
  const std::array<char, kPage> block{};
  std::size_t filled = 0;
  for (const std::size_t size : {kPage, std::size_t{1}}) {
    for (ssize_t n = 0; (n = ::write(fd, block.data(), size)) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
  }
  return filled;
}

}  // namespace testsupport
