#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "term/platform/capabilities.h"

namespace term {

// Every mode a takeover sets, in the order it sets them. A give-back puts
// the settings back first, then undoes the others in reverse order.
enum class TerminalMode : std::uint8_t {
  kRawSettings,  // termios: set by tcsetattr, no bytes
  kAlternateScreen,
  kKeypad,  // keypad transmit
  kHiddenCursor,
  kLineDrawing,  // the line-drawing set enabled (enacs)
  kBracketedPaste,
  kKeyboardFlags,  // pushed when the terminal reports the protocol
  kPicture,        // frames: what one cut short or left behind is reset
};
inline constexpr std::size_t kTerminalModeCount = 8;

// One bit per mode; small enough to be a lock-free atomic.
using ModeSet = std::uint32_t;

constexpr ModeSet modeBit(TerminalMode mode) {
  return ModeSet{1} << static_cast<unsigned>(mode);
}

// Whether the mode of the table's row i is in modes.
constexpr bool hasMode(ModeSet modes, std::size_t i) {
  return (modes & modeBit(static_cast<TerminalMode>(i))) != 0;
}

// What the first takeover turns on once the settings are raw; the keyboard
// flags follow later, when the terminal answers that it has them.
inline constexpr ModeSet kEnterModes =
    modeBit(TerminalMode::kAlternateScreen) | modeBit(TerminalMode::kKeypad) |
    modeBit(TerminalMode::kHiddenCursor) | modeBit(TerminalMode::kLineDrawing) |
    modeBit(TerminalMode::kBracketedPaste) | modeBit(TerminalMode::kPicture);

struct ModeBytes {
  std::string on;
  std::string off;
};

// Indexed by TerminalMode.
using ModeTable = std::array<ModeBytes, kTerminalModeCount>;

ModeTable modeTable(const Capabilities& caps);

// The on bytes of modes, in the table's order.
std::string onBytes(const ModeTable& table, ModeSet modes);
// The off bytes of modes, in reverse order.
std::string offBytes(const ModeTable& table, ModeSet modes);

// The keyboard-protocol query and DA1, sent once after the first
// takeover's modes: their replies tell whether to push the keyboard flags.
std::string takeoverQueries();

// What the first takeover sends: the modes, then the queries.
std::string enterSequence(const Capabilities& caps);

}  // namespace term
