#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace term {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

enum class Utf8Status : std::uint8_t {
  kOk,          // a well-formed sequence of `length` bytes
  kInvalid,     // no well-formed sequence starts here; skip one byte
  kIncomplete,  // a well-formed prefix that the input ends inside
};

struct Utf8Decoded {
  char32_t cp = kReplacementChar;
  std::uint8_t length = 1;
  Utf8Status status = Utf8Status::kInvalid;
};

// Decodes one RFC 3629 sequence at p[0..n). n must be at least 1. Rejects
// overlong forms, surrogates and values above U+10FFFF by the first byte that
// cannot continue a well-formed sequence, so the caller may resume one byte on.
constexpr Utf8Decoded decodeUtf8(const unsigned char* p, std::size_t n) noexcept {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    return {b0, 1, Utf8Status::kOk};
  }
  std::uint8_t length = 0;
  char32_t cp = 0;
  // Bounds of the second byte narrow the ranges so that overlong forms,
  // surrogates and values past U+10FFFF fail on that byte.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) {
      lo = 0xA0;
    } else if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return {};
  }
  for (std::uint8_t i = 1; i < length; ++i) {
    if (i >= n) {
      return {kReplacementChar, 1, Utf8Status::kIncomplete};
    }
    const unsigned char b = p[i];
    if (b < lo || b > hi) {
      return {};
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, length, Utf8Status::kOk};
}

// Appends the UTF-8 form of a valid code point to out; returns the new end.
template <typename OutIt>
constexpr OutIt encodeUtf8(char32_t cp, OutIt out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void appendUtf8(std::string& out, char32_t cp) {
  encodeUtf8(cp, std::back_inserter(out));
}

}  // namespace term
