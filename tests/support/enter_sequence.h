#pragma once

#include <cstddef>

#include "term/control_sequences.h"

namespace testsupport {

// What the terminal layer sends once before the first frame, in the built-in
// set (tmux's entry has the same): alternate screen, hidden cursor, keypad
// transmit. Header-only so benchmarks can count it without the test libraries.
inline constexpr std::size_t kEnterSequenceBytes =
    term::kEnterAlternateScreen.size() + term::kHideCursor.size() + term::kKeypadTransmit.size();

}  // namespace testsupport
