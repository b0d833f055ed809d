#pragma once

#include <cstdint>

namespace term {

// A cell's foreground or background: bits 0-8 a colour number, plus flags.
// Colour 0 is the terminal's default; in 256-colour output colour n selects
// palette entry n - 1.
using Attr = std::uint16_t;

inline constexpr Attr kColorMask = 0x01FF;
inline constexpr Attr kColorDefault = 0;
inline constexpr Attr kColorBlack = 1;
inline constexpr Attr kColorRed = 2;
inline constexpr Attr kColorGreen = 3;
inline constexpr Attr kColorYellow = 4;
inline constexpr Attr kColorBlue = 5;
inline constexpr Attr kColorMagenta = 6;
inline constexpr Attr kColorCyan = 7;
inline constexpr Attr kColorWhite = 8;
inline constexpr Attr kPaletteSize = 256;

// Meaningful on a foreground only.
inline constexpr Attr kAttrBold = 0x0200;

enum class OutputMode : std::uint8_t {
  kNormal,  // colours 1-8 are the eight basic colours, others the default
  k256,     // colour n is palette entry n - 1
};

}  // namespace term
