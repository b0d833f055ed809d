#pragma once

#include <string_view>

#include "term/pure/control_sequences.h"
#include "tests/support/built_binaries.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/terminal_size.h"

namespace testsupport {

// What the end-to-end tests look for in the program's output: the layer's
// own sequences, so a test cannot drift from what the program sends.
using term::kBeginSynchronizedOutput;
using term::kBracketedPasteOff;
using term::kCancel;
using term::kCursorHome;
using term::kEndSynchronizedOutput;
using term::kEnterAlternateScreen;
using term::kEraseScreen;
using term::kKeyboardPop;
using term::kKeyboardPushDisambiguate;
using term::kLeaveAlternateScreen;
using term::kShowCursor;

// The status of a run that a fatal error ended.
inline constexpr int kFatalStatus = 2;

// A lone Esc, as the user types it.
inline constexpr std::string_view kEscKey = "\x1b";

}  // namespace testsupport
