#pragma once

namespace testsupport {

// The terminal the tests run the program in, unless a test needs another size.
inline constexpr int kTerminalWidth = 80;
inline constexpr int kTerminalHeight = 24;

}  // namespace testsupport
