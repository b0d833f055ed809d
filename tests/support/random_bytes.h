#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace testsupport {

// size bytes from the whole byte range, the same for the same seed.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) {
    c = static_cast<char>(byte(generator));
  }
  return out;
}

}  // namespace testsupport
