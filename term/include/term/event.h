#pragma once

#include <cstdint>

namespace term {

// Event kinds. Only compared by name; the gaps in the numbers mean nothing.
inline constexpr std::uint8_t kEventKey = 0;
inline constexpr std::uint8_t kEventResize = 1;
inline constexpr std::uint8_t kEventError = 3;
inline constexpr std::uint8_t kEventNone = 6;
// The terminal went away (EOF or EIO on read). Reported once; later polls
// block until wake().
inline constexpr std::uint8_t kEventHangup = 7;
// Reading the terminal failed again after a retry, with err: nothing more is
// read, so the exit keys cannot come. Reported once; later polls block until
// wake().
inline constexpr std::uint8_t kEventReadFailed = 8;

// Modifier bits, in the order xterm encodes them (parameter - 1).
inline constexpr std::uint8_t kModShift = 0x01;
inline constexpr std::uint8_t kModAlt = 0x02;
inline constexpr std::uint8_t kModCtrl = 0x04;

// Key codes of control bytes are the byte itself (0-31, 127).
inline constexpr std::uint16_t kKeyCtrlC = 3;
inline constexpr std::uint16_t kKeyTab = 9;
inline constexpr std::uint16_t kKeyCtrlL = 12;
inline constexpr std::uint16_t kKeyEnter = 13;
inline constexpr std::uint16_t kKeyCtrlZ = 26;
inline constexpr std::uint16_t kKeyEsc = 27;
inline constexpr std::uint16_t kKeyBackspace = 127;

// Special keys, above every control byte.
inline constexpr std::uint16_t kKeyUp = 0x1000;
inline constexpr std::uint16_t kKeyDown = 0x1001;
inline constexpr std::uint16_t kKeyLeft = 0x1002;
inline constexpr std::uint16_t kKeyRight = 0x1003;
inline constexpr std::uint16_t kKeyHome = 0x1004;
inline constexpr std::uint16_t kKeyEnd = 0x1005;
inline constexpr std::uint16_t kKeyInsert = 0x1006;
inline constexpr std::uint16_t kKeyDelete = 0x1007;
inline constexpr std::uint16_t kKeyPageUp = 0x1008;
inline constexpr std::uint16_t kKeyPageDown = 0x1009;
inline constexpr std::uint16_t kKeyBackTab = 0x100A;
inline constexpr std::uint16_t kKeyF1 = 0x1010;  // F1..F12 are consecutive
inline constexpr std::uint16_t kKeyF12 = kKeyF1 + 11;
// A whole bracketed paste; its text is not kept.
inline constexpr std::uint16_t kKeyPaste = 0x1020;

// One terminal event. A key event carries either a code point in ch (key 0)
// or a key code in key (ch 0).
struct Event {
  std::uint8_t kind = kEventKey;
  std::uint8_t modifier = 0;
  std::uint16_t key = 0;
  std::uint32_t ch = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int err = 0;  // an errno value, set on error events
  // Part of the record for mouse and counted events, which this layer
  // does not report yet: always zero.
  std::int32_t mouse_x = 0;
  std::int32_t mouse_y = 0;
  std::int32_t n = 0;

  friend bool operator==(const Event&, const Event&) = default;

  // Every field these do not name stays zero.
  static constexpr Event keyPress(std::uint16_t key, std::uint8_t modifier = 0) {
    return Event{.kind = kEventKey, .modifier = modifier, .key = key};
  }
  static constexpr Event character(char32_t ch, std::uint8_t modifier = 0) {
    return Event{.kind = kEventKey, .modifier = modifier, .ch = ch};
  }
  static constexpr Event resize(int width, int height) {
    return Event{.kind = kEventResize, .width = width, .height = height};
  }
  static constexpr Event error(int err) { return Event{.kind = kEventError, .err = err}; }
  static constexpr Event hangup() { return Event{.kind = kEventHangup}; }
  static constexpr Event readFailed(int err) { return Event{.kind = kEventReadFailed, .err = err}; }
  static constexpr Event none() { return Event{.kind = kEventNone}; }
};

}  // namespace term
