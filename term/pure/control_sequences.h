#pragma once

#include <string_view>

namespace term {

// CAN cancels an escape sequence cut short, so what follows is read afresh.
inline constexpr std::string_view kCancel = "\x18";
// DEC mode 2026 (synchronized output): the terminal shows a frame only when
// it is complete. Ignored by terminals without it.
inline constexpr std::string_view kBeginSynchronizedOutput = "\x1b[?2026h";
inline constexpr std::string_view kEndSynchronizedOutput = "\x1b[?2026l";

inline constexpr std::string_view kCursorHome = "\x1b[H";
// Paints every cell blank; in the current background only with bce.
inline constexpr std::string_view kEraseScreen = "\x1b[2J";

// The built-in ECMA-48/xterm set, for a terminal without a terminfo entry.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kKeypadTransmit = "\x1b[?1h\x1b=";
inline constexpr std::string_view kKeypadLocal = "\x1b[?1l\x1b>";
inline constexpr std::string_view kResetAttributes = "\x1b[m";

// Bracketed paste (DEC mode 2004): the terminal marks pasted text.
inline constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

// Progressive keyboard enhancement: the query a terminal that speaks it
// answers with CSI ? flags u, DA1 which every terminal answers, the push of
// "disambiguate escape codes" (flag 1) and its pop. Main and alternate
// screens keep separate stacks, so the pop goes before leaving the alternate
// screen.
inline constexpr std::string_view kKeyboardFlagsQuery = "\x1b[?u";
inline constexpr std::string_view kPrimaryDeviceAttributesQuery = "\x1b[c";
inline constexpr std::string_view kKeyboardPushDisambiguate = "\x1b[>1u";
inline constexpr std::string_view kKeyboardPop = "\x1b[<u";

}  // namespace term
