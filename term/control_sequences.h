#pragma once

#include <string_view>

namespace term {

// CAN cancels an escape sequence cut short, so what follows is read afresh.
inline constexpr std::string_view kCancel = "\x18";
// End DEC mode 2026 (synchronized output); ignored by terminals without it.
inline constexpr std::string_view kEndSynchronizedOutput = "\x1b[?2026l";

// Blank the alternate screen before leaving it: a terminal resized while in
// it may scroll its lines into the primary screen's history on the way out
// (tmux does), and they would show again above the user's screen.
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// The built-in ECMA-48/xterm set, for a terminal without a terminfo entry.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kKeypadTransmit = "\x1b[?1h\x1b=";
inline constexpr std::string_view kKeypadLocal = "\x1b[?1l\x1b>";
inline constexpr std::string_view kResetAttributes = "\x1b[m";

}  // namespace term
