#pragma once

#include <cstdint>

#include "term/event.h"

namespace testsupport {

// A key event with a key code (ch 0).
inline term::Event key(std::uint16_t code, std::uint8_t modifier = 0) {
  term::Event event;
  event.kind = term::kEventKey;
  event.key = code;
  event.modifier = modifier;
  return event;
}

// A key event with a code point (key 0).
inline term::Event chr(char32_t ch, std::uint8_t modifier = 0) {
  term::Event event;
  event.kind = term::kEventKey;
  event.ch = ch;
  event.modifier = modifier;
  return event;
}

// All fields zero but the kind.
inline term::Event ofKind(std::uint8_t kind) {
  term::Event event;
  event.kind = kind;
  return event;
}

inline term::Event resize(int width, int height) {
  term::Event event = ofKind(term::kEventResize);
  event.width = width;
  event.height = height;
  return event;
}

}  // namespace testsupport
