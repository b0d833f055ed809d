#include "style.h"

namespace vornsim {

Style defaultStyle() {
  Style style;
  style.default_bg = term::kColorBlack;
  style.default_fg = term::kColorWhite;
  // Titles follow the ordinary colours rather than having their own.
  style.title_bg = style.default_bg;
  style.title_fg = static_cast<term::Attr>(style.default_fg | term::kAttrBold);
  style.cursor_bg = term::kColorWhite;
  style.cursor_fg = term::kColorBlack;
  return style;
}

}  // namespace vornsim
