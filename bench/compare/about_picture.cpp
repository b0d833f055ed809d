/*
 * Draws the About screen into an off-screen cell buffer, then turns each cell, in buffer order,
 * into one code point with an optional bold flag, refusing colours that form cannot carry.
 */
#include "bench/compare/about_picture.h"

#include <stdexcept>

#include "src/screen_about.h"
#include "src/style.h"
#include "term/cell_buffer.h"

namespace ptymeasure {
namespace {

// A blank takes the background alone, whatever its foreground.
bool isBlank(const term::Cell& cell, const vornsim::Style& style) {
  return cell.ch == term::kSpace && cell.bg == style.default_bg;
}

}  // namespace

Picture AboutScreenPicture(int width, int height) {
  const vornsim::Style style = vornsim::defaultStyle();
  // Blanked as the redraw blanks it before a screen draws.
  term::CellBuffer cells(width, height);
  cells.fill(term::Cell{term::kSpace, term::kColorDefault, style.default_bg});
  vornsim::AboutScreen().drawScreen(cells, style);

  Picture picture{width, height, {}};
  picture.cells.reserve(cells.cells().size());
  // Bold is a bit inside the foreground value, so it is masked off both sides before the colours
  // are compared.
  const auto plain_fg = static_cast<term::Attr>(style.default_fg & ~term::kAttrBold);
  for (const term::Cell& cell : cells.cells()) {
    // Tested first, so a space with another foreground or with bold becomes plain kBlank instead
    // of failing the colour check below.
    if (isBlank(cell, style)) {
      picture.cells.push_back(kBlank);
      continue;
    }
    if (cell.bg != style.default_bg ||
        static_cast<term::Attr>(cell.fg & ~term::kAttrBold) != plain_fg) {
      throw std::runtime_error("the About screen draws a colour the comparison does not know");
    }
    picture.cells.push_back(cell.ch | ((cell.fg & term::kAttrBold) != 0 ? kBold : 0));
  }
  return picture;
}

}  // namespace ptymeasure
