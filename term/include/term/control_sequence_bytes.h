#pragma once

namespace term {

// The byte classes of a control sequence (ECMA-48 5.4): parameter bytes,
// then intermediate bytes, then one final byte.
inline constexpr unsigned char kParamByteFirst = 0x30;  // digits, ':', ';', '<' to '?'
inline constexpr unsigned char kParamByteLast = 0x3F;
inline constexpr unsigned char kIntermediateByteFirst = 0x20;
inline constexpr unsigned char kIntermediateByteLast = 0x2F;
inline constexpr unsigned char kFinalByteFirst = 0x40;
inline constexpr unsigned char kFinalByteLast = 0x7E;

constexpr bool isParamByte(unsigned char b) {
  return b >= kParamByteFirst && b <= kParamByteLast;
}
constexpr bool isIntermediateByte(unsigned char b) {
  return b >= kIntermediateByteFirst && b <= kIntermediateByteLast;
}
constexpr bool isFinalByte(unsigned char b) {
  return b >= kFinalByteFirst && b <= kFinalByteLast;
}

}  // namespace term
