#pragma once

#include <cstddef>

#include "term/platform/capabilities.h"
#include "term/platform/terminal_modes.h"

namespace testsupport {

// What the terminal layer sends once before the first frame, in the built-in
// set (tmux's entry has the same): alternate screen, hidden cursor, keypad
// transmit, bracketed paste, and the keyboard-protocol and DA1 queries.
inline const std::size_t kEnterSequenceBytes =
    term::enterSequence(term::forCharset(term::builtinCapabilities(), term::Charset::kUtf8)).size();

}  // namespace testsupport
