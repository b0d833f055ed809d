#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "screen.h"

namespace vornsim {

// One line of a key-command list.
struct Command {
  std::string_view key;
  std::string_view description;
};

// Moving between nodes; listed for the user, not acted on yet.
inline constexpr std::array<Command, 4> commands1{{
    {"Ctrl+\u2190", "Move to Node Left"},
    {"Ctrl+\u2193", "Move to Node Down"},
    {"Ctrl+\u2191", "Move to Node Up"},
    {"Ctrl+\u2192", "Move to Node Right"},
}};

inline constexpr std::string_view exit_txt = "Press any key to return to emulator";

// The program's name in slanted letters: six rows of equal length, plain
// ASCII, spaces transparent, the last row blank.
inline constexpr std::array<std::string_view, 6> kBanner{{
    R"(                           _       )",
    R"(       __   __   __   ___    __ __ )",
    R"(\   / /  / /    /  / /__  / /  /  /)",
    R"(\  / /  / /    /  /    / / /  /  / )",
    R"(\_/ /__/ /    /  /  __/ / /  /  /  )",
    R"(                                   )",
}};

// Draws commands as two columns from (x, y): each key right-aligned in six
// code points, its description two columns after. From the fourth entry on,
// a blank row follows every odd-numbered entry.
void drawCommandsAtPoint(term::CellBuffer& cells, std::span<const Command> commands, std::int64_t x,
                         std::int64_t y, Style style);

// Banner, command list and a hint; any key goes back to the main screen.
class AboutScreen final : public Screen {
 public:
  void drawScreen(term::CellBuffer& cells, Style style) override;
  std::int64_t handleKeyEvent(term::Event event) override;
  void performLayout() override {}
};

}  // namespace vornsim
