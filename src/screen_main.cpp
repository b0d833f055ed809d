/*
 * Draws the machine's grid as bordered boxes and turns keys into the index of the screen to show
 * next. The first draw builds the machine, and later draws reuse it.
 */
#include "screen_main.h"

#include "cellutil/cellutil.h"
#include "debug_log.h"

namespace vornsim {
namespace {

constexpr char32_t kAboutKeyChar = U'?';

}  // namespace

void MainScreen::drawScreen(term::CellBuffer& cells, Style style) {
  if (GameMode == 0) {
    the_cpu = GetDefaultCPU();
    GameMode = 1;
  }
  if (!the_cpu) {
    return;  // marked built without a machine: nothing to show
  }
  const auto& rows = the_cpu->nodes;
  const std::size_t row_count = rows.size();
  for (std::size_t i = 0; i < row_count; ++i) {
    const auto y = static_cast<std::int64_t>(i);
    logValue("Node Row: ", y);
    const std::size_t entry_count = rows[i].size();
    for (std::size_t j = 0; j < entry_count; ++j) {
      const auto x = static_cast<std::int64_t>(j);
      logValue("Node Col: ", x);
      // Column 0 covers cells 0 to 16 and column 1 covers 18 to 34, which leaves column 17 blank.
      const std::int64_t left = kNodeBoxPitch * x;
      const std::int64_t top = kNodeBoxPitch * y;
      cellutil::DrawBorder(cells, left, top, left + kNodeBoxSize - 1, top + kNodeBoxSize - 1,
                           style.default_fg, style.default_bg);
    }
  }
}

std::int64_t MainScreen::handleKeyEvent(term::Event event) {
  if (event.kind != term::kEventKey) {
    return MainScreenIndex;
  }
  if (event.key == term::kKeyEsc) {
    return ExitScreenIndex;
  }
  // The question mark counts only when key is 0, that is, when the event carries a character in
  // ch.
  if (event.key == term::kKeyF1 || (event.key == 0 && event.ch == kAboutKeyChar)) {
    return AboutScreenIndex;
  }
  return MainScreenIndex;
}

}  // namespace vornsim
