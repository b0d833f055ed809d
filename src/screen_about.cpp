#include "screen_about.h"

#include "cellutil/cellutil.h"

namespace vornsim {
namespace {

constexpr std::int64_t kKeyFieldWidth = 6;
constexpr std::int64_t kDescriptionOffset = 8;
// The entries up to this one stand on consecutive rows; after it a blank row
// follows every odd entry, so 0-3 come together, then pairs.
constexpr std::int64_t kLastUngroupedEntry = 2;
constexpr std::string_view kKeyPadding = "      ";
static_assert(kKeyPadding.size() == static_cast<std::size_t>(kKeyFieldWidth));

// The banner's top sits this far above the middle of what is left of the
// screen once the banner and the list take their rows.
constexpr std::int64_t kLayoutRows = 12;
constexpr std::int64_t kBannerLift = 2;
// Below this height the banner is pinned to the top row.
constexpr std::int64_t kMinCentredHeight = 15;
constexpr std::int64_t kListGap = 2;
constexpr char kTransparent = ' ';

std::int64_t length(std::string_view text) {
  return static_cast<std::int64_t>(text.size());
}

}  // namespace

void drawCommandsAtPoint(term::CellBuffer& cells, std::span<const Command> commands, std::int64_t x,
                         std::int64_t y, Style style) {
  const std::int64_t x_pos = x;
  std::int64_t y_pos = y;
  std::int64_t index = 0;
  for (const Command& cmd : commands) {
    // Padding counts code points, not bytes: an arrow key is six code points
    // in eight bytes and must still end in the field's last column.
    const std::int64_t padding = kKeyFieldWidth - cellutil::CodePointCount(cmd.key);
    std::int64_t key_x = x_pos;
    if (padding > 0) {
      key_x = cellutil::DrawStringAtPoint(cells,
                                          kKeyPadding.substr(0, static_cast<std::size_t>(padding)),
                                          x_pos, y_pos, style.default_fg, style.default_bg)
                  .x;
    }
    cellutil::DrawStringAtPoint(cells, cmd.key, key_x, y_pos, style.default_fg, style.default_bg);
    cellutil::DrawStringAtPoint(cells, cmd.description, x_pos + kDescriptionOffset, y_pos,
                                style.default_fg, style.default_bg);
    ++y_pos;
    if (index > kLastUngroupedEntry && index % 2 == 1) {
      ++y_pos;
    }
    ++index;
  }
}

void AboutScreen::drawScreen(term::CellBuffer& cells, Style style) {
  const std::int64_t width = cells.width();
  const std::int64_t height = cells.height();
  const std::int64_t start_x = (width - length(kBanner[0])) / 2;
  std::int64_t y_pos = height < kMinCentredHeight ? 0 : (height - kLayoutRows) / 2 - kBannerLift;

  for (const std::string_view row : kBanner) {
    std::int64_t x_pos = start_x;
    for (const char c : row) {
      if (c != kTransparent) {
        cells.setCell(x_pos, y_pos, static_cast<unsigned char>(c), style.default_fg,
                      style.default_bg);
      }
      ++x_pos;
    }
    ++y_pos;
  }

  drawCommandsAtPoint(cells, commands1, start_x, y_pos + kListGap, style);
  cellutil::DrawStringAtPoint(cells, exit_txt, (width - length(exit_txt)) / 2, height - 1,
                              style.title_fg, style.title_bg);
}

std::int64_t AboutScreen::handleKeyEvent(term::Event /*event*/) {
  return MainScreenIndex;
}

}  // namespace vornsim
