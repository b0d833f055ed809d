#pragma once

// The built-in capabilities' mode bytes, written out by hand, so that what
// the takeover sends is checked against an oracle that shares nothing with
// its table.
namespace testsupport {

inline constexpr const char* kModesOn = "\x1b[?1049h\x1b[?1h\x1b=\x1b[?25l\x1b[?2004h";
inline constexpr const char* kModesOff = "\x1b[?2004l\x1b[?25h\x1b[?1l\x1b>\x1b[?1049l";
inline constexpr const char* kTakeoverQueries = "\x1b[?u\x1b[c";
inline constexpr const char* kKeyboardPush = "\x1b[>1u";
inline constexpr const char* kKeyboardPop = "\x1b[<u";
// The picture's reset in UTF-8, and in an 8-bit charset, where the
// line-drawing set is shifted out with it.
inline constexpr const char* kPictureOff = "\x18\x1b[?2026l\x1b[m\x1b[H\x1b[2J";
inline constexpr const char* kPictureOffShiftingOut = "\x18\x1b[?2026l\x1b[m\x1b(B\x1b[H\x1b[2J";

}  // namespace testsupport
