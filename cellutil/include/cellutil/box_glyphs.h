#pragma once

// The glyphs of a box outline. The corners and the horizontal edges are
// light box drawing; the sides are the plain ASCII bar, not the light
// vertical.
namespace cellutil {

inline constexpr char32_t kBoxTopLeft = U'\u250C';
inline constexpr char32_t kBoxTopRight = U'\u2510';
inline constexpr char32_t kBoxBottomLeft = U'\u2514';
inline constexpr char32_t kBoxBottomRight = U'\u2518';
inline constexpr char32_t kBoxHorizontal = U'\u2500';
inline constexpr char32_t kBoxSide = U'|';

}  // namespace cellutil
