#include "term/platform/terminal_modes.h"

#include "term/pure/control_sequences.h"

namespace term {

ModeTable modeTable(const Capabilities& caps) {
  ModeTable table;
  const auto row = [&table](TerminalMode mode) -> ModeBytes& {
    return table[static_cast<std::size_t>(mode)];
  };
  row(TerminalMode::kAlternateScreen) = {caps.enter_alternate, caps.leave_alternate};
  row(TerminalMode::kKeypad) = {caps.keypad_on, caps.keypad_off};
  row(TerminalMode::kHiddenCursor) = {caps.hide_cursor, caps.show_cursor};
  // enacs has no undo; a set a frame shifted into is shifted out with the
  // picture.
  row(TerminalMode::kLineDrawing) = {caps.line_drawing_enable, ""};
  row(TerminalMode::kBracketedPaste) = {std::string(kBracketedPasteOn),
                                        std::string(kBracketedPasteOff)};
  // Main and alternate screens keep separate stacks: the pop must come
  // while the alternate screen is still on, which the reverse order gives.
  row(TerminalMode::kKeyboardFlags) = {std::string(kKeyboardPushDisambiguate),
                                       std::string(kKeyboardPop)};
  // CAN first: a signal may cut a frame's write short, and the rest must not
  // be read as part of a half-sent sequence. The alternate screen is blanked
  // before leaving it: a terminal resized while in it may scroll its lines
  // into the primary screen's history on the way out (tmux does), and they
  // would show again above the user's screen.
  row(TerminalMode::kPicture) = {"", std::string(kCancel) + std::string(kEndSynchronizedOutput) +
                                         caps.reset_attributes + caps.line_drawing_off +
                                         std::string(kCursorHome) + std::string(kEraseScreen)};
  return table;
}

std::string onBytes(const ModeTable& table, ModeSet modes) {
  std::string s;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (hasMode(modes, i)) {
      s += table[i].on;
    }
  }
  return s;
}

std::string offBytes(const ModeTable& table, ModeSet modes) {
  std::string s;
  for (std::size_t i = table.size(); i-- > 0;) {
    if (hasMode(modes, i)) {
      s += table[i].off;
    }
  }
  return s;
}

std::string takeoverQueries() {
  return std::string(kKeyboardFlagsQuery) + std::string(kPrimaryDeviceAttributesQuery);
}

std::string enterSequence(const Capabilities& caps) {
  return onBytes(modeTable(caps), kEnterModes) + takeoverQueries();
}

}  // namespace term
